#include "device/managers/DevInfoCommon.h"

#include <algorithm>
#include <cstring>

#include "device/DevTypes.h"
#include "device/ctap/CborReader.h"
#include "runtime/KaLog.h"

const uint8_t APDU_CONFIG_READ_INFO[15] = {0x80, 0xC5, 0x02, 0x00, 0x0A};
const uint8_t APDU_GET_SERIAL[23] = {0x80, 0x33, 0x00, 0x00, 0x12, 0xD1, 0x10};
const uint8_t APDU_CONFIG_READ_COMPLEX_PIN[5] = {0x80, 0xC5, 0x02, 0x0A, 0x00};
const uint8_t APDU_CTAP_GET_INFO[6] = {0x80, 0xC5, 0x03, 0x00, 0x01, 0x04};

namespace {

// The CBOR text strings "alwaysUv" and "clientPin" as they appear in a
// getInfo options map, and CBOR true.
const uint8_t kAlwaysUv[] = {'a', 'l', 'w', 'a', 'y', 's', 'U', 'v'};
const uint8_t kClientPin[] = {'c', 'l', 'i', 'e', 'n', 't', 'P', 'i', 'n'};
constexpr uint8_t kCborTrue = 0xF5;

// Offset of the first occurrence of the pattern, or -1. A byte search: the
// same as searching the reply's hex text at byte boundaries.
long FindBytes(const uint8_t* data, uint32_t len, const uint8_t* pattern, uint32_t patternLen) {
    if (data == nullptr || patternLen == 0 || len < patternLen) return -1;
    for (uint32_t i = 0; i + patternLen <= len; ++i)
        if (std::memcmp(data + i, pattern, patternLen) == 0) return static_cast<long>(i);
    return -1;
}

}  // namespace

void DevInfoCopyPath(const DevRecord& rec, DevInfoBlock* out) {
    size_t n = strnlen(rec.path, sizeof(rec.path));
    if (n > sizeof(out->m_szDevPath)) n = sizeof(out->m_szDevPath);
    std::memcpy(out->m_szDevPath, rec.path, n);
    out->m_u4DevPathLen = static_cast<uint32_t>(n);
}

void DevInfoMapVendorInfo(const uint8_t* info, DevInfoBlock* out) {
    // Byte 0: a set bit switches an interface off; CCID first.
    struct {
        uint8_t bit;
        uint8_t* flag;
    } const interfaces[] = {{DEV_IF_CCID, &out->m_u1CcidEnabled},
                            {DEV_IF_OTP, &out->m_u1OtpEnabled},
                            {DEV_IF_FIDO, &out->m_u1FidoEnabled}};
    for (const auto& i : interfaces) {
        if (info[0] & i.bit) {
            *i.flag = 0;
        } else {
            out->m_u1EnabledIf |= i.bit;
            *i.flag = 1;
        }
    }
    const uint8_t b1 = info[1];
    if (b1 & 0x02) out->m_u1PinSet = 1;
    if (!(b1 & 0x01)) out->m_u1VendorFlagB = 1;
    if (!(b1 & 0x04)) out->m_u1OtpEnabled = 0;
    if (b1 & 0x08) out->m_u1FpSensor = 1;
    if (b1 & 0x10) out->m_u1ProVariant = 1;
    if (b1 & 0x20) out->m_u1VendorFlagC = 1;
    if (b1 & 0x40) out->m_u1PinBlocked = 1;
    if (b1 & 0x80) out->m_u1HotpConfigured = 1;
    out->m_u4Appearance = static_cast<uint32_t>(info[2]) << 24 |
                          static_cast<uint32_t>(info[3]) << 16 |
                          static_cast<uint32_t>(info[4]) << 8 | info[5];
    out->m_u4FwVersion =
        static_cast<uint32_t>(info[6]) << 16 | static_cast<uint32_t>(info[7]) << 8 | info[8];
    const uint8_t b9 = info[9];
    out->m_u1VendorFlagA = b9 & 0x01;
    out->m_u1Ctap21Bio = (b9 >> 1) & 1;
    out->m_u1FpEnrolled = (b9 >> 2) & 1;
    out->m_u1NumericKeypad = (b9 >> 3) & 1;
    if (b9 & 0x10) out->m_u1CcidEnabled |= 0x80;
    out->m_u1VendorOptionD = static_cast<uint8_t>(((b9 >> 6) & 1) | (b9 & 0x80));
}

bool DevInfoStoreSerial(const uint8_t* text, uint32_t len, DevInfoBlock* out) {
    // A serial longer than the field is refused rather than cut: a cut
    // serial would name another key.
    if (len > sizeof(out->m_szDevSn)) return false;
    if (len != 0) std::memcpy(out->m_szDevSn, text, len);
    out->m_u4DevSnLen = len;
    return true;
}

uint32_t DevInfoTakeSerial(const uint8_t* data, uint32_t len, DevInfoBlock* out) {
    if (len < 2 || data[1] > len - 2 || !DevInfoStoreSerial(data + 2, data[1], out)) {
        KA_LOG_RESULT(DEV_ERR_BAD_REPLY);
        return DEV_ERR_BAD_REPLY;
    }
    return 0;
}

uint32_t DevInfoFingerprints(DevInfoBlock* out, const std::function<uint32_t(FpList*)>& enumerate) {
    if (out->m_u1FpSensor != 1 || out->m_u1Ctap21Bio != 0) return 0;
    // The enumeration logs its own failure.
    uint32_t r = enumerate(&out->FpList);
    if (out->FpList.count != 0) out->m_u1FpEnrolled = 1;
    return r;
}

void DevInfoFinish(DevInfoBlock* out) {
    if (out->m_u1OtpEnabled == 0) out->m_u1VendorFlagA = 0;
    if (out->m_u4Appearance == 0x86020000 || out->m_u4Appearance == 0x86030000)
        out->m_u1OtpEnabled = 0;
}

uint8_t DevInfoFindAlwaysUv(const uint8_t* reply, uint32_t len) {
    long at = FindBytes(reply, len, kAlwaysUv, sizeof(kAlwaysUv));
    if (at < 0) return 0;
    uint8_t value = 0x80;
    const uint32_t next = static_cast<uint32_t>(at) + sizeof(kAlwaysUv);
    if (next < len && reply[next] == kCborTrue) {
        value |= 0x01;
        KA_LOG(LOG_LEVEL_ERROR, "AlwaysUv tag set!");
    }
    return value;
}

bool DevInfoFindClientPinSet(const uint8_t* reply, uint32_t len) {
    long at = FindBytes(reply, len, kClientPin, sizeof(kClientPin));
    if (at < 0) return false;
    const uint32_t next = static_cast<uint32_t>(at) + sizeof(kClientPin);
    if (next < len && reply[next] == kCborTrue) {
        KA_LOG(LOG_LEVEL_TRACE, "PIN set!");
        return true;
    }
    return false;
}

uint32_t DevInfoReadMinPinLen(const uint8_t* reply, uint32_t len) {
    constexpr uint64_t kMinPinLengthKey = 0x0D;
    // A PIN is at most 63 bytes: a key that asks for more is asked to take
    // the longest PIN, not forgotten (which would leave the default of 4).
    constexpr uint64_t kLongestPin = 63;
    if (reply == nullptr || len < 2 || reply[0] != 0) return 0;
    // The whole map is walked, and must be whole: 0x0D bytes inside other
    // members (the AAGUID, a length) are never taken for the key.
    CborReader r(reply + 1, len - 1);
    uint64_t pairs = 0;
    if (!r.ReadMap(&pairs)) return 0;
    uint64_t found = 0;
    for (uint64_t i = 0; i < pairs; ++i) {
        uint64_t key = 0;
        const bool uintKey = r.ReadUint(&key);
        if (!uintKey && !r.Skip()) return 0;  // a key of another type
        if (uintKey && key == kMinPinLengthKey) {
            if (!r.ReadUint(&found)) return 0;
        } else if (!r.Skip()) {
            return 0;
        }
    }
    return static_cast<uint32_t>(std::min(found, kLongestPin));
}
