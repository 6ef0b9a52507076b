#include "PinProtocol.h"

namespace keysim {
namespace {

using crypto::Bytes;

// Protocol one: SHA-256 of Z, AES-256-CBC with a zero IV, HMAC cut to 16.
Bytes KdfOne(const Bytes& z) {
    return crypto::Sha256(z);
}
bool EncryptOne(const Bytes& key, const Bytes& plain, Bytes* out) {
    const uint8_t iv[16] = {};
    return key.size() == 32 && crypto::Aes256Cbc(true, key.data(), iv, plain, out);
}
bool DecryptOne(const Bytes& key, const Bytes& cipher, Bytes* out) {
    const uint8_t iv[16] = {};
    return key.size() == 32 && crypto::Aes256Cbc(false, key.data(), iv, cipher, out);
}
Bytes AuthenticateOne(const Bytes& key, const Bytes& message) {
    Bytes mac = crypto::HmacSha256(key, message);
    mac.resize(16);
    return mac;
}
size_t SizeOne(size_t plain) {
    return plain;
}

// Protocol two: HKDF into an HMAC key and an AES key, a random IV in front
// of the ciphertext, the whole HMAC.
Bytes KdfTwo(const Bytes& z) {
    const Bytes salt(32, 0);
    Bytes hmacKey = crypto::HkdfSha256(salt, z, "CTAP2 HMAC key", 32);
    Bytes aesKey = crypto::HkdfSha256(salt, z, "CTAP2 AES key", 32);
    hmacKey.insert(hmacKey.end(), aesKey.begin(), aesKey.end());
    return hmacKey;
}
bool EncryptTwo(const Bytes& key, const Bytes& plain, Bytes* out) {
    if (key.size() != 64) return false;
    Bytes iv = crypto::Random(16);
    Bytes body;
    if (!crypto::Aes256Cbc(true, key.data() + 32, iv.data(), plain, &body)) return false;
    iv.insert(iv.end(), body.begin(), body.end());
    *out = std::move(iv);
    return true;
}
bool DecryptTwo(const Bytes& key, const Bytes& cipher, Bytes* out) {
    if (key.size() != 64 || cipher.size() < 32) return false;
    const Bytes body(cipher.begin() + 16, cipher.end());
    return crypto::Aes256Cbc(false, key.data() + 32, cipher.data(), body, out);
}
Bytes AuthenticateTwo(const Bytes& key, const Bytes& message) {
    // The shared secret's first half is the HMAC key; a token is used whole.
    const Bytes hmacKey(key.begin(), key.begin() + (key.size() == 64 ? 32 : key.size()));
    return crypto::HmacSha256(hmacKey, message);
}
size_t SizeTwo(size_t plain) {
    return 16 + plain;
}

const PinProtocol kProtocols[] = {
    {1, KdfOne, EncryptOne, DecryptOne, AuthenticateOne, SizeOne},
    {2, KdfTwo, EncryptTwo, DecryptTwo, AuthenticateTwo, SizeTwo},
};

}  // namespace

const PinProtocol* FindPinProtocol(uint64_t version) {
    for (const PinProtocol& p : kProtocols)
        if (p.version == version) return &p;
    return nullptr;
}

bool VerifyPinUvAuth(const PinProtocol& p, const Bytes& key, const Bytes& message,
                     const Bytes& signature) {
    return crypto::SameBytes(p.authenticate(key, message), signature);
}

}  // namespace keysim
