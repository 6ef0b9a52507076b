/*
 * Computes, with OpenSSL only, the values the authenticator side of PIN protocol one produces, so
 * the tests check the host code against an independent implementation. RefPinKey owns one
 * generated P-256 key for its whole lifetime. It derives its point, its scalar, a framed
 * key-agreement reply and the hashed ECDH secret from that key. The free functions wrap digest,
 * MAC and zero-IV unpadded block ciphers, plus the byte slicing and joining helpers used
 * throughout the tests.
 */
#include "RefPinKey.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace {

Bytes Cipher(const EVP_CIPHER* cipher, bool encrypt, const Bytes& key, const Bytes& in) {
    // The IV is all zeros at the cipher's own IV length: 16 bytes for AES and 8 for 3DES.
    Bytes iv(EVP_CIPHER_get_iv_length(cipher), 0);
    // Spare room beyond the input. With padding off, the output is never longer than the input,
    // and it is trimmed to n + m at the end.
    Bytes out(in.size() + 32);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
    // With padding off, the input must be a whole number of cipher blocks, and the output length
    // equals the input length.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + m));
    return out;
}

}  // namespace

RefPinKey::RefPinKey() {
    // A fresh random key each time, so every RefPinKey gives its own point and secrets.
    m_key = EVP_EC_gen("P-256");
    if (m_key == nullptr) throw std::runtime_error("EVP_EC_gen");
}

RefPinKey::~RefPinKey() {
    EVP_PKEY_free(m_key);
}

Bytes RefPinKey::Point() const {
    // 65 bytes fits the uncompressed encoding: one prefix byte, then 32 bytes of X and 32 bytes of
    // Y.
    uint8_t buf[65];
    size_t len = 0;
    EVP_PKEY_get_octet_string_param(m_key, OSSL_PKEY_PARAM_PUB_KEY, buf, sizeof(buf), &len);
    return Bytes(buf + 1, buf + len);  // without the 04
}

Bytes RefPinKey::PrivateKey() const {
    BIGNUM* d = nullptr;
    EVP_PKEY_get_bn_param(m_key, OSSL_PKEY_PARAM_PRIV_KEY, &d);
    Bytes out(32);
    // Left-pads the scalar to 32 bytes, so a scalar with leading zero bytes still gives a
    // fixed-length big-endian value.
    BN_bn2binpad(d, out.data(), 32);
    // BN_clear_free zeroes the scalar's memory before freeing it.
    BN_clear_free(d);
    return out;
}

Bytes RefPinKey::KeyAgreementReply() const {
    Bytes p = Point();
    Bytes reply = {0x00, 0xA1, 0x01, 0xA5, 0x01, 0x02, 0x03,
                   0x38, 0x18, 0x20, 0x01, 0x21, 0x58, 0x20};
    // Bytes 0 to 31 of the point are X, placed after the 14-byte header. Y follows a second 3-byte
    // header, giving 14 + 32 + 3 + 32 = 81 bytes in all.
    reply.insert(reply.end(), p.begin(), p.begin() + 32);
    reply.insert(reply.end(), {0x22, 0x58, 0x20});
    reply.insert(reply.end(), p.begin() + 32, p.end());
    return reply;
}

Bytes RefPinKey::SharedSecret(const Bytes& platformPoint) const {
    // OpenSSL takes the peer point in uncompressed form, so the 04 prefix is put back before the
    // 64 coordinate bytes.
    Bytes enc = {0x04};
    enc.insert(enc.end(), platformPoint.begin(), platformPoint.end());
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* peer = nullptr;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("P-256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, enc.data(), enc.size()),
        OSSL_PARAM_construct_end()};
    EVP_PKEY_fromdata_init(pctx);
    if (EVP_PKEY_fromdata(pctx, &peer, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        EVP_PKEY_CTX_free(pctx);
        // An unusable peer point gives an empty result, which never equals a 32-byte secret.
        return {};
    }
    EVP_PKEY_CTX_free(pctx);
    EVP_PKEY_CTX* dctx = EVP_PKEY_CTX_new(m_key, nullptr);
    // ECDH on P-256 gives the 32-byte X coordinate, which is then hashed with SHA-256 to make the
    // shared secret.
    Bytes x(32);
    size_t len = x.size();
    bool ok = EVP_PKEY_derive_init(dctx) == 1 && EVP_PKEY_derive_set_peer(dctx, peer) == 1 &&
              EVP_PKEY_derive(dctx, x.data(), &len) == 1;
    EVP_PKEY_CTX_free(dctx);
    EVP_PKEY_free(peer);
    return ok ? RefSha256(x) : Bytes{};
}

Bytes RefSha256(const Bytes& data) {
    Bytes out(32);
    SHA256(data.data(), data.size(), out.data());
    return out;
}

Bytes RefHmacSha256(const Bytes& key, const Bytes& data) {
    Bytes out(32);
    unsigned len = 0;
    // len is not checked, since SHA-256 always gives 32 bytes, which fills out.
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(),
         out.data(), &len);
    return out;
}

Bytes RefAes256Cbc(bool encrypt, const Bytes& key, const Bytes& in) {
    return Cipher(EVP_aes_256_cbc(), encrypt, key, in);
}

Bytes RefDes3Cbc(bool encrypt, const Bytes& key, const Bytes& in) {
    return Cipher(EVP_des_ede3_cbc(), encrypt, key, in);
}

Bytes Slice(const Bytes& b, size_t from, size_t n) {
    // A start past the end gives an empty vector, and a length past the end is clamped. For
    // example, slicing 10 bytes from 8 with n = 5 gives 2 bytes.
    if (from > b.size()) return {};
    if (n > b.size() - from) n = b.size() - from;
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
