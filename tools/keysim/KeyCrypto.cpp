/*
 * Wraps libcrypto for the simulated key. Owned EVP objects are freed by the deleters and shared
 * pointers defined here. SharedX turns a peer's raw X || Y into a public key and derives the ECDH
 * X coordinate with the own key from NewP256. The AES, unpadding, comparison and wipe helpers work
 * on whole buffers and report failure by return value.
 */
#include "KeyCrypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstring>

namespace keysim::crypto {
namespace {

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

std::shared_ptr<EVP_PKEY> Own(EVP_PKEY* p) {
    return std::shared_ptr<EVP_PKEY>(p, [](EVP_PKEY* k) { EVP_PKEY_free(k); });
}

// A public P-256 key from X || Y.
std::shared_ptr<EVP_PKEY> PeerKey(const uint8_t* xy) {
    // An uncompressed SEC1 point: the 0x04 prefix then the 64 bytes of X || Y, 65 bytes in all.
    uint8_t point[65];
    point[0] = 0x04;
    std::memcpy(point + 1, xy, 64);
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point)),
        OSSL_PARAM_construct_end(),
    };
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) <= 0)
        return nullptr;
    return Own(key);
}

}  // namespace

Bytes Random(size_t n) {
    Bytes out(n);
    // A failure from the generator gives an empty result; n of 0 also gives an empty one.
    if (n != 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1) out.clear();
    return out;
}

bool NewP256(EcKeyPair* out) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) return false;
    auto owned = Own(key);
    // The public key is read back in uncompressed form; anything that is not 65 bytes starting
    // with 0x04 is refused.
    uint8_t point[65];
    size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point), &len) !=
            1 ||
        len != 65 || point[0] != 0x04)
        return false;
    out->pkey = owned;
    std::memcpy(out->publicXY.data(), point + 1, 64);
    return true;
}

bool SharedX(const EcKeyPair& own, const uint8_t* peerXY, std::array<uint8_t, 32>* x) {
    auto peer = PeerKey(peerXY);
    if (!peer || !own.pkey) return false;
    PkeyCtx ctx(EVP_PKEY_CTX_new(own.pkey.get(), nullptr));
    // The derive must fill all 32 bytes; a shorter secret counts as failure.
    size_t len = x->size();
    // The peer's point is checked against the curve before it is used.
    return ctx && EVP_PKEY_derive_init(ctx.get()) > 0 &&
           EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 1) > 0 &&
           EVP_PKEY_derive(ctx.get(), x->data(), &len) > 0 && len == x->size();
}

std::array<uint8_t, 32> Sha256(const uint8_t* data, size_t len) {
    std::array<uint8_t, 32> out{};
    unsigned int n = 0;
    EVP_Digest(data, len, out.data(), &n, EVP_sha256(), nullptr);
    return out;
}

Bytes Hmac(Hash hash, const uint8_t* key, size_t keyLen, const uint8_t* data, size_t len) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    const EVP_MD* md = hash == Hash::Sha1 ? EVP_sha1() : EVP_sha256();
    // A real pointer is passed even when the key is empty, so libcrypto always gets a key buffer.
    static const uint8_t kEmpty = 0;
    if (HMAC(md, keyLen != 0 ? key : &kEmpty, static_cast<int>(keyLen), data, len, out.data(),
             &n) == nullptr)
        return {};
    // The buffer is cut to the digest size, 20 bytes for SHA-1 and 32 for SHA-256.
    out.resize(n);
    return out;
}

bool AesCbc(bool encrypt, const uint8_t key[32], const uint8_t iv[16], const uint8_t* in,
            size_t len, Bytes* out) {
    if (len % 16 != 0) return false;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    // The output is sized before the empty case, so an empty input yields an empty output and
    // true.
    out->assign(len, 0);
    if (len == 0) return true;
    int n = 0;
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), out->data(), &n, in, static_cast<int>(len)) != 1 ||
        static_cast<size_t>(n) != len) {
        Wipe(out);
        return false;
    }
    return true;
}

bool Unpad16(Bytes* data) {
    if (data->empty() || data->size() % 16 != 0) return false;
    // The last byte gives the pad count: a 32-byte buffer ending in four 04 bytes becomes 28
    // bytes; a count of 0 or above 16, or any differing pad byte, is refused and the data is left
    // as it was.
    const uint8_t n = data->back();
    if (n == 0 || n > 16) return false;
    for (size_t i = data->size() - n; i < data->size(); ++i)
        if ((*data)[i] != n) return false;
    data->resize(data->size() - n);
    return true;
}

// Every byte is compared whatever the first difference, so the time taken does not show where the
// runs differ.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t len) {
    return CRYPTO_memcmp(a, b, len) == 0;
}

// The bytes are cleansed before the vector is cleared, so the memory does not keep the secret.
void Wipe(Bytes* data) {
    if (!data->empty()) OPENSSL_cleanse(data->data(), data->size());
    data->clear();
}

}  // namespace keysim::crypto
