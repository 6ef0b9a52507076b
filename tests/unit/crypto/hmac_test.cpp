/*
 * Checks KaAlgHmac against fixed known-answer digests and against OpenSSL for every reference
 * hash, using key lengths that fall on both sides of each block size. It also checks the rule for
 * keys longer than a block against the library's own KaAlgHash. The local Hmac helper wraps each
 * call and expects KA_OK, so a failing call shows up both as a test failure and as a wrong digest.
 * Separate cases pin down the size query, the refusal of a short buffer, and the argument and id
 * checks.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "crypto_test_util.h"
#include "runtime/crypto/KaCrypto.h"

namespace {
Bytes Hmac(uint32_t id, const Bytes& key, const Bytes& data) {
    // The buffer holds the largest digest plus slack, and length starts at its full size, so a
    // valid call is never refused for lack of room.
    uint8_t out[KA_HASH_MAX_DIGEST + 8];
    uint32_t length = sizeof(out);
    // An empty key is passed as a null pointer with length zero, which the zero-length key in the
    // OpenSSL comparison relies on.
    EXPECT_EQ(KaAlgHmac(id, key.empty() ? nullptr : key.data(), uint32_t(key.size()), data.data(),
                        uint32_t(data.size()), out, &length),
              KA_OK);
    return Bytes(out, out + length);
}
}  // namespace

TEST(Hmac, Rfc4231Vectors) {
    const std::string jefe = "Jefe", what = "what do ya want for nothing?";
    const Bytes key(jefe.begin(), jefe.end()), data(what.begin(), what.end());
    EXPECT_EQ(ToHex(Hmac(KA_HASH_SHA256, key, data)),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(
        ToHex(Hmac(KA_HASH_SHA512, key, data)),
        "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f"
        "65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737");
    // Test case 6: a 131-byte key, hashed first.
    const std::string big = "Test Using Larger Than Block-Size Key - Hash Key First";
    // 131 bytes is more than the 64-byte SHA-256 block, so this vector exercises the path where
    // the key is hashed before use.
    EXPECT_EQ(ToHex(Hmac(KA_HASH_SHA256, Bytes(131, 0xaa), Bytes(big.begin(), big.end()))),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(Hmac, MatchesOpenSslForEveryHashKeyAndMessage) {
    LoadOpenSslProviders();
    // A fixed seed gives the same keys and messages on every run, so a mismatch can be reproduced.
    TestRandom rnd(10);
    // Key lengths below, at and above every block size (64, 72, 104, 128, 136, 144).
    const size_t keyLengths[] = {0, 1, 20, 63, 64, 65, 72, 100, 104, 128, 129, 136, 144, 145, 300};
    for (const RefHash& h : kRefHashes) {
        for (size_t keyLength : keyLengths) {
            Bytes key = rnd.Take(keyLength);
            // Adding 1 keeps every message non-empty, since a zero data length is refused, as the
            // argument test shows.
            Bytes data = rnd.Take(1 + rnd.Below(500));
            EXPECT_EQ(Hmac(h.id, key, data), RefHmac(h.opensslName, key, data))
                << h.opensslName << " key " << keyLength;
        }
    }
}

TEST(Hmac, SizeQueryAndShortOutput) {
    const uint8_t data[3] = {1, 2, 3};
    uint32_t length = 0;
    // A null output pointer is a size query: the call succeeds and sets length to the digest size,
    // 32 for SHA-256.
    EXPECT_EQ(KaAlgHmac(KA_HASH_SHA256, data, 3, data, 3, nullptr, &length), KA_OK);
    EXPECT_EQ(length, 32u);
    uint8_t out[32];
    // Filling with 0xEE lets the loop below detect any byte written before the refusal.
    std::memset(out, 0xEE, sizeof(out));
    length = 20;
    // A capacity of 20 is below the 32-byte digest, so the call is refused but still reports the
    // needed 32 in length.
    EXPECT_EQ(KaAlgHmac(KA_HASH_SHA256, data, 3, data, 3, out, &length), KA_E_INVALID_PARAM);
    EXPECT_EQ(length, 32u);
    for (uint8_t b : out) EXPECT_EQ(b, 0xEE) << "wrote into a short buffer";
}

TEST(Hmac, KeysLongerThanTheBlockAreHashedFirst) {
    TestRandom rnd(11);
    Bytes data = rnd.Take(50);
    Bytes key100 = rnd.Take(100);
    uint8_t hashedKey[32];
    // KaAlgHash returns the digest length. A 100-byte key exceeds the 64-byte block, so HMAC with
    // that key must equal HMAC with its 32-byte hash.
    ASSERT_EQ(KaAlgHash(KA_HASH_SHA256, key100.data(), key100.size(), hashedKey), 32u);
    EXPECT_EQ(Hmac(KA_HASH_SHA256, key100, data),
              Hmac(KA_HASH_SHA256, Bytes(hashedKey, hashedKey + 32), data));
    // A key of exactly one block is used as it is (hashing it would differ).
    Bytes key64 = rnd.Take(64);
    ASSERT_EQ(KaAlgHash(KA_HASH_SHA256, key64.data(), key64.size(), hashedKey), 32u);
    // At exactly 64 bytes the key is not reduced, so HMAC with it must differ from HMAC with its
    // digest.
    EXPECT_NE(Hmac(KA_HASH_SHA256, key64, data),
              Hmac(KA_HASH_SHA256, Bytes(hashedKey, hashedKey + 32), data));
}

TEST(Hmac, RefusesBadArgumentsAndIdsWithoutComputation) {
    const uint8_t data[3] = {1, 2, 3};
    uint8_t out[64];
    uint32_t length = sizeof(out);
    // Each call has one bad argument: null data, zero data length, a null length pointer, or an
    // unknown id.
    EXPECT_EQ(KaAlgHmac(KA_HASH_SHA256, data, 3, nullptr, 3, out, &length), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaAlgHmac(KA_HASH_SHA256, data, 3, data, 0, out, &length), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaAlgHmac(KA_HASH_SHA256, data, 3, data, 3, out, nullptr), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaAlgHmac(0x99, data, 3, data, 3, out, &length), KA_E_INVALID_PARAM);
    // The reserved and none ids are refused both for a real computation and for a size query, so
    // no digest length is ever reported for them.
    for (uint32_t id : {uint32_t(KA_HASH_RESERVED), uint32_t(KA_HASH_NONE)}) {
        length = sizeof(out);
        EXPECT_EQ(KaAlgHmac(id, data, 3, data, 3, out, &length), KA_E_INVALID_PARAM);
        length = 0;
        EXPECT_EQ(KaAlgHmac(id, data, 3, data, 3, nullptr, &length), KA_E_INVALID_PARAM);
    }
}
