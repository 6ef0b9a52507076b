/*
 * Builds a P-256 key pair with OpenSSL, gives out its public point as X || Y, and opens a payload
 * sealed for it. To open one, it takes the peer's point from the first 64 bytes of the data and
 * runs ECDH to get the shared X. It hashes that X with SHA-256 into an AES-256-CBC key, decrypts
 * the rest of the data, and strips the PKCS#7 padding. The deleter structs let unique_ptr free
 * each OpenSSL object on every early return.
 */
#include "OpenSslOtpKey.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/sha.h>

#include <memory>

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};

// A P-256 public key from X || Y.
EVP_PKEY* PublicKeyFrom(const uint8_t* xy) {
    // OpenSSL takes an uncompressed point as 0x04 followed by X and Y, so 1 + 64 = 65 bytes.
    uint8_t encoded[65];
    encoded[0] = 0x04;
    std::copy(xy, xy + 64, encoded + 1);
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME,
                                         const_cast<char*>("prime256v1"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof(encoded)),
        OSSL_PARAM_construct_end()};
    EVP_PKEY* key = nullptr;
    // Any failing step gives null, and Open treats null as a payload it cannot open.
    if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) <= 0)
        return nullptr;
    return key;
}

}  // namespace

OpenSslOtpKey::OpenSslOtpKey() {
    m_key = EVP_EC_gen("prime256v1");
}

OpenSslOtpKey::~OpenSslOtpKey() {
    EVP_PKEY_free(m_key);
}

std::vector<uint8_t> OpenSslOtpKey::Point() const {
    uint8_t encoded[65];
    size_t len = 0;
    // Any other length, or a failed read, gives an empty vector instead of a partial point.
    if (EVP_PKEY_get_octet_string_param(m_key, OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof(encoded),
                                        &len) <= 0 ||
        len != 65)
        return {};
    // Drops the 0x04 prefix and keeps the 64 bytes of X || Y.
    return std::vector<uint8_t>(encoded + 1, encoded + 65);
}

std::vector<uint8_t> OpenSslOtpKey::Open(const std::vector<uint8_t>& data,
                                         const std::vector<uint8_t>& iv) const {
    // The data needs the 64-byte point plus at least one 16-byte AES block. For example, 79 bytes
    // returns empty.
    if (data.size() < 64 + 16) return {};
    std::unique_ptr<EVP_PKEY, PkeyFree> peer(PublicKeyFrom(data.data()));
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(m_key, nullptr));
    uint8_t x[32];
    size_t xLen = sizeof(x);
    // For P-256 the derived secret is the 32-byte X coordinate of the shared point, so any other
    // length is refused.
    if (peer == nullptr || ctx == nullptr || EVP_PKEY_derive_init(ctx.get()) <= 0 ||
        EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) <= 0 ||
        EVP_PKEY_derive(ctx.get(), x, &xLen) <= 0 || xLen != 32)
        return {};
    uint8_t key[32];
    SHA256(x, sizeof(x), key);
    // AES-CBC reads 16 bytes of IV, so an empty iv uses the first 16 bytes of x.
    const uint8_t* useIv = iv.empty() ? x : iv.data();
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> c(EVP_CIPHER_CTX_new());
    // Sized to the whole data, which is 64 bytes more than the ciphertext and so exceeds the block
    // of slack that DecryptUpdate may need.
    std::vector<uint8_t> plain(data.size());
    int n1 = 0, n2 = 0;
    // DecryptFinal checks and removes the PKCS#7 padding. A wrong key, IV or padding fails here
    // and returns empty.
    if (EVP_DecryptInit_ex(c.get(), EVP_aes_256_cbc(), nullptr, key, useIv) <= 0 ||
        EVP_DecryptUpdate(c.get(), plain.data(), &n1, data.data() + 64,
                          static_cast<int>(data.size() - 64)) <= 0 ||
        EVP_DecryptFinal_ex(c.get(), plain.data() + n1, &n2) <= 0)
        return {};
    // For 80 bytes of data, the 16 bytes of ciphertext decrypt to at most 15 bytes of plaintext.
    plain.resize(static_cast<size_t>(n1 + n2));
    return plain;
}
