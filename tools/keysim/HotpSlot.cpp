/*
 * Handles the HOTP slot's seed command and the button press that types codes, and dumps the slot
 * as JSON for the control side. WriteSeed decrypts the host's payload through the OTP applet's key
 * agreement, checks its digits, length and seed, and replaces or deletes the seed. TypeHotpCode
 * then derives each code from that seed and the counter, using the interface options taken over at
 * the last power-up. It appends every typed code to the slot's record, which HotpJson reports.
 */
#include "HotpSlot.h"

#include <sstream>

#include "OathCode.h"
#include "OtpApplet.h"
#include "StateJson.h"

namespace keysim {
namespace {

// The longest seed accepted, in bytes.
constexpr size_t kMaxSeed = 64;

Outcome WriteSeed(KeyState& state, const Apdu& apdu) {
    // Only P2 00 is served; any other value is refused before the payload is decrypted.
    if (apdu.p2 != 0) return Outcome::Now(StatusWordOnly(SW_WRONG_P1P2));
    std::vector<uint8_t> plain;
    uint16_t sw = SW_OK;
    // On failure the opener's status word is answered as it stands and the slot is left as it was.
    if (!OpenOtpPayload(state, apdu.data, PayloadIv::SharedX, &plain, &sw))
        return Outcome::Now(StatusWordOnly(sw));
    HotpState& hotp = state.hotp;
    sw = SW_WRONG_DATA;
    // The plaintext must be exactly digits, length and that many seed bytes, so 6, 20 and a
    // 20-byte seed make 22 bytes; a shorter or longer plaintext falls through to SW_WRONG_DATA.
    if (plain.size() >= 2 && plain.size() == 2u + plain[1]) {
        const uint8_t digits = plain[0];
        const size_t n = plain[1];
        // Deleting clears the seed and counter but keeps the last digits value.
        if (digits == 0 && n == 0) {  // delete
            crypto::Wipe(&hotp.seed);
            hotp.counter = 0;
            sw = SW_OK;
        } else if (digits >= 6 && digits <= 8 && n >= 1 && n <= kMaxSeed) {
            // The old seed is cleansed before its buffer takes the new bytes; a fresh seed always
            // starts again at counter 0.
            crypto::Wipe(&hotp.seed);
            hotp.seed.assign(plain.begin() + 2, plain.end());
            hotp.digits = digits;
            hotp.counter = 0;
            sw = SW_OK;
        }
    }
    // The decrypted plaintext is cleansed on every path, whether the write was taken or refused.
    crypto::Wipe(&plain);
    return Outcome::Now(StatusWordOnly(sw));
}

}  // namespace

void RegisterHotpApdus(ApduDispatcher& dispatcher) {
    dispatcher.Register(INS_VENDOR, P1_HOTP_SEED, WriteSeed);
}

bool TypeHotpCode(KeyState& state) {
    HotpState& hotp = state.hotp;
    const InterfaceState& ifs = state.interfaces;
    // Nothing is typed on a model without the OTP keyboard, or while the keyboard bit is set in
    // the interfaces the key runs with since its plug.
    if (!hotp.Configured() || !state.model.info.otpKeyboard || (ifs.activeDisabled & IF_OTP))
        return false;
    TypedCode typed;
    // The counter is taken, then advanced, so each press uses up one counter value: the first
    // press after a write uses 0 and leaves 1.
    typed.code = OathCode(hotp.seed, false, hotp.counter++, hotp.digits);
    typed.enter = ifs.activeAutoEnter;
    typed.keypad = ifs.activeKeypad;
    hotp.typed.push_back(typed);
    return true;
}

std::string HotpJson(const KeyState& state) {
    const HotpState& hotp = state.hotp;
    std::ostringstream j;
    // Only the seed's length is reported, never its bytes.
    j << "{\"configured\":" << JsonBool(hotp.Configured()) << ",\"seedLength\":" << hotp.seed.size()
      << ",\"digits\":" << int(hotp.digits) << ",\"counter\":" << hotp.counter << ",\"typed\":[";
    for (size_t i = 0; i < hotp.typed.size(); ++i) {
        const TypedCode& t = hotp.typed[i];
        j << (i ? "," : "") << "{\"code\":" << JsonString(t.code)
          << ",\"enter\":" << JsonBool(t.enter) << ",\"keypad\":" << JsonBool(t.keypad) << "}";
    }
    j << "]}";
    return j.str();
}

}  // namespace keysim
