#include "KeyModel.h"

#include <map>

namespace keysim {

bool ModelByName(const std::string& name, KeyModel* out) {
    KeyModel m;
    m.name = name;
    if (name == "fido20") {
        m.fido21 = false;
        m.tokenLength = 16;  // CTAP 2.0 keys often hand out 16-byte tokens
    } else if (name == "fido21") {
        m.fido21 = true;
    } else if (name == "fido21-bio") {
        m.fido21 = true;
        m.fingerprint = true;
        m.pid = 0x0020;
        m.appearance = 2;
        m.info.ctap21Bio = true;
    } else if (name == "fido21-fp") {
        // A sensor driven by the maker's fingerprint commands.
        m.fido21 = true;
        m.fingerprint = true;
        m.pid = 0x0020;
        m.appearance = 2;
    } else if (name == "feature20" || name == "feature21") {
        // Keys that carry the maker's APDUs in feature reports.
        m.fido21 = name == "feature21";
        if (!m.fido21) m.tokenLength = 16;
        m.pid = 0x0011;
    } else {
        return false;
    }
    // Each model is a product of its own: its own AAGUID.
    const std::map<std::string, uint8_t> kModelByte = {{"fido20", 0x20},     {"fido21", 0x21},
                                                       {"fido21-bio", 0x2B}, {"fido21-fp", 0x2F},
                                                       {"feature20", 0xF0},  {"feature21", 0xF1}};
    m.aaguid[15] = kModelByte.at(name);
    *out = m;
    return true;
}

}  // namespace keysim
