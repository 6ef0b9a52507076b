/*
 * Implements the simulator's cryptography on OpenSSL 3's libcrypto: P-256 key generation, ECDH and
 * ECDSA, SHA-256, HMAC, HKDF, unpadded AES-256-CBC and 3DES-CBC, randomness, constant-time
 * comparison and wiping. A P256Key holds only raw 32-byte big-endian parts. Each EC operation
 * rebuilds OpenSSL keys from those parts through MakeKey, so no OpenSSL object outlives a call.
 * The unique_ptr deleters free what a call allocates on every return path. Functions that can fail
 * report it by returning false, or an empty vector for HKDF.
 */
#include "SimCrypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

namespace keysim::crypto {
namespace {

// Deleter for Pkey, so an imported or generated key is freed however the scope is left.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// A P-256 key from its parts: the public point always, the scalar when
// given.
Pkey MakeKey(const uint8_t* d, const uint8_t* x, const uint8_t* y) {
    // Uncompressed SEC1 point, 0x04 then X then Y, 65 bytes in all, the form
    // OSSL_PKEY_PARAM_PUB_KEY takes; x and y must each point at 32 bytes.
    uint8_t point[65];
    point[0] = 0x04;
    std::copy(x, x + 32, point + 1);
    std::copy(y, y + 32, point + 33);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    // The scalar is read as a 32-byte big-endian integer; with a null d only the public half is
    // built.
    BIGNUM* priv = d != nullptr ? BN_bin2bn(d, 32, nullptr) : nullptr;
    OSSL_PARAM* params = nullptr;
    // params stays null if any push fails, which skips the import below and yields an empty Pkey.
    if (bld != nullptr &&
        OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) &&
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point)) &&
        (priv == nullptr || OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv)))
        params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY* key = nullptr;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    // Imports a full key pair when a scalar was given and only the public key otherwise; key stays
    // null on failure.
    if (params != nullptr && ctx && EVP_PKEY_fromdata_init(ctx.get()) > 0)
        EVP_PKEY_fromdata(ctx.get(), &key, d != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                          params);
    OSSL_PARAM_free(params);
    // BN_clear_free zeroes the scalar before freeing it, and each of these frees accepts null.
    BN_clear_free(priv);
    OSSL_PARAM_BLD_free(bld);
    return Pkey(key);
}

bool ReadBn(const EVP_PKEY* key, const char* name, uint8_t* out) {
    BIGNUM* bn = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &bn)) return false;
    // BN_bn2binpad left-pads with zeros to exactly 32 bytes, so a coordinate with leading zero
    // bytes still fills the field; a number too large for 32 bytes makes it return -1.
    bool ok = BN_bn2binpad(bn, out, 32) == 32;
    BN_clear_free(bn);
    return ok;
}

}  // namespace

// out may be partly filled when a later read fails, so only the return value says it is usable.
bool GenerateP256(P256Key* out) {
    Pkey key(EVP_EC_gen("prime256v1"));
    return key && ReadBn(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, out->d.data()) &&
           ReadBn(key.get(), OSSL_PKEY_PARAM_EC_PUB_X, out->x.data()) &&
           ReadBn(key.get(), OSSL_PKEY_PARAM_EC_PUB_Y, out->y.data());
}

bool EcdhP256(const P256Key& ours, const Bytes& peerX, const Bytes& peerY, Bytes* sharedX) {
    if (peerX.size() != 32 || peerY.size() != 32) return false;
    Pkey peer = MakeKey(nullptr, peerX.data(), peerY.data());
    Pkey self = MakeKey(ours.d.data(), ours.x.data(), ours.y.data());
    if (!peer || !self) return false;
    PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, peer.get(), nullptr));
    // A point off the curve is refused here, before it can reach the derivation.
    if (!check || EVP_PKEY_public_check(check.get()) != 1) return false;  // not on the curve
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, self.get(), nullptr));
    size_t len = 32;
    // len goes in as the buffer size and comes back as the bytes written; P-256 gives exactly 32.
    sharedX->assign(32, 0);
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 ||
        EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) <= 0 ||
        EVP_PKEY_derive(ctx.get(), sharedX->data(), &len) <= 0 || len != 32) {
        // On failure sharedX is left empty, so a caller never holds a partial secret.
        sharedX->clear();
        return false;
    }
    return true;
}

bool SignP256(const P256Key& key, const Bytes& message, Bytes* signature) {
    Pkey self = MakeKey(key.d.data(), key.x.data(), key.y.data());
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    size_t len = 0;
    // This first EVP_DigestSign, with a null buffer, only reports the largest DER signature
    // length.
    bool ok = self && md != nullptr &&
              EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, self.get()) > 0 &&
              EVP_DigestSign(md, nullptr, &len, message.data(), message.size()) > 0;
    if (ok) {
        signature->assign(len, 0);
        ok = EVP_DigestSign(md, signature->data(), &len, message.data(), message.size()) > 0;
        // DER signatures vary in length because their integers drop leading zeros, so the buffer
        // is trimmed to what the second call wrote.
        signature->resize(len);
    }
    EVP_MD_CTX_free(md);
    return ok;
}

Bytes Sha256(const uint8_t* data, size_t len) {
    Bytes out(SHA256_DIGEST_LENGTH);
    SHA256(data, len, out.data());
    return out;
}

namespace {

Bytes Hmac(const EVP_MD* md, const Bytes& key, const Bytes& message) {
    // Output length comes from the digest: 20 bytes for SHA-1, 32 for SHA-256.
    Bytes out(EVP_MD_get_size(md));
    unsigned int len = static_cast<unsigned int>(out.size());
    HMAC(md, key.data(), static_cast<int>(key.size()), message.data(), message.size(), out.data(),
         &len);
    return out;
}

}  // namespace

Bytes HmacSha1(const Bytes& key, const Bytes& message) {
    return Hmac(EVP_sha1(), key, message);
}

Bytes HmacSha256(const Bytes& key, const Bytes& message) {
    return Hmac(EVP_sha256(), key, message);
}

Bytes HkdfSha256(const Bytes& salt, const Bytes& ikm, const std::string& info, size_t len) {
    Bytes out(len);
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    // len goes in as the wanted length; any failing step returns an empty vector in place of out.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), salt.data(), static_cast<int>(salt.size())) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), ikm.data(), static_cast<int>(ikm.size())) <= 0 ||
        EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const uint8_t*>(info.data()),
                                    static_cast<int>(info.size())) <= 0 ||
        EVP_PKEY_derive(ctx.get(), out.data(), &len) <= 0)
        return {};
    return out;
}

namespace {

bool Cipher(const EVP_CIPHER* cipher, bool encrypt, const uint8_t* key, const uint8_t* iv,
            const Bytes& in, Bytes* out) {
    // 16 for AES, 8 for 3DES.
    const size_t block = static_cast<size_t>(EVP_CIPHER_get_block_size(cipher));
    // With padding off, only whole blocks can run: 32 bytes under AES pass, 33 or 0 bytes are
    // refused.
    if (in.empty() || in.size() % block != 0) return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes result(in.size() + block);
    int n = 0, tail = 0;
    // Padding is turned off after init, so output length equals input length and Final adds no
    // block.
    bool ok = ctx != nullptr && EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0) &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) &&
              EVP_CipherUpdate(ctx, result.data(), &n, in.data(), static_cast<int>(in.size())) &&
              EVP_CipherFinal_ex(ctx, result.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    // out is assigned only on success and otherwise keeps what it held.
    if (!ok) return false;
    result.resize(static_cast<size_t>(n + tail));
    *out = std::move(result);
    return true;
}

}  // namespace

bool Aes256Cbc(bool encrypt, const uint8_t* key, const uint8_t* iv, const Bytes& in, Bytes* out) {
    return Cipher(EVP_aes_256_cbc(), encrypt, key, iv, in, out);
}

bool Des3Cbc(bool encrypt, const Bytes& key, const uint8_t* iv, const Bytes& in, Bytes* out) {
    // 24 bytes are three separate 8-byte DES keys; any other length is refused before OpenSSL sees
    // it.
    if (key.size() != 24) return false;
    return Cipher(EVP_des_ede3_cbc(), encrypt, key.data(), iv, in, out);
}

void Random(uint8_t* out, size_t len) {
    // If the generator fails, the buffer is zeroed rather than keeping its old contents, and no
    // error is reported.
    if (RAND_bytes(out, static_cast<int>(len)) != 1) OPENSSL_cleanse(out, len);
}

Bytes Random(size_t len) {
    Bytes out(len);
    Random(out.data(), len);
    return out;
}

bool SameBytes(const Bytes& a, const Bytes& b) {
    // Only the lengths are compared openly; the contents take the same time wherever they differ.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void Wipe(Bytes* data) {
    // OPENSSL_cleanse is a zeroing the compiler cannot drop; clear then empties the vector but
    // keeps its allocation.
    if (!data->empty()) OPENSSL_cleanse(data->data(), data->size());
    data->clear();
}

}  // namespace keysim::crypto
