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
    } else {
        return false;
    }
    *out = m;
    return true;
}

}  // namespace keysim
