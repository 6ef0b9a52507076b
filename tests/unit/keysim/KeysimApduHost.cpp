/*
 * Test helpers for driving the simulated key over APDUs, built on OpenSSL calls. Seal makes the
 * host's half of an encrypted write: an ECDH share on P-256, then AES-256-CBC under the SHA-256 of
 * the shared X. Apdu, Sw and Body build commands and split replies. ApduKey loads a model into its
 * state and passes each APDU to the dispatcher, which is built over its authenticator.
 */
#include "KeysimApduHost.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <cstring>
#include <stdexcept>

namespace keysim_host {
namespace {

const uint8_t kFixedIv[16] = {0x3f, 0x7e, 0x0b, 0x9c, 0x52, 0xa1, 0xd8, 0x46,
                              0xe0, 0xc5, 0x7b, 0x93, 0xa1, 0xf2, 0x84, 0x6d};

// Any failed OpenSSL step throws with the step's name, so a test stops at the first crypto failure
// instead of using an unset key.
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// Prepends the 0x04 uncompressed-point byte to the 64-byte X||Y, giving the 65-byte point OpenSSL
// takes; Seal checks the size before calling.
EVP_PKEY* PublicKey(const Bytes& xy) {
    uint8_t point[65] = {0x04};
    std::memcpy(point + 1, xy.data(), 64);
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point)),
        OSSL_PARAM_construct_end()};
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    Check(ctx && EVP_PKEY_fromdata_init(ctx) > 0 &&
              EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) > 0,
          "public key");
    EVP_PKEY_CTX_free(ctx);
    return key;
}

}  // namespace

// Output is the fresh host key's X||Y (64 bytes) followed by the ciphertext. For example, 20
// plaintext bytes with padding give 32 ciphertext bytes, 96 in all. With pad false, the plaintext
// length must be a multiple of 16, or the final AES step fails and Seal throws "aes".
Bytes Seal(const Bytes& keyXY, const Bytes& plain, Iv iv, bool pad) {
    Check(keyXY.size() == 64, "key point");
    EVP_PKEY* own = EVP_EC_gen("P-256");
    EVP_PKEY* peer = PublicKey(keyXY);
    uint8_t point[65];
    size_t len = 0;
    Check(EVP_PKEY_get_octet_string_param(own, OSSL_PKEY_PARAM_PUB_KEY, point, 65, &len) == 1 &&
              len == 65,
          "own point");
    uint8_t x[32];
    size_t xLen = sizeof(x);
    EVP_PKEY_CTX* dctx = EVP_PKEY_CTX_new(own, nullptr);
    Check(EVP_PKEY_derive_init(dctx) > 0 && EVP_PKEY_derive_set_peer(dctx, peer) > 0 &&
              EVP_PKEY_derive(dctx, x, &xLen) > 0 && xLen == 32,
          "ecdh");
    EVP_PKEY_CTX_free(dctx);
    uint8_t key[32];
    unsigned int keyLen = 0;
    EVP_Digest(x, 32, key, &keyLen, EVP_sha256(), nullptr);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    // Drops byte 0 of the point, the 0x04 marker, keeping only X and Y.
    Bytes out(point + 1, point + 65);
    // Allows one extra block for the PKCS#7 padding; the vector is cut to the bytes actually
    // written below.
    Bytes ct(plain.size() + 16);
    int n1 = 0, n2 = 0;
    // With Iv::SharedX, AES reads its 16-byte IV from the start of the 32-byte shared X.
    Check(EVP_EncryptInit_ex(c, EVP_aes_256_cbc(), nullptr, key, iv == Iv::Fixed ? kFixedIv : x) ==
                  1 &&
              EVP_CIPHER_CTX_set_padding(c, pad ? 1 : 0) == 1 &&
              EVP_EncryptUpdate(c, ct.data(), &n1, plain.data(), static_cast<int>(plain.size())) ==
                  1 &&
              EVP_EncryptFinal_ex(c, ct.data() + n1, &n2) == 1,
          "aes");
    ct.resize(static_cast<size_t>(n1 + n2));
    out.insert(out.end(), ct.begin(), ct.end());
    EVP_CIPHER_CTX_free(c);
    EVP_PKEY_free(own);
    EVP_PKEY_free(peer);
    return out;
}

Bytes HmacSha256(const Bytes& key, const Bytes& data, size_t n) {
    uint8_t mac[32];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), mac,
         &len);
    // The MAC is cut to at most n bytes; n above 32 still yields 32.
    return Bytes(mac, mac + (n < len ? n : len));
}

// Builds a command without Le: empty data adds no length; up to 255 bytes uses a one-byte Lc;
// longer data uses the extended form 00, high, low. For example, 300 bytes give 00 01 2C.
Bytes Apdu(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const Bytes& data) {
    Bytes a;
    a.reserve(data.size() + 8);  // grown in place: no false bounds warning from g++ 12
    a.insert(a.end(), {cla, ins, p1, p2});
    if (data.size() > 255) {
        a.insert(a.end(),
                 {0x00, static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())});
    } else if (!data.empty()) {
        a.push_back(static_cast<uint8_t>(data.size()));
    }
    a.insert(a.end(), data.begin(), data.end());
    return a;
}

// The status is the last two bytes, big-endian (… 90 00 gives 0x9000). A reply under 2 bytes gives
// 0.
uint16_t Sw(const Bytes& reply) {
    return reply.size() < 2 ? 0
                            : static_cast<uint16_t>(reply[reply.size() - 2] << 8 | reply.back());
}

Bytes Body(const Bytes& reply) {
    return reply.size() < 2 ? Bytes() : Bytes(reply.begin(), reply.end() - 2);
}

// The dispatcher takes the authenticator, which the header declares before it, so it is built
// first. An unknown model name throws.
ApduKey::ApduKey(const char* model) : apdus(auth) {
    Check(keysim::ModelByName(model, &state.model), "model");
    state.Load(state.model);
}

keysim::Outcome ApduKey::Start(const Bytes& apdu) {
    return apdus.Handle(state, apdu.data(), apdu.size());
}

Bytes ApduKey::Send(const Bytes& apdu) {
    keysim::Outcome o = Start(apdu);
    // Send only serves commands answered at once; commands that wait for the user go through
    // Start.
    if (o.wait) throw std::runtime_error("the command waits for the user");
    return o.reply;
}

Bytes ApduKey::KeyAgreement() {
    Bytes r = Send({0x80, 0xC5, 0x01, 0x00, 0x00});
    // 66 bytes are the 64-byte X||Y plus the status word.
    Check(r.size() == 66 && Sw(r) == 0x9000, "key agreement");
    return Body(r);
}

}  // namespace keysim_host
