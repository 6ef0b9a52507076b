/*
 * Checks the cipher dispatcher KaAlgCipher, its encrypt wrappers and the DES, RC2 and RC4 routines
 * against fixed known answers and against OpenSSL, in ECB and CBC and in both directions. The
 * Crypt helper runs one call into an output padded with 0xEE bytes. It fails the test if the
 * length changes or any padding byte is touched, so every comparison also checks for overruns.
 * Further tests cover IV handling, in-place operation, equal-key triple DES, RC2 effective bits,
 * the size table and the error codes, which must leave the output untouched.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "crypto_test_util.h"
#include "runtime/crypto/CipherDes.h"
#include "runtime/crypto/CipherRc2.h"
#include "runtime/crypto/KaCrypto.h"

namespace {
Bytes Crypt(uint32_t id, bool cbc, bool decrypt, const Bytes& key, const uint8_t* iv,
            const Bytes& in) {
    // 16 spare bytes filled with 0xEE act as a canary after the data.
    Bytes out(in.size() + 16, 0xEE);
    uint32_t length = uint32_t(in.size());
    EXPECT_EQ(KaAlgCipher(id, cbc, decrypt, key.data(), iv, in.data(), uint32_t(in.size()),
                          out.data(), &length),
              KA_OK);
    // These ciphers add no padding, so the output length must equal the input length.
    EXPECT_EQ(length, in.size());
    for (size_t i = in.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "overrun at " << i;
    out.resize(in.size());
    return out;
}

// ecb and cbc are OpenSSL cipher factory functions. rc2Bits is the effective key size passed to
// RefCipher, 0 for the ciphers that are not RC2.
struct RefCipherCase {
    uint32_t id;
    const EVP_CIPHER* (*ecb)();
    const EVP_CIPHER* (*cbc)();
    int rc2Bits;
};
}  // namespace

TEST(Cipher, KnownAnswersInEcb) {
    struct Case {
        uint32_t id;
        const char *key, *plain, *cipher;
    } cases[] = {
        // FIPS 197 appendix C.
        {KA_CIPHER_AES128, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {KA_CIPHER_AES192, "000102030405060708090a0b0c0d0e0f1011121314151617",
         "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {KA_CIPHER_AES256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
        // GB/T 32907 example 1.
        {KA_CIPHER_SM4, "0123456789abcdeffedcba9876543210", "0123456789abcdeffedcba9876543210",
         "681edf34d206965e86b3e94f536e4246"},
        // The classic DES worked example.
        {KA_CIPHER_DES, "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        // RFC 2268 section 5, effective bits = 8 x key length.
        {KA_CIPHER_RC2_64, "ffffffffffffffff", "ffffffffffffffff", "278b27e42e2f0d49"},
        {KA_CIPHER_RC2_64, "3000000000000000", "1000000000000001", "30649edf9be7d2c2"},
        {KA_CIPHER_RC2_128, "88bca90e90875a7f0f79c384627bafb2", "0000000000000000",
         "2269552ab0f85ca6"},
    };
    for (const Case& c : cases) {
        Bytes key = FromHex(c.key), plain = FromHex(c.plain);
        // ECB needs no IV, so null is passed, and each case is also decrypted back to its
        // plaintext.
        EXPECT_EQ(ToHex(Crypt(c.id, false, false, key, nullptr, plain)), c.cipher)
            << std::hex << c.id;
        EXPECT_EQ(ToHex(Crypt(c.id, false, true, key, nullptr, FromHex(c.cipher))), c.plain);
    }
}

TEST(Cipher, Rc4KeystreamFromRfc6229) {
    struct Case {
        const char* key;
        const char* stream;  // first 16 keystream bytes
    } cases[] = {
        {"0102030405", "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405060708090a0b0c0d0e0f10", "9ac7cc9a609d1ef7b2932899cde41b97"},
    };
    for (const Case& c : cases) {
        Bytes key = FromHex(c.key);
        uint8_t zeros[16] = {}, out[16];
        // RC4 XORs its keystream into the data, so encrypting 16 zero bytes yields the keystream
        // itself.
        ASSERT_EQ(KaAlgRc4(key.data(), uint32_t(key.size()), zeros, 16, out), KA_OK);
        EXPECT_EQ(ToHex(out, 16), c.stream);
    }
    // Through the dispatcher the key is 16 bytes.
    Bytes key = FromHex(cases[1].key);
    EXPECT_EQ(ToHex(Crypt(KA_CIPHER_RC4, false, false, key, nullptr, Bytes(16, 0))),
              cases[1].stream);
}

TEST(Cipher, MatchesOpenSslForEveryIdModeAndDirection) {
    LoadOpenSslProviders();
    const RefCipherCase cases[] = {
        {KA_CIPHER_DES, EVP_des_ecb, EVP_des_cbc, 0},
        {KA_CIPHER_3DES_2KEY, EVP_des_ede_ecb, EVP_des_ede_cbc, 0},
        {KA_CIPHER_3DES_3KEY, EVP_des_ede3_ecb, EVP_des_ede3_cbc, 0},
        {KA_CIPHER_AES128, EVP_aes_128_ecb, EVP_aes_128_cbc, 0},
        {KA_CIPHER_AES192, EVP_aes_192_ecb, EVP_aes_192_cbc, 0},
        {KA_CIPHER_AES256, EVP_aes_256_ecb, EVP_aes_256_cbc, 0},
        {KA_CIPHER_SM4, EVP_sm4_ecb, EVP_sm4_cbc, 0},
        {KA_CIPHER_RC2_128, EVP_rc2_ecb, EVP_rc2_cbc, 128},
        {KA_CIPHER_RC2_64, EVP_rc2_ecb, EVP_rc2_cbc, 64},
        {KA_CIPHER_RC2_40, EVP_rc2_ecb, EVP_rc2_cbc, 40},
    };
    TestRandom rnd(20);
    for (const RefCipherCase& c : cases) {
        uint32_t block = 0, keySize = 0;
        // Key and block sizes come from the library, so the random keys, IVs and lengths fit each
        // id.
        ASSERT_EQ(KaAlgGetCipherSizes(c.id, &block, &keySize), KA_OK);
        for (int trial = 0; trial < 6; ++trial) {
            Bytes key = rnd.Take(keySize), iv = rnd.Take(block);
            // The plaintext is a whole number of blocks, from 1 to 40, since no padding is
            // applied.
            Bytes plain = rnd.Take(block * (1 + rnd.Below(40)));
            for (bool cbc : {false, true}) {
                const EVP_CIPHER* ref = cbc ? c.cbc() : c.ecb();
                // In ECB mode the reference gets an empty IV and our call a null one.
                Bytes refIv = cbc ? iv : Bytes();
                const uint8_t* ourIv = cbc ? iv.data() : nullptr;
                Bytes expected = RefCipher(ref, true, key, refIv, plain, c.rc2Bits);
                Bytes got = Crypt(c.id, cbc, false, key, ourIv, plain);
                // ASSERT stops this id at the first mismatch. The next two checks show that our
                // decryption and OpenSSL's both invert our ciphertext.
                ASSERT_EQ(ToHex(got), ToHex(expected)) << std::hex << c.id << " cbc " << cbc;
                EXPECT_EQ(Crypt(c.id, cbc, true, key, ourIv, got), plain);
                EXPECT_EQ(RefCipher(ref, false, key, refIv, got, c.rc2Bits), plain);
            }
        }
    }
    // RC4 through the dispatcher against OpenSSL's.
    for (int trial = 0; trial < 5; ++trial) {
        Bytes key = rnd.Take(16), data = rnd.Take(1 + rnd.Below(1000));
        EXPECT_EQ(Crypt(KA_CIPHER_RC4, false, false, key, nullptr, data),
                  RefCipher(EVP_rc4(), true, key, {}, data));
    }
    // RC4 with every key length against OpenSSL's.
    for (uint32_t keyLength : {1u, 5u, 7u, 32u, 255u, 256u}) {
        Bytes key = rnd.Take(keyLength), data = rnd.Take(300), out(300);
        // Key lengths run from 1 up to 256, the largest KaAlgRc4 accepts; 257 is refused in the
        // last test.
        ASSERT_EQ(KaAlgRc4(key.data(), keyLength, data.data(), 300, out.data()), KA_OK);
        EXPECT_EQ(out, RefCipher(EVP_rc4(), true, key, {}, data)) << keyLength;
    }
}

TEST(Cipher, NullIvIsAZeroIvAndTheIvIsNotUpdated) {
    TestRandom rnd(21);
    for (uint32_t id : {uint32_t(KA_CIPHER_AES256), uint32_t(KA_CIPHER_SM4),
                        uint32_t(KA_CIPHER_3DES_3KEY), uint32_t(KA_CIPHER_RC2_40)}) {
        uint32_t block = 0, keySize = 0;
        ASSERT_EQ(KaAlgGetCipherSizes(id, &block, &keySize), KA_OK);
        Bytes key = rnd.Take(keySize), plain = rnd.Take(block * 3), zeroIv(block, 0);
        Bytes withNull = Crypt(id, true, false, key, nullptr, plain);
        // A null IV must give the same ciphertext as an all-zero IV of block size.
        EXPECT_EQ(withNull, Crypt(id, true, false, key, zeroIv.data(), plain));
        // zeroIv is still zero afterwards, which shows the call does not write the last ciphertext
        // block back into the IV.
        EXPECT_EQ(zeroIv, Bytes(block, 0));
        EXPECT_EQ(Crypt(id, true, true, key, nullptr, withNull), plain);
    }
}

TEST(Cipher, InPlaceMatchesSeparateBuffers) {
    TestRandom rnd(22);
    for (uint32_t id : {uint32_t(KA_CIPHER_AES128), uint32_t(KA_CIPHER_DES),
                        uint32_t(KA_CIPHER_RC2_128), uint32_t(KA_CIPHER_RC4)}) {
        uint32_t block = 0, keySize = 0;
        ASSERT_EQ(KaAlgGetCipherSizes(id, &block, &keySize), KA_OK);
        // A 16-byte IV covers both the 8-byte and the 16-byte block sizes, and the data is eight
        // blocks.
        Bytes key = rnd.Take(keySize), iv = rnd.Take(16), data = rnd.Take(block * 8);
        // RC4 has no chaining mode, so it runs with cbc false and no IV.
        bool cbc = id != KA_CIPHER_RC4;
        const uint8_t* ivp = cbc ? iv.data() : nullptr;
        for (bool decrypt : {false, true}) {
            Bytes expected = Crypt(id, cbc, decrypt, key, ivp, data);
            Bytes buffer = data;
            uint32_t length = uint32_t(buffer.size());
            // The same buffer serves as input and output, and length gives both the input size and
            // the output room.
            ASSERT_EQ(KaAlgCipher(id, cbc, decrypt, key.data(), ivp, buffer.data(), length,
                                  buffer.data(), &length),
                      KA_OK);
            EXPECT_EQ(buffer, expected) << std::hex << id << " decrypt " << decrypt;
        }
    }
}

TEST(Cipher, TwoKeyTripleDesWithEqualHalvesIsSingleDes) {
    TestRandom rnd(23);
    Bytes k1 = rnd.Take(8), plain = rnd.Take(64);
    Bytes k11 = k1;
    // k11 is k1 twice. With both halves equal, encrypt-decrypt-encrypt collapses to one DES
    // encryption, so the CBC outputs must match.
    k11.insert(k11.end(), k1.begin(), k1.end());
    EXPECT_EQ(Crypt(KA_CIPHER_3DES_2KEY, true, false, k11, nullptr, plain),
              Crypt(KA_CIPHER_DES, true, false, k1, nullptr, plain));
}

TEST(Cipher, Rc2KeyLengthSetsTheEffectiveBits) {
    LoadOpenSslProviders();
    // A 5-byte key with 40 effective bits agrees with OpenSSL told 40 bits
    // and not with OpenSSL told 64.
    TestRandom rnd(24);
    Bytes key = rnd.Take(5), plain = rnd.Take(16);
    // The 40-bit id takes a 5-byte key.
    Bytes ours = Crypt(KA_CIPHER_RC2_40, false, false, key, nullptr, plain);
    EXPECT_EQ(ours, RefCipher(EVP_rc2_ecb(), true, key, {}, plain, 40));
    // The 64-bit reference must differ, which shows that the effective bits, not just the key
    // length, change the output.
    EXPECT_NE(ours, RefCipher(EVP_rc2_ecb(), true, key, {}, plain, 64));
    Bytes key16 = rnd.Take(16);
    Bytes ours16 = Crypt(KA_CIPHER_RC2_128, false, false, key16, nullptr, plain);
    EXPECT_EQ(ours16, RefCipher(EVP_rc2_ecb(), true, key16, {}, plain, 128));
}

TEST(Cipher, SizesTable) {
    struct Case {
        uint32_t id, block, key;
    } cases[] = {{0x1, 8, 8},    {0x2, 8, 16},    {0x4, 8, 24},    {0x8, 16, 16},   {0x10, 16, 24},
                 {0x20, 16, 32}, {0x100, 16, 16}, {0x200, 16, 16}, {0x400, 16, 16}, {0x800, 1, 16},
                 {0x1000, 1, 5}, {0x2000, 8, 16}, {0x4000, 8, 8},  {0x8000, 8, 5}};
    for (const Case& c : cases) {
        uint32_t block = 0, key = 0;
        EXPECT_EQ(KaAlgGetCipherSizes(c.id, &block, &key), KA_OK);
        EXPECT_EQ(block, c.block);
        EXPECT_EQ(key, c.key);
    }
    // 0x3 with null outputs is refused.
    EXPECT_EQ(KaAlgGetCipherSizes(0x3, nullptr, nullptr), KA_E_INVALID_PARAM);
}

TEST(Cipher, BadInputsGiveTheirCodesAndWriteNothing) {
    uint8_t key[32] = {}, iv[16] = {}, in[64] = {};
    uint8_t out[64];
    std::memset(out, 0xEE, sizeof(out));
    uint32_t length = 16;
    // Short output: the size needed comes back, nothing is written.
    EXPECT_EQ(KaAlgEncryptIv(KA_CIPHER_AES256, key, iv, in, 32, out, &length),
              KA_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 32u);
    for (uint8_t b : out) ASSERT_EQ(b, 0xEE);
    // Not a whole number of blocks.
    length = 64;
    // 33 bytes is not a whole number of 16-byte AES blocks, and 12 is not a whole number of 8-byte
    // DES blocks; both give KA_E_TOO_LARGE.
    EXPECT_EQ(KaAlgEncryptIv(KA_CIPHER_AES256, key, iv, in, 33, out, &length), KA_E_TOO_LARGE);
    EXPECT_EQ(KaAlgEncrypt(KA_CIPHER_DES, key, in, 12, out, &length), KA_E_TOO_LARGE);
    // Size query.
    length = 0;
    // A null output turns the call into a size query, which reports 48.
    EXPECT_EQ(KaAlgEncrypt(KA_CIPHER_AES128, key, in, 48, nullptr, &length), KA_OK);
    EXPECT_EQ(length, 48u);
    // Unknown, sizes-only and empty slots.
    length = 64;
    EXPECT_EQ(KaAlgCipher(0x3, false, false, key, nullptr, in, 16, out, &length),
              KA_E_INVALID_PARAM);
    EXPECT_EQ(KaAlgCipher(KA_CIPHER_SIZES_ONLY, false, false, key, nullptr, in, 5, out, &length),
              KA_E_INVALID_PARAM);
    // The slot ids are accepted as ids but have no algorithm behind them, which gives a different
    // code from unknown ids.
    EXPECT_EQ(KaAlgCipher(KA_CIPHER_SLOT1, false, false, key, nullptr, in, 16, out, &length),
              KA_E_ALG_UNAVAILABLE);
    EXPECT_EQ(KaAlgCipher(KA_CIPHER_SLOT2, true, false, key, nullptr, in, 16, out, &length),
              KA_E_ALG_UNAVAILABLE);
    // RC4 with an IV.
    EXPECT_EQ(KaAlgEncryptIv(KA_CIPHER_RC4, key, iv, in, 16, out, &length), 0xFFFFFFFFu);
    // RC4 given an IV returns the all-ones code and writes nothing.
    for (uint8_t b : out) ASSERT_EQ(b, 0xEE);
    // Null pointers and zero length.
    EXPECT_EQ(KaAlgEncrypt(KA_CIPHER_AES128, nullptr, in, 16, out, &length), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaAlgEncrypt(KA_CIPHER_AES128, key, nullptr, 16, out, &length), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaAlgEncrypt(KA_CIPHER_AES128, key, in, 0, out, &length), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaAlgEncrypt(KA_CIPHER_AES128, key, in, 16, out, nullptr), KA_E_INVALID_PARAM);
    // The algorithm functions check their own arguments too.
    EXPECT_EQ(DesCipher(1, false, false, key, nullptr, in, 7, out, &length), KA_E_INVALID_PARAM);
    Rc2Key rc2;
    EXPECT_EQ(Rc2SetKey(&rc2, 0, key), KA_E_INVALID_PARAM);
    ASSERT_EQ(Rc2SetKey(&rc2, 8, key), KA_OK);
    // 9 bytes is not a whole 8-byte RC2 block.
    EXPECT_EQ(Rc2EcbEncrypt(&rc2, in, 9, out), KA_E_INVALID_PARAM);
    EXPECT_EQ(Rc2CbcDecrypt(&rc2, nullptr, 8, iv, out), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaAlgRc4(key, 0, in, 16, out), KA_E_INVALID_PARAM);
    // RC4 keys must be 1 to 256 bytes long, and the data must not be empty.
    EXPECT_EQ(KaAlgRc4(key, 257, in, 16, out), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaAlgRc4(key, 16, in, 0, out), KA_E_INVALID_PARAM);
    // Every failure above left the 0xEE pattern intact.
    for (uint8_t b : out) ASSERT_EQ(b, 0xEE);
}
