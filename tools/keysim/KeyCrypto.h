// The key's own cryptography, on OpenSSL's libcrypto (independent of the
// product's crypto code): random bytes, P-256 key pairs and ECDH, SHA-256,
// HMAC, AES-256-CBC without padding.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace keysim::crypto {

using Bytes = std::vector<uint8_t>;

Bytes Random(size_t n);

// A P-256 key pair of the key and its public point X || Y.
struct EcKeyPair {
    std::shared_ptr<EVP_PKEY> pkey;
    std::array<uint8_t, 64> publicXY{};
};
bool NewP256(EcKeyPair* out);
// The X coordinate of the ECDH point of own and the peer's X || Y. False
// when the peer's point is not on the curve.
bool SharedX(const EcKeyPair& own, const uint8_t* peerXY, std::array<uint8_t, 32>* x);

std::array<uint8_t, 32> Sha256(const uint8_t* data, size_t len);

enum class Hash { Sha1, Sha256 };
Bytes Hmac(Hash hash, const uint8_t* key, size_t keyLen, const uint8_t* data, size_t len);

// AES-256-CBC of whole blocks, no padding. False for a length that is not a
// whole number of blocks or a cipher failure.
bool AesCbc(bool encrypt, const uint8_t key[32], const uint8_t iv[16], const uint8_t* in,
            size_t len, Bytes* out);

// Strips PKCS#7 padding (1 to 16 bytes, each holding the count). False for
// anything else.
bool Unpad16(Bytes* data);

// Constant-time comparison of two byte runs of one length.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t len);

// Wipes a buffer that held a secret.
void Wipe(Bytes* data);

}  // namespace keysim::crypto
