/*
 * Implements the helpers the crypto tests share: hex conversion, seeded random bytes, one-time
 * loading of the OpenSSL providers, and OpenSSL reference digests, HMACs and raw ciphers that the
 * tests compare the library's output against. The reference functions report OpenSSL failures
 * through gtest expectations rather than returning errors. When a digest name cannot be fetched
 * they return an empty buffer, so a missing algorithm fails the comparison instead of crashing the
 * test.
 */
#include "crypto_test_util.h"

#include "runtime/crypto/KaCrypto.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <mutex>

Bytes FromHex(const std::string& hex) {
    Bytes out;
    // Reads two characters per byte, so "abc" gives the single byte 0xab and drops the odd
    // trailing character. A pair with no leading hex digit makes std::stoul throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const uint8_t* data, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < length; ++i) {
        // Writes the high nibble first in lowercase, so the byte 0x3A becomes "3a".
        s += kDigits[data[i] >> 4];
        s += kDigits[data[i] & 15];
    }
    return s;
}

Bytes TestRandom::Take(size_t n) {
    Bytes b(n);
    // Keeps only the low 8 bits of each 32-bit mt19937 output, so the same seed always yields the
    // same bytes.
    for (auto& x : b) x = uint8_t(engine_());
    return b;
}

namespace {
// Kept for the life of the process (the leak checker sees them reachable).
OSSL_PROVIDER* g_legacy = nullptr;
OSSL_PROVIDER* g_default = nullptr;
}  // namespace

void LoadOpenSslProviders() {
    static std::once_flag once;
    // call_once loads the providers only on the first call. The asserts below still run on every
    // call, so each test that relies on the providers sees a failed load.
    std::call_once(once, [] {
        g_legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        g_default = OSSL_PROVIDER_load(nullptr, "default");
    });
    ASSERT_NE(g_legacy, nullptr);
    ASSERT_NE(g_default, nullptr);
}

Bytes RefDigest(const char* name, const Bytes& data) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EXPECT_NE(md, nullptr) << name;
    if (md == nullptr) return {};
    // Sized from the digest itself, and EVP_Digest writes exactly that many bytes, so the returned
    // length is not needed to trim.
    Bytes out(EVP_MD_get_size(md));
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr), 1);
    EVP_MD_free(md);
    return out;
}

Bytes RefHmac(const char* name, const Bytes& key, const Bytes& data) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EXPECT_NE(md, nullptr) << name;
    if (md == nullptr) return {};
    // HMAC writes at most EVP_MAX_MD_SIZE bytes, and the buffer is trimmed to the reported length
    // afterwards.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    // An empty key still passes a non-null pointer, together with length zero.
    static const uint8_t kEmpty = 0;
    EXPECT_NE(HMAC(md, key.empty() ? &kEmpty : key.data(), int(key.size()), data.data(),
                   data.size(), out.data(), &length),
              nullptr);
    out.resize(length);
    EVP_MD_free(md);
    return out;
}

Bytes RefCipher(const EVP_CIPHER* cipher, bool encrypt, const Bytes& key, const Bytes& iv,
                const Bytes& in, int rc2Bits) {
    EXPECT_NE(cipher, nullptr);
    if (cipher == nullptr) return {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The first init sets only the cipher. This lets the key length, and RC2's effective bits, be
    // changed before the second init loads the key and IV.
    EXPECT_EQ(EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_set_key_length(ctx, int(key.size())), 1);
    if (rc2Bits > 0) {
        EXPECT_GT(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_SET_RC2_KEY_BITS, rc2Bits, nullptr), 0);
    }
    EXPECT_EQ(EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                                encrypt ? 1 : 0),
              1);
    // With padding off, a block cipher's input must be a whole number of blocks, otherwise the
    // Final call fails its expectation.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // Leaves 32 spare bytes beyond the input, then trims to the bytes that Update and Final
    // actually produced.
    Bytes out(in.size() + 32);
    int n1 = 0, n2 = 0;
    EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), int(in.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n1, &n2), 1);
    out.resize(size_t(n1 + n2));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// Pairs each library hash id with the EVP name that RefDigest fetches, so the tests can loop over
// every hash that has a reference.
const std::vector<RefHash> kRefHashes = {
    {KA_HASH_MD5, "MD5"},
    {KA_HASH_SHA1, "SHA1"},
    {KA_HASH_SHA256, "SHA256"},
    {KA_HASH_SHA384, "SHA384"},
    {KA_HASH_SHA512, "SHA512"},
    {KA_HASH_SM3, "SM3"},
    {KA_HASH_RIPEMD160, "RIPEMD160"},
    {KA_HASH_SHA3_224, "SHA3-224"},
    {KA_HASH_SHA3_256, "SHA3-256"},
    {KA_HASH_SHA3_384, "SHA3-384"},
    {KA_HASH_SHA3_512, "SHA3-512"},
};
