/*
 * Serves GET CHALLENGE by answering Le random bytes followed by SW_OK. The same bytes are kept in
 * the key state until TakeChallenge empties it.
 */
#include "DeviceRandom.h"

#include "KeyCrypto.h"

namespace keysim {
namespace {

Outcome GetChallenge(KeyState& state, const Apdu& apdu) {
    if (apdu.p2 != 0) return Outcome::Now(StatusWordOnly(0x6A86));
    if (!apdu.data.empty() || apdu.le <= 0) return Outcome::Now(StatusWordOnly(SW_WRONG_LENGTH));
    std::vector<uint8_t> random = crypto::Random(static_cast<size_t>(apdu.le));
    if (random.empty()) return Outcome::Now(StatusWordOnly(0x6F00));
    // Stored before the status word is appended, so only the random bytes are kept.
    state.challenge = random;
    random.push_back(SW_OK >> 8);
    random.push_back(SW_OK & 0xFF);
    return Outcome::Now(random);
}

}  // namespace

void RegisterRandomApdus(ApduDispatcher& dispatcher) {
    dispatcher.Register(INS_GET_CHALLENGE, 0x00, GetChallenge);
}

std::vector<uint8_t> TakeChallenge(KeyState& state) {
    std::vector<uint8_t> c;
    // The swap leaves the state empty, so a second take gives nothing.
    c.swap(state.challenge);
    return c;
}

}  // namespace keysim
