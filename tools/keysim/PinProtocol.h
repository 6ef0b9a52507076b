// The two PIN/UV auth protocols of CTAP 2.1 as the authenticator runs them:
// one row of functions per protocol.
#pragma once
#include <cstdint>

#include "SimCrypto.h"

namespace keysim {

struct PinProtocol {
    uint8_t version;
    // The shared secret from the ECDH x coordinate.
    crypto::Bytes (*kdf)(const crypto::Bytes& z);
    bool (*encrypt)(const crypto::Bytes& key, const crypto::Bytes& plain, crypto::Bytes* out);
    bool (*decrypt)(const crypto::Bytes& key, const crypto::Bytes& cipher, crypto::Bytes* out);
    crypto::Bytes (*authenticate)(const crypto::Bytes& key, const crypto::Bytes& message);
    // Bytes of ciphertext that carry n bytes of plaintext.
    size_t (*cipherSize)(size_t plainSize);
};

// The protocol of this version, or null.
const PinProtocol* FindPinProtocol(uint64_t version);
// verify(): the signature is authenticate(key, message), compared in
// constant time.
bool VerifyPinUvAuth(const PinProtocol& p, const crypto::Bytes& key, const crypto::Bytes& message,
                     const crypto::Bytes& signature);

}  // namespace keysim
