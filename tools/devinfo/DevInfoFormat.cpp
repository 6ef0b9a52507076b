/*
 * Turns a DevInfoBlock, plus the results of the minimum-PIN-length and complex-PIN queries, into
 * the labelled text the devinfo tool prints, and names a device by its kind value. FormatDevInfo
 * builds one string line by line through Line. Small helpers turn numbers into decimal, hex or
 * yes/no, and turn text from the key into printable ASCII. Text lengths the key reports are
 * clamped to the fixed arrays that hold the text before anything is read, and no more than
 * FP_LIST_MAX fingerprints are listed.
 */
#include "DevInfoFormat.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "device/DevTypes.h"

namespace {

void Line(std::string* out, const char* label, const std::string& value) {
    char head[64];
    // The label is left-justified in a 22-character column after two spaces so values line up; a
    // longer label pushes its value right, and snprintf cuts the head at 63 characters.
    std::snprintf(head, sizeof(head), "  %-22s", label);
    *out += head;
    *out += value;
    *out += '\n';
}

std::string Hex(uint32_t v, int width) {
    char text[16];
    // width is the minimum number of hex digits, zero-padded: Hex(0x1A, 4) gives "0x001A". A
    // 32-bit value needs at most ten characters plus the terminator, so 16 bytes suffice.
    std::snprintf(text, sizeof(text), "0x%0*X", width, v);
    return text;
}

std::string Num(uint32_t v) {
    return std::to_string(v);
}

std::string YesNo(uint32_t v) {
    return v ? "yes" : "no";
}

// Text from the key is shown with anything unprintable escaped.
std::string Printable(const char* text, uint32_t len) {
    std::string s;
    for (uint32_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Only 0x20..0x7E pass through: a tab becomes "\x09", and bytes above 0x7E, including each
        // byte of a UTF-8 sequence, are escaped one by one.
        if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof(esc), "\\x%02X", c);
            s += esc;
        }
    }
    return s;
}

std::string Result(uint32_t r) {
    return "failed, result " + Hex(r, 8);
}

}  // namespace

const char* DeviceKindName(uint32_t kind) {
    // The reader test comes first: a kind whose low 16 bits equal DEV_KIND_CCID, whatever its
    // upper bits, or that equals DEV_KIND_CCID_READER exactly, is a reader. After that the CTAPHID
    // bit decides, and every other kind is a feature-report key.
    if ((kind & 0xFFFF) == DEV_KIND_CCID || kind == DEV_KIND_CCID_READER) return "PC/SC reader";
    if (kind & DEV_KIND_BIT_CTAPHID) return "CTAPHID key";
    return "feature-report key";
}

std::string FormatDevInfo(const DevInfoBlock& info, uint32_t minPinLen, uint32_t minPinResult,
                          uint8_t complexPin, uint32_t complexPinResult) {
    static const char* const kConnTypes[] = {"none", "HID feature reports", "CTAPHID", "PC/SC"};
    std::string out;
    // The key's reported length may exceed the array, and the text need not end in a NUL, so
    // Printable reads no more than the array holds.
    const uint32_t pathLen = info.m_u4DevPathLen < sizeof(info.m_szDevPath)
                                 ? info.m_u4DevPathLen
                                 : sizeof(info.m_szDevPath);
    const uint32_t snLen =
        info.m_u4DevSnLen < sizeof(info.m_szDevSn) ? info.m_u4DevSnLen : sizeof(info.m_szDevSn);
    Line(&out, "Device", Printable(info.m_szDevPath, pathLen));
    Line(&out, "Connection",
         Num(info.m_u1ConnType) + " (" +
             (info.m_u1ConnType < 4 ? kConnTypes[info.m_u1ConnType] : "unknown") + ")");
    Line(&out, "Serial number", Printable(info.m_szDevSn, snLen));
    Line(&out, "Firmware",
         Num(info.m_u4FwVersion >> 16 & 0xFF) + "." + Num(info.m_u4FwVersion >> 8 & 0xFF) + "." +
             Num(info.m_u4FwVersion & 0xFF));
    Line(&out, "Appearance", Hex(info.m_u4Appearance, 8));
    Line(&out, "USB ids", Hex(info.m_u2Vid, 4) + " " + Hex(info.m_u2Pid, 4));
    Line(&out, "Interfaces on", Hex(info.m_u1EnabledIf, 2));
    Line(&out, "FIDO enabled", YesNo(info.m_u1FidoEnabled));
    Line(&out, "OTP enabled", YesNo(info.m_u1OtpEnabled));
    Line(&out, "CCID enabled", Hex(info.m_u1CcidEnabled, 2));
    Line(&out, "Fingerprint sensor", YesNo(info.m_u1FpSensor));
    Line(&out, "CTAP 2.1 biometrics", YesNo(info.m_u1Ctap21Bio));
    Line(&out, "Fingerprints enrolled", YesNo(info.m_u1FpEnrolled));
    Line(&out, "Fingerprint count", Num(info.FpList.count));
    // The count line shows the reported number, but only the entries the array can hold are
    // listed.
    const uint32_t listed = info.FpList.count < FP_LIST_MAX ? info.FpList.count : FP_LIST_MAX;
    for (uint32_t i = 0; i < listed; ++i) {
        const FpEntry& e = info.FpList.entries[i];
        Line(&out, ("  fingerprint " + Num(i + 1)).c_str(),
             "id " + Num(e.templateId) + " \"" +
                 Printable(e.name, static_cast<uint32_t>(strnlen(e.name, FP_NAME_MAX))) + "\"");
    }
    Line(&out, "Numeric keypad", YesNo(info.m_u1NumericKeypad));
    Line(&out, "Pro variant", YesNo(info.m_u1ProVariant));
    Line(&out, "HOTP configured", YesNo(info.m_u1HotpConfigured));
    Line(&out, "PIN set", YesNo(info.m_u1PinSet));
    Line(&out, "PIN blocked", YesNo(info.m_u1PinBlocked));
    Line(&out, "alwaysUv", Hex(info.m_u1AlwaysUv, 2));
    Line(&out, "FIDO 2.1",
         Num(info.m_u4Fido21) + (info.m_u4Fido21 == 1   ? " (listed)"
                                 : info.m_u4Fido21 == 2 ? " (not listed)"
                                                        : " (not probed)"));
    Line(&out, "Vendor flags A B C D",
         Hex(info.m_u1VendorFlagA, 2) + " " + Hex(info.m_u1VendorFlagB, 2) + " " +
             Hex(info.m_u1VendorFlagC, 2) + " " + Hex(info.m_u1VendorOptionD, 2));
    Line(&out, "Minimum PIN length",
         minPinResult == 0                       ? Num(minPinLen)
         : minPinResult == DEV_ERR_NOT_SUPPORTED ? "not reported by this kind of key"
                                                 : Result(minPinResult));
    Line(&out, "Complex PIN rules",
         complexPinResult == 0 ? (complexPin ? "on" : "off") : Result(complexPinResult));
    return out;
}
