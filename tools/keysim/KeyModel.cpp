#include "KeyModel.h"

namespace keysim {

bool ModelByName(const std::string& name, KeyModel* out) {
    KeyModel m;
    m.name = name;
    if (name == "fido20") {
        m.fido21 = false;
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
        m.pid = 0x0011;
    } else {
        return false;
    }
    *out = m;
    return true;
}

}  // namespace keysim
