// The maker's configuration APDU 80 C5 02 P2 (P2 = the item): reading the
// vendor information (00) and the complex-PIN status (0A), writing one-byte
// items (01 interfaces, 02 auto-enter and 06 numeric keypad of
// InterfaceSettings.h, 04, 09, 0A complex PIN), the
// setMinPINLength request carried in item 0A, and item 07, which only a
// writer who encrypts the key's last GET CHALLENGE under its secret may set.
// A write the key takes answers 00 and 90 00; a refusal is a status word.
#include "Apdu.h"
#include "Authenticator.h"
#include "DevInfoApdus.h"
#include "InterfaceSettings.h"
#include "SimCrypto.h"

namespace keysim {
namespace {

Outcome Sw(uint16_t sw) {
    return Outcome::Now(StatusWordOnly(sw));
}

Outcome Taken(uint8_t status = 0) {
    return WithStatusWord(Outcome::Now({status}), SW_OK);
}

// A one-byte write of 0 or 1 into a flag, or of any byte.
Outcome WriteByte(const Apdu& apdu, uint8_t* into) {
    if (apdu.data.size() != 1) return Sw(SW_WRONG_LENGTH);
    *into = apdu.data[0];
    return Taken();
}

Outcome Item04(KeyState& state, const Apdu& apdu) {
    return WriteByte(apdu, &state.vendor.item04);
}

Outcome Item09(KeyState& state, const Apdu& apdu) {
    return WriteByte(apdu, &state.vendor.item09);
}

// Item 0A: no data reads the complex-PIN status (0 off; the value the key
// was made with, 1 once switched on by a write); one byte of 0 or 1 switches
// it; a longer write is an authenticatorConfig setMinPINLength request (0D
// and its CBOR), answered with its CTAP status.
Outcome Item0A(KeyState& state, const Apdu& apdu) {
    const std::vector<uint8_t>& d = apdu.data;
    if (d.empty()) return Taken(state.vendor.complexPin);
    if (d.size() == 1) {
        if (d[0] > 1) return Sw(SW_WRONG_DATA);
        state.vendor.complexPin = d[0];
        return Taken();
    }
    if (d[0] != CTAP2_CONFIG) return Sw(SW_WRONG_DATA);
    return Taken(RunConfigRequest(state, d.data() + 1, d.size() - 1, true));
}

// Item 07: 16 bytes of the challenge encrypted under the secret's hash,
// then the new value (0 or 1).
Outcome Item07(KeyState& state, const Apdu& apdu) {
    VendorState& v = state.vendor;
    if (apdu.data.size() != 17) return Sw(SW_WRONG_LENGTH);
    if (v.challenge.size() < 16) return Sw(SW_CONDITIONS_NOT_SATISFIED);
    const std::string& secret = state.model.item07Secret;
    crypto::Bytes key =
        crypto::Sha256(reinterpret_cast<const uint8_t*>(secret.data()), secret.size());
    key.resize(16);
    key.insert(key.end(), key.begin(), key.end());
    const uint8_t iv[16] = {};
    crypto::Bytes expected;
    crypto::Aes256Cbc(true, key.data(), iv,
                      crypto::Bytes(v.challenge.begin(), v.challenge.begin() + 16), &expected);
    v.challenge.clear();  // one try per challenge
    if (!crypto::SameBytes(expected, crypto::Bytes(apdu.data.begin(), apdu.data.begin() + 16)))
        return Sw(SW_SECURITY_NOT_SATISFIED);
    if (apdu.data[16] > 1) return Sw(SW_WRONG_DATA);
    v.item07 = apdu.data[16];
    return Taken();
}

struct Item {
    uint8_t p2;
    Outcome (*serve)(KeyState& state, const Apdu& apdu);
};

const Item kItems[] = {
    {0x00, ReadVendorInfo},
    {0x01, WriteInterfaceItem},
    {0x02, WriteInterfaceItem},
    {0x04, Item04},
    {0x06, WriteInterfaceItem},
    {0x07, Item07},
    {0x09, Item09},
    {0x0A, Item0A},
};

Outcome Configuration(KeyState& state, const Apdu& apdu) {
    if (!state.model.info.vendorConfig) return Sw(SW_INS_NOT_SUPPORTED);
    for (const Item& item : kItems)
        if (item.p2 == apdu.p2) return item.serve(state, apdu);
    return Sw(SW_WRONG_P1P2);
}

Outcome GetChallenge(KeyState& state, const Apdu& apdu) {
    if (apdu.cla != 0x00 || !apdu.data.empty()) return Sw(SW_WRONG_DATA);
    const size_t n = apdu.le < 0 ? 8 : static_cast<size_t>(apdu.le);
    if (n > 256) return Sw(SW_WRONG_LENGTH);
    state.vendor.challenge = crypto::Random(n);
    return WithStatusWord(Outcome::Now(state.vendor.challenge), SW_OK);
}

}  // namespace

void RegisterVendorConfig(ApduDispatcher& dispatcher) {
    dispatcher.Register(INS_CONFIG, P1_CONFIG, Configuration);
    dispatcher.Register(0x84, 0x00, GetChallenge);
}

}  // namespace keysim
