// SHA256_Transform gives OpenSSL's raw chaining value for the state tests.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>

#include "crypto_test_util.h"
#include "runtime/crypto/KaCrypto.h"

namespace {
// Runs the one-shot KaAlgHash into a buffer with 16 spare bytes prefilled with 0xEE. It checks
// that the returned length equals the digest size HashSizesOf reports and that nothing past it was
// written, then returns the digest trimmed to that size.
Bytes Digest(uint32_t id, const Bytes& data) {
    Bytes out(KA_HASH_MAX_DIGEST + 16, 0xEE);
    uint32_t n = KaAlgHash(id, data.data(), data.size(), out.data());
    uint32_t size = 0;
    EXPECT_EQ(HashSizesOf(id, nullptr, nullptr, &size), KA_OK);
    EXPECT_EQ(n, size);
    for (size_t i = n; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "wrote past the digest";
    out.resize(n);
    return out;
}

// Create, update in pieces split at the given points, final.
Bytes DigestInPieces(uint32_t id, const Bytes& data, std::vector<size_t> cuts) {
    KaHashContext* ctx = nullptr;
    EXPECT_EQ(HashCreate(&ctx, nullptr, id), KA_OK);
    size_t at = 0;
    // Appending the total length makes the last piece run to the end. Cuts must be ascending; a
    // cut at or before the current position is skipped, so empty pieces and duplicate cuts send no
    // update.
    cuts.push_back(data.size());
    for (size_t cut : cuts) {
        if (cut > at) {
            EXPECT_EQ(HashUpdate(ctx, data.data() + at, cut - at), KA_OK);
            at = cut;
        }
    }
    // The output size is read from the context, so the helper works for any id.
    uint32_t size = 0;
    EXPECT_EQ(HashGetSizes(ctx, nullptr, nullptr, &size), KA_OK);
    Bytes out(size);
    EXPECT_EQ(HashFinal(ctx, out.data()), KA_OK);
    EXPECT_EQ(HashFree(ctx), KA_OK);
    return out;
}
}  // namespace

TEST(Hash, KnownAnswers) {
    const Bytes abc = {'a', 'b', 'c'};
    std::string abcd16;
    // Sixteen copies of "abcd", 64 bytes in all.
    for (int i = 0; i < 16; ++i) abcd16 += "abcd";
    const Bytes longSm3(abcd16.begin(), abcd16.end());
    // A 56-character message (448 bits), used for SHA-1 and SHA-256.
    const std::string q448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const Bytes two(q448.begin(), q448.end());
    struct Case {
        uint32_t id;
        Bytes data;
        const char* digest;
    } cases[] = {
        {KA_HASH_MD5, abc, "900150983cd24fb0d6963f7d28e17f72"},
        {KA_HASH_SHA1, abc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {KA_HASH_SHA1, two, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {KA_HASH_SHA256, abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {KA_HASH_SHA256, two, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {KA_HASH_SHA384, abc,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
         "34c825a7"},
        {KA_HASH_SHA512, abc,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
         "a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {KA_HASH_SM3, abc, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
        {KA_HASH_SM3, longSm3, "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
        {KA_HASH_RIPEMD160, abc, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {KA_HASH_SHA3_224, abc, "e642824c3f8cf24ad09234ee7d3c766fc9a3a5168d0c94ad73b46fdf"},
        {KA_HASH_SHA3_256, abc, "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
        {KA_HASH_SHA3_384, abc,
         "ec01498288516fc926459f58e2c6ad8df9b473cb0fc08c2596da7cf0e49be4b298d88cea927ac7f539f1edf2"
         "28376d25"},
        {KA_HASH_SHA3_512, abc,
         "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec576"
         "47e3934057340b4cf408d5a56592f8274eec53f0"},
        // Keccak as first submitted (padding byte 0x01), which OpenSSL 3.0 lacks.
        {KA_HASH_KECCAK_256, abc,
         "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
        {KA_HASH_KECCAK_512, abc,
         "18587dc2ea106b9a1563e32b3312421ca164c7f1f07bc922a9c83d77cea3a1e5d0c69910739025372dc14ac9"
         "642629379540c17e2a65b19d77aa511a9d00bb96"},
    };
    // On a mismatch the id is printed in hex to identify the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(ToHex(Digest(c.id, c.data)), c.digest) << std::hex << c.id;
}

TEST(Hash, EmptyMessageThroughContextMatchesPublishedDigests) {
    struct Case {
        uint32_t id;
        const char* digest;
    } cases[] = {
        {KA_HASH_MD5, "d41d8cd98f00b204e9800998ecf8427e"},
        {KA_HASH_SHA256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {KA_HASH_KECCAK_224, "f71837502ba8e10837bdd8d365adb85591895602fc552b48b7390abd"},
        {KA_HASH_KECCAK_256, "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
        {KA_HASH_KECCAK_384,
         "2c23146a63a29acf99e73b88f8c24eaa7dc60aa771780ccc006afbfa8fe2479b2dd2b21362337441ac12b515"
         "911957ff"},
        {KA_HASH_KECCAK_512,
         "0eab42de4c3ceb9235fc91acffe746b29c29a8c366b7c60e4e67c466f36a4304c00fa9caf9d87976ba469bcb"
         "e06713b435f091ef2769fb160cdab33d3670680e"},
    };
    // Empty data with no cuts means no update call is made, so these digests come from create and
    // final alone.
    for (const Case& c : cases) EXPECT_EQ(ToHex(DigestInPieces(c.id, {}, {})), c.digest);
    // The one-shot call gives no digest of empty input.
    uint8_t out[64];
    // The out array serves as a non-null input pointer here, since the length is zero.
    EXPECT_EQ(HashOnce(KA_HASH_SHA256, out, 0, out), 0u);
}

TEST(Hash, MatchesOpenSslOnRandomMessagesAndSplits) {
    // Loads the providers so that every name in kRefHashes can be fetched.
    LoadOpenSslProviders();
    TestRandom rnd(1);
    // Lengths around every block size edge, and a few long ones.
    std::vector<size_t> lengths = {1,   55,  56,  63,  64,  65,  71,  72,  103, 104,  111,
                                   112, 127, 128, 129, 135, 136, 143, 144, 145, 1000, 4099};
    // Adds eight random lengths from 1 to 3000. The fixed seed keeps them the same on every run.
    for (int i = 0; i < 8; ++i) lengths.push_back(1 + rnd.Below(3000));
    for (const RefHash& h : kRefHashes) {
        for (size_t length : lengths) {
            Bytes data = rnd.Take(length);
            Bytes expected = RefDigest(h.opensslName, data);
            ASSERT_EQ(Digest(h.id, data), expected) << h.opensslName << " length " << length;
            // Picks two ascending cuts in [0, length]. For length 10 and a first cut of 4, the
            // second falls in 4..10, so either outer piece or the middle one may be empty.
            std::vector<size_t> cuts = {rnd.Below(length + 1)};
            cuts.push_back(cuts[0] + rnd.Below(length - cuts[0] + 1));
            EXPECT_EQ(DigestInPieces(h.id, data, cuts), expected)
                << h.opensslName << " split " << cuts[0] << "/" << cuts[1];
        }
    }
}

TEST(Hash, KeccakDiffersFromSha3OnlyByThePaddingByte) {
    // Lane 0 of the final block holds the padding byte: with one data byte
    // 'a', Keccak absorbs 61 01 .. 80, SHA-3 61 06 .. 80. Continuing the
    // SHA-3 sponge from a state with 0x07 XORed into byte 1 must give the
    // Keccak digest of the same data.
    const uint8_t a = 'a';
    uint8_t sha3[64], keccak[64];
    ASSERT_EQ(HashOnce(KA_HASH_SHA3_224, &a, 1, sha3), 28u);
    ASSERT_EQ(HashOnce(KA_HASH_KECCAK_224, &a, 1, keccak), 28u);
    EXPECT_NE(std::memcmp(sha3, keccak, 28), 0);
    // 200 bytes is the whole Keccak state that the SHA3 ids load. All other bytes are zero, as in
    // the empty starting sponge.
    uint8_t start[200] = {};
    start[1] = 0x06 ^ 0x01;
    KaHashContext* ctx = nullptr;
    ASSERT_EQ(HashCreate(&ctx, start, KA_HASH_SHA3_224), KA_OK);
    uint8_t viaSha3[28];
    ASSERT_EQ(HashUpdate(ctx, &a, 1), KA_OK);
    ASSERT_EQ(HashFinal(ctx, viaSha3), KA_OK);
    HashFree(ctx);
    EXPECT_EQ(ToHex(viaSha3, 28), ToHex(keccak, 28));
}

TEST(Hash, LoadedStateContinuesWithLengthCountedFromLoad) {
    TestRandom rnd(2);
    Bytes data = rnd.Take(67);
    // OpenSSL's own chaining value after the first block, as the starting
    // state (eight big-endian words).
    SHA256_CTX ref;
    SHA256_Init(&ref);
    SHA256_Update(&ref, data.data(), 64);
    uint8_t state[32];
    // Packs the eight chaining words big-endian, so a word 0x01020304 becomes the bytes 01 02 03
    // 04.
    for (int i = 0; i < 8; ++i) {
        state[4 * i] = uint8_t(ref.h[i] >> 24);
        state[4 * i + 1] = uint8_t(ref.h[i] >> 16);
        state[4 * i + 2] = uint8_t(ref.h[i] >> 8);
        state[4 * i + 3] = uint8_t(ref.h[i]);
    }
    KaHashContext* ctx = nullptr;
    ASSERT_EQ(HashCreate(&ctx, state, KA_HASH_SHA256), KA_OK);
    ASSERT_EQ(HashUpdate(ctx, data.data() + 64, 3), KA_OK);
    uint8_t loaded[32];
    ASSERT_EQ(HashFinal(ctx, loaded), KA_OK);
    HashFree(ctx);
    // The result differs from the digest of all 67 bytes because the loaded context counts length
    // from the load. It therefore pads as for a 3-byte message, not a 67-byte one.
    EXPECT_NE(ToHex(loaded, 32), ToHex(RefDigest("SHA256", data)));

    // The same continuation by hand: compress the last 3 bytes padded for a
    // 3-byte message on OpenSSL's chaining value.
    uint8_t block[64] = {};
    std::memcpy(block, data.data() + 64, 3);
    block[3] = 0x80;
    block[63] = 24;  // 3 bytes = 24 bits
    // SHA256_Transform compresses one block into ref's state with no padding or length handling of
    // its own, giving the value the library should reach.
    SHA256_Transform(&ref, block);
    uint8_t expected[32];
    // Uses the same big-endian packing as above, with the shift written per byte.
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) expected[4 * i + k] = uint8_t(ref.h[i] >> (24 - 8 * k));
    EXPECT_EQ(ToHex(loaded, 32), ToHex(expected, 32));
}

TEST(Hash, LoadedStateLayoutsPerAlgorithm) {
    // Loading the standard initial values in the byte layout KaHash.h lists and
    // hashing must equal the ordinary digest of the same data.
    const Bytes abc = {'a', 'b', 'c'};
    // 400 hex zeros decode to the 200-byte all-zero Keccak state for SHA3-256.
    const std::string zeroLanes(400, '0');
    struct Case {
        uint32_t id;
        const char* initial;
    } cases[] = {
        {KA_HASH_MD5, "0123456789abcdeffedcba9876543210"},
        {KA_HASH_SHA1, "67452301efcdab8998badcfe10325476c3d2e1f0"},
        {KA_HASH_RIPEMD160, "0123456789abcdeffedcba9876543210f0e1d2c3"},
        {KA_HASH_SM3, "7380166f4914b2b9172442d7da8a0600a96f30bc163138aae38dee4db0fb0e4e"},
        {KA_HASH_SHA384,
         "cbbb9d5dc1059ed8629a292a367cd5079159015a3070dd17152fecd8f70e593967332667ffc00b318eb44a87"
         "68581511db0c2e0d64f98fa747b5481dbefa4fa4"},
        {KA_HASH_SHA3_256, zeroLanes.c_str()},
    };
    for (const Case& c : cases) {
        Bytes initial = FromHex(c.initial);
        KaHashContext* ctx = nullptr;
        ASSERT_EQ(HashCreate(&ctx, initial.data(), c.id), KA_OK);
        ASSERT_EQ(HashUpdate(ctx, abc.data(), abc.size()), KA_OK);
        Bytes out(KA_HASH_MAX_DIGEST);
        ASSERT_EQ(HashFinal(ctx, out.data()), KA_OK);
        HashFree(ctx);
        // Trims to the real digest length, since out was sized for the largest digest.
        out.resize(Digest(c.id, abc).size());
        EXPECT_EQ(out, Digest(c.id, abc)) << std::hex << c.id;
    }
}

TEST(Hash, SizesTable) {
    struct Case {
        // Block, state and digest sizes in bytes per id, as both the context query and the id-only
        // query report them.
        uint32_t id, block, state, digest;
    } cases[] = {
        {KA_HASH_MD5, 64, 16, 16},         {KA_HASH_SHA384, 128, 64, 48},
        {KA_HASH_RESERVED, 64, 36, 36},    {KA_HASH_SHA3_384, 104, 200, 48},
        {KA_HASH_KECCAK_512, 72, 200, 64}, {KA_HASH_NONE, 64, 0, 0},
    };
    for (const Case& c : cases) {
        KaHashContext* ctx = nullptr;
        ASSERT_EQ(KaAlgHashCreate(&ctx, nullptr, c.id), KA_OK);
        uint32_t block = 0, state = 0, digest = 0;
        EXPECT_EQ(KaAlgHashGetSizes(ctx, &block, &state, &digest), KA_OK);
        EXPECT_EQ(block, c.block);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(digest, c.digest);
        KaAlgHashFree(ctx);
        // Asks for the block size alone; null outputs are allowed.
        EXPECT_EQ(KaAlgGetHashSizes(c.id, &block, nullptr, nullptr), KA_OK);
    }
    // A 48-byte digest gives a 104-byte rate, since 200 - 2 * 48 = 104, which matches SHA3-384's
    // block size above.
    EXPECT_EQ(KeccakRate(48), 104u);
    // An unknown id is refused even when no size is requested.
    EXPECT_EQ(KaAlgGetHashSizes(0x80000011, nullptr, nullptr, nullptr), KA_E_INVALID_PARAM);
}

TEST(Hash, BadArgumentsAndIdsWithoutComputation) {
    uint8_t data[4] = {1, 2, 3, 4}, out[64];
    KaHashContext* ctx = nullptr;
    EXPECT_EQ(HashCreate(nullptr, nullptr, KA_HASH_SHA256), KA_E_INVALID_PARAM);
    EXPECT_EQ(HashCreate(&ctx, nullptr, 0x12345678), KA_E_INVALID_PARAM);
    EXPECT_EQ(ctx, nullptr);
    // KA_HASH_RESERVED refuses a starting state, though the loop below shows it can be created
    // without one.
    EXPECT_EQ(HashCreate(&ctx, data, KA_HASH_RESERVED), KA_E_INVALID_PARAM);
    EXPECT_EQ(HashUpdate(nullptr, data, 4), KA_E_INVALID_PARAM);
    EXPECT_EQ(HashFinal(nullptr, out), KA_E_INVALID_PARAM);
    EXPECT_EQ(HashFree(nullptr), KA_E_INVALID_PARAM);
    EXPECT_EQ(HashGetSizes(nullptr, nullptr, nullptr, nullptr), KA_E_INVALID_PARAM);

    // Both ids create contexts but refuse update and final, and the one-shot call returns 0 for
    // them.
    for (uint32_t id : {uint32_t(KA_HASH_RESERVED), uint32_t(KA_HASH_NONE)}) {
        ASSERT_EQ(HashCreate(&ctx, nullptr, id), KA_OK);
        EXPECT_EQ(HashUpdate(ctx, data, 4), KA_E_INVALID_PARAM);
        EXPECT_EQ(HashFinal(ctx, out), KA_E_INVALID_PARAM);
        HashFree(ctx);
        EXPECT_EQ(HashOnce(id, data, 4, out), 0u);
    }
    // The no-hash id ignores a starting state.
    ASSERT_EQ(HashCreate(&ctx, data, KA_HASH_NONE), KA_OK);
    HashFree(ctx);

    ASSERT_EQ(HashCreate(&ctx, nullptr, KA_HASH_SHA1), KA_OK);
    // A null data pointer is refused with a nonzero length, while a zero length with data is
    // accepted.
    EXPECT_EQ(HashUpdate(ctx, nullptr, 4), KA_E_INVALID_PARAM);
    EXPECT_EQ(HashUpdate(ctx, data, 0), KA_OK);
    EXPECT_EQ(HashFinal(ctx, nullptr), KA_E_INVALID_PARAM);
    HashFree(ctx);

    EXPECT_EQ(HashOnce(KA_HASH_SHA256, nullptr, 4, out), 0u);
    EXPECT_EQ(HashOnce(KA_HASH_SHA256, data, 4, nullptr), 0u);
    // 0x1 is an id the one-shot call does not compute, so it returns 0.
    EXPECT_EQ(KaAlgHash(0x1, data, 4, out), 0u);
}

TEST(Hash, TwoPartsIsTheDigestOfTheConcatenation) {
    TestRandom rnd(3);
    Bytes a = rnd.Take(100), b = rnd.Take(37);
    Bytes ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    uint8_t out[32];
    // Hashing a and b as two parts must equal hashing their concatenation, without the caller
    // joining them.
    ASSERT_EQ(KaAlgHashTwoParts(KA_HASH_SHA256, a.data(), a.size(), b.data(), b.size(), out),
              KA_OK);
    EXPECT_EQ(ToHex(out, 32), ToHex(Digest(KA_HASH_SHA256, ab)));
    // The no-hash id is refused here with KA_E_INVALID_PARAM.
    EXPECT_EQ(KaAlgHashTwoParts(KA_HASH_NONE, a.data(), a.size(), b.data(), b.size(), out),
              KA_E_INVALID_PARAM);
}
