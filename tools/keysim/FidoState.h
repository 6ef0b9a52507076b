// What the key's FIDO side remembers: the PIN and its counters, the PIN/UV
// protocols' key-agreement keys and tokens, the options authenticatorConfig
// sets, and the resident credentials. Some of it lives in flash and
// survives a power cycle; the rest is lost with power (see PowerUp).
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "SimCrypto.h"

namespace keysim {

using Clock = std::chrono::steady_clock;

constexpr int MAX_PIN_RETRIES = 8;
constexpr int MAX_UV_RETRIES = 8;
// Wrong PINs in a row after which the key wants a power cycle.
constexpr int PIN_FAILS_PER_POWER_UP = 3;

struct Credential {
    crypto::Bytes id;
    std::string rpId;
    std::string rpName;  // empty: none given
    crypto::Bytes userId;
    std::string userName;     // empty: none given
    std::string displayName;  // empty: none given
    std::string userIcon;     // empty: none given
    crypto::P256Key key;
    uint8_t credProtect = 1;
};

// One PIN/UV auth protocol's share of the volatile state.
struct PinUvProtocolState {
    crypto::P256Key keyAgreement;
    bool haveKeyAgreement = false;
    crypto::Bytes token;
};

// A credential-management enumeration in progress: what GetNext gives.
struct Enumeration {
    enum class Kind { None, Rps, Credentials } kind = Kind::None;
    std::vector<size_t> items;  // indexes into the credentials (one per RP for Rps)
    size_t next = 0;
    uint64_t afterCommand = 0;  // valid only for the command right after this one
};

struct FidoState {
    // In flash.
    bool pinSet = false;
    crypto::Bytes pinHash;  // LEFT(SHA-256(PIN), 16)
    size_t pinCodePoints = 0;
    int pinRetries = MAX_PIN_RETRIES;
    int uvRetries = MAX_UV_RETRIES;
    uint32_t minPinLength = 4;
    bool forcePinChange = false;
    int alwaysUv = -1;                    // -1: the key has no such option; else its value
    std::vector<Credential> credentials;  // resident ones, in the order they were made
    std::vector<Credential> nonResident;  // the last ones made, for exclude lists
    uint32_t signCount = 0;

    // Lost with power.
    int pinFailsInARow = 0;
    PinUvProtocolState protocols[2];  // protocol one, protocol two
    uint8_t permissions = 0;
    std::string permissionsRpId;
    Clock::time_point powerUp;
    Enumeration enumeration;
    uint64_t commands = 0;  // CTAP commands since power-up

    // Settings of the key (not of its state).
    std::chrono::milliseconds resetWindow{10000};
};

// Power comes back: everything volatile starts afresh.
void PowerUp(FidoState& f, Clock::time_point now);
// The key-agreement key of a protocol (1 or 2), made when first needed.
const crypto::P256Key& KeyAgreement(FidoState& f, int protocol);
// A wrong PIN: the protocol's key-agreement key is renewed.
void RenewKeyAgreement(FidoState& f, int protocol);
// New tokens for every protocol; the permissions go with the old ones.
void NewTokens(FidoState& f, size_t protocolOneTokenLength);
// Stores a new PIN (hash and length in code points).
void StorePin(FidoState& f, const crypto::Bytes& pin);
size_t CodePoints(const crypto::Bytes& utf8);
crypto::Bytes PinHash(const crypto::Bytes& pin);

}  // namespace keysim
