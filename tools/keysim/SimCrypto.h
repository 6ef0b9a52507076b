// The simulated key's cryptography, all of it OpenSSL's libcrypto: the key
// is test equipment that must not share code with the client it checks.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace keysim::crypto {

using Bytes = std::vector<uint8_t>;

// A P-256 key pair: private scalar and public point.
struct P256Key {
    std::array<uint8_t, 32> d{};
    std::array<uint8_t, 32> x{};
    std::array<uint8_t, 32> y{};
};

bool GenerateP256(P256Key* out);
// The x coordinate of d times the peer's point; false when the point is not
// on the curve.
bool EcdhP256(const P256Key& ours, const Bytes& peerX, const Bytes& peerY, Bytes* sharedX);
// ECDSA with SHA-256, DER-encoded signature.
bool SignP256(const P256Key& key, const Bytes& message, Bytes* signature);

Bytes Sha256(const uint8_t* data, size_t len);
inline Bytes Sha256(const Bytes& data) {
    return Sha256(data.data(), data.size());
}
Bytes HmacSha256(const Bytes& key, const Bytes& message);
Bytes HmacSha1(const Bytes& key, const Bytes& message);
Bytes HkdfSha256(const Bytes& salt, const Bytes& ikm, const std::string& info, size_t len);
// AES-256-CBC over whole blocks, no padding; false for a bad length.
bool Aes256Cbc(bool encrypt, const uint8_t* key, const uint8_t* iv, const Bytes& in, Bytes* out);
// Three-key 3DES in CBC mode over whole 8-byte blocks, no padding.
bool Des3Cbc(bool encrypt, const Bytes& key, const uint8_t* iv, const Bytes& in, Bytes* out);
void Random(uint8_t* out, size_t len);
Bytes Random(size_t len);
// Compares without leaking where the first difference is.
bool SameBytes(const Bytes& a, const Bytes& b);
// Wipes a buffer that held a secret, and empties it.
void Wipe(Bytes* data);

}  // namespace keysim::crypto
