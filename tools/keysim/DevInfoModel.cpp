/*
 * Turns one plug-time "key=value" option into a field of a KeyModel or of its DevInfoModel.
 * ApplyModelSetting first looks the key up among the boolean options. Otherwise it tries the
 * numeric, text and byte options one by one, each with its own range check. The first key that
 * matches decides the result, and an unknown key gives false. Firmware text goes through
 * ParseFirmware, which packs a dotted version into one number.
 */
#include "DevInfoModel.h"

#include <cstdlib>
#include <map>

#include "KeyModel.h"
#include "TextParse.h"

namespace keysim {
namespace {

// "1.2.3" or a number (major << 16 | minor << 8 | patch).
bool ParseFirmware(const std::string& text, uint32_t* out) {
    unsigned a, b, c;
    char tail;
    // The %c catches anything after the third number. "1.2.3" gives 3 conversions and packs to
    // 0x010203, while "1.2.3x" gives 4 and falls through to the plain-number form below. Each part
    // must fit a byte so the three do not overlap.
    if (std::sscanf(text.c_str(), "%u.%u.%u%c", &a, &b, &c, &tail) == 3) {
        if (a > 255 || b > 255 || c > 255) return false;
        *out = a << 16 | b << 8 | c;
        return true;
    }
    uint64_t v;
    // A plain number is taken as already packed, so 0x020304 means 2.3.4. The limit keeps it
    // within three bytes.
    if (!ParseNumber(text, 0xFFFFFF, &v)) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

bool ApplyModelSetting(KeyModel* m, const std::string& key, const std::string& value) {
    DevInfoModel& d = m->info;
    // Built on each call, with every entry pointing into m or its info, so the pointers belong to
    // the model given. Keys in this table are matched before any other branch.
    const std::map<std::string, bool*> flags = {
        {"pinSet", &m->pinSet},
        {"fingerprint", &m->fingerprint},
        {"fido21", &m->fido21},
        {"vendorConfig", &d.vendorConfig},
        {"otpKeyboard", &d.otpKeyboard},
        {"ccidSwitch", &d.ccidSwitch},
        {"ctap21Bio", &d.ctap21Bio},
        {"fpEnrolled", &d.fpEnrolled},
        {"proVariant", &d.proVariant},
        {"pinBlocked", &d.pinBlocked},
        {"hotpConfigured", &d.hotpConfigured},
        {"numericKeypad", &d.numericKeypad},
        {"serialOnAltCommand", &d.serialOnAltCommand},
        {"oddVendorInfo", &d.oddVendorInfo},
        {"serialLengthLie", &d.serialLengthLie},
        {"pgpNeverBlocks", &m->pgpNeverBlocks},
        {"pivResetKeepsKey", &m->pivResetKeepsKey},
    };
    auto flag = flags.find(key);
    if (flag != flags.end()) return ParseBool(value, flag->second);
    uint64_t v;
    if (key == "serial") {
        // An empty serial or one over 64 characters is refused; otherwise the text is stored as
        // given.
        if (value.empty() || value.size() > 64) return false;
        m->serial = value;
        return true;
    }
    if (key == "appearance") {
        if (!ParseNumber(value, 0xFFFFFFFF, &v)) return false;
        m->appearance = static_cast<uint32_t>(v);
        return true;
    }
    if (key == "firmware") return ParseFirmware(value, &m->firmware);
    if (key == "pid") {  // USB product id and HID interface number of the socket
        if (!ParseNumber(value, 0xFFFF, &v)) return false;
        m->pid = static_cast<uint16_t>(v);
        return true;
    }
    if (key == "iface") {
        if (!ParseNumber(value, 0xFF, &v)) return false;
        m->iface = static_cast<uint8_t>(v);
        return true;
    }
    if (key == "complexPin") {  // the status byte item 0A reads
        if (!ParseNumber(value, 0xFF, &v)) return false;
        d.complexPin = static_cast<uint8_t>(v);
        return true;
    }
    if (key == "minPin") {  // above 63: a key that takes no PIN it asks for
        // The range accepted here is 4 to 255.
        if (!ParseNumber(value, 255, &v) || v < 4) return false;
        m->minPinLength = static_cast<uint32_t>(v);
        return true;
    }
    if (key == "pin") {  // %XX escapes allowed
        std::string pin;
        // The escapes are decoded first, so the limit of 63 applies to the decoded bytes: "%41%42"
        // is a 2-byte PIN.
        if (!ParseEscapedText(value, &pin) || pin.empty() || pin.size() > 63) return false;
        m->pin = pin;
        return true;
    }
    // An empty secret is accepted.
    if (key == "item07Secret") return ParseEscapedText(value, &m->item07Secret);
    if (key == "pivKey") {
        std::vector<uint8_t> bytes;
        // Exactly 24 bytes after decoding; any other count is refused and the old key kept.
        if (!ParseHexBytes(value, &bytes) || bytes.size() != 24) return false;
        m->pivKey = bytes;
        return true;
    }
    if (key == "tokenLength") {
        // The limit of 32 and then the test leave only 16 and 32.
        if (!ParseNumber(value, 32, &v) || (v != 16 && v != 32)) return false;
        m->tokenLength = v;
        return true;
    }
    if (key == "capacity") {
        if (!ParseNumber(value, 1000, &v)) return false;
        m->capacity = v;
        return true;
    }
    if (key == "credIdLength") {
        // Accepted from 16 to 255.
        if (!ParseNumber(value, 255, &v) || v < 16) return false;
        m->credIdLength = v;
        return true;
    }
    if (key == "disabledIf") {
        // Three bits, one per interface as DevInfoModel lists them, so 7 switches all three off.
        if (!ParseNumber(value, 7, &v)) return false;
        d.disabledIf = static_cast<uint8_t>(v);
        return true;
    }
    if (key == "otpCapacity") {
        // Accepted from 1 to 1000; zero is refused.
        if (!ParseNumber(value, 1000, &v) || v == 0) return false;
        m->otpCapacity = static_cast<size_t>(v);
        return true;
    }
    if (key == "otpListPart") {
        // Accepted from 16 to 4096.
        if (!ParseNumber(value, 4096, &v) || v < 16) return false;
        m->otpListPart = static_cast<size_t>(v);
        return true;
    }
    if (key == "fingerMs") {
        if (!ParseNumber(value, 10000, &v)) return false;
        m->fingerMs = static_cast<uint32_t>(v);
        return true;
    }
    // The option is named holdFingers, while the field is holdsFingers.
    if (key == "holdFingers") return ParseBool(value, &m->holdsFingers);
    if (key == "alwaysUv") {
        // "absent" stores -1, leaving the option out of getInfo. Any text ParseBool takes stores 0
        // or 1.
        if (value == "absent") return d.alwaysUv = -1, true;
        bool b;
        if (!ParseBool(value, &b)) return false;
        d.alwaysUv = b ? 1 : 0;
        return true;
    }
    // No branch matched: an unknown key.
    return false;
}

}  // namespace keysim
