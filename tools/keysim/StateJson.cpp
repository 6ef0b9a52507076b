/*
 * Builds a key's state as JSON text by hand: JsonString, JsonHex and JsonBool encode single
 * values, and FidoJson, AppletsJson and VendorJson each build one object from a part of KeyState,
 * with the credentials nested in the FIDO object. Numbers are written bare, and uint8_t fields are
 * promoted with unary plus so they print as numbers, not characters.
 */
#include "StateJson.h"

#include <cstdio>
#include <sstream>

#include "Credentials.h"

namespace keysim {

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof(esc), "\\u%04x", c);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonHex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s = "\"";
    for (uint8_t b : bytes) {
        // High nibble first: the bytes {0x0a, 0xff} give "0aff".
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s + "\"";
}

const char* JsonBool(bool b) {
    return b ? "true" : "false";
}

namespace {

const char* Bool(bool b) {
    return JsonBool(b);
}

std::string CredentialJson(const Credential& c) {
    // The public key is written as an uncompressed point: 0x04, then x, then y.
    std::vector<uint8_t> point = {0x04};
    point.insert(point.end(), c.key.x.begin(), c.key.x.end());
    point.insert(point.end(), c.key.y.begin(), c.key.y.end());
    std::ostringstream j;
    j << "{\"rpId\":" << JsonString(c.rpId) << ",\"rpName\":" << JsonString(c.rpName)
      << ",\"userId\":" << JsonHex(c.userId) << ",\"userName\":" << JsonString(c.userName)
      << ",\"displayName\":" << JsonString(c.displayName) << ",\"credId\":" << JsonHex(c.id)
      << ",\"publicKey\":" << JsonHex(point) << ",\"credProtect\":" << +c.credProtect << "}";
    return j.str();
}

}  // namespace

std::string FidoJson(const KeyState& state) {
    const FidoState& f = state.fido;
    // Milliseconds from the FIDO power-up until this call, so two dumps differ even with no
    // command between them.
    const auto uptime =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - f.powerUp).count();
    std::ostringstream j;
    j << "{\"pinSet\":" << Bool(f.pinSet) << ",\"pinLength\":" << f.pinCodePoints
      << ",\"pinRetries\":" << f.pinRetries
      << ",\"pinBlocked\":" << Bool(f.pinSet && f.pinRetries == 0)
      << ",\"pinFailsInARow\":" << f.pinFailsInARow
      << ",\"powerCycleNeeded\":" << Bool(f.pinFailsInARow >= PIN_FAILS_PER_POWER_UP)
      << ",\"uvRetries\":" << f.uvRetries << ",\"minPinLength\":" << f.minPinLength
      << ",\"forcePinChange\":" << Bool(f.forcePinChange)
      << ",\"alwaysUv\":" << (f.alwaysUv < 0 ? "null" : Bool(f.alwaysUv == 1))
      << ",\"permissions\":" << +f.permissions
      << ",\"permissionsRpId\":" << JsonString(f.permissionsRpId) << ",\"uptimeMs\":" << uptime
      << ",\"resetWindowMs\":" << f.resetWindow.count() << ",\"capacity\":" << state.model.capacity
      << ",\"remaining\":" << RemainingCapacity(state) << ",\"credentials\":[";
    for (size_t i = 0; i < f.credentials.size(); ++i)
        j << (i ? "," : "") << CredentialJson(f.credentials[i]);
    j << "]}";
    return j.str();
}

std::string AppletsJson(const KeyState& state) {
    const AppletState& a = state.applets;
    const char* selected[] = {"none", "openpgp", "piv"};
    std::ostringstream j;
    // The selected applet's enum value indexes the three names, none first.
    j << "{\"serviceMode\":" << Bool(a.serviceMode) << ",\"selected\":\""
      << selected[static_cast<int>(a.selected)]
      << "\",\"openpgp\":{\"adminRetries\":" << a.openPgp.adminRetries
      << ",\"terminated\":" << Bool(a.openPgp.terminated) << ",\"resets\":" << a.openPgp.resets
      << "},\"piv\":{\"pinRetries\":" << a.piv.pinRetries << ",\"pukRetries\":" << a.piv.pukRetries
      << ",\"defaultKey\":" << Bool(a.piv.managementKey == PivDefaultManagementKey())
      << ",\"resets\":" << a.piv.resets << ",\"objects\":" << a.piv.objects.size()
      << ",\"finished\":" << a.piv.finished << "}}";
    return j.str();
}

std::string VendorJson(const KeyState& state) {
    const VendorState& v = state.vendor;
    std::ostringstream j;
    j << "{\"complexPin\":" << Bool(v.complexPin != 0) << ",\"item04\":" << +v.item04
      << ",\"item07\":" << (v.item07 < 0 ? std::string("null") : std::to_string(v.item07))
      << ",\"item09\":" << +v.item09 << "}";
    return j.str();
}

}  // namespace keysim
