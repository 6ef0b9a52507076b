#include "DeviceRandom.h"

#include "SimCrypto.h"

namespace keysim {
namespace {

Outcome GetChallenge(KeyState& state, const Apdu& apdu) {
    if (apdu.p2 != 0) return Outcome::Now(StatusWordOnly(SW_WRONG_P1P2));
    if (!apdu.data.empty() || apdu.le <= 0) return Outcome::Now(StatusWordOnly(SW_WRONG_LENGTH));
    std::vector<uint8_t> random = crypto::Random(static_cast<size_t>(apdu.le));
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
    c.swap(state.challenge);
    return c;
}

}  // namespace keysim
