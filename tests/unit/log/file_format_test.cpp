// The file log's building blocks: checksum, frame lengths, compressor,
// cipher, key derivation and header checks.
#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>
#include <vector>

#include "runtime/log/KaFileLogFormat.h"
#include "runtime/log/KaLogCipher.h"

// LogChecksum starts from zero and, for each byte, rotates the running value right by thirteen
// bits and then adds the byte, so a zero length returns zero.
TEST(FileLogFormat, ChecksumRotatesRightThirteenBitsPerByte) {
    const uint8_t one[] = {1};
    const uint8_t two[] = {1, 2};
    const uint8_t three[] = {0xFF, 0x00, 0x80};
    EXPECT_EQ(LogChecksum(one, 0), 0u);
    EXPECT_EQ(LogChecksum(one, 1), 1u);
    // For {1, 2}: 1 rotated right by thirteen is 0x00080000, and adding 2 gives 0x00080002.
    EXPECT_EQ(LogChecksum(two, 2), 0x00080002u);
    // 0xFF -> ror13 = 0x07F80000 -> +0 -> ror13 = 0x00003FC0 -> +0x80
    EXPECT_EQ(LogChecksum(three, 3), 0x00004040u);
}

TEST(FileLogFormat, FrameLengthsAreRotatedBigEndianCopies) {
    // The buffer is the payload length plus eight bytes. As the check one byte shorter shows, a
    // frame declaring 0x1234 bytes is only accepted when that many bytes are available.
    uint8_t frame[0x1234 + 8] = {KA_FILE_LOG_MARKER, 0x55};
    LogFrameSetLength(frame, 0x1234);
    // The length is stored twice in bytes 2 to 5. These exact bytes pin down the stored encoding,
    // so any change to it fails here.
    EXPECT_EQ(frame[2], 0xA0);
    EXPECT_EQ(frame[3], 0x91);
    EXPECT_EQ(frame[4], 0x8D);
    EXPECT_EQ(frame[5], 0x04);
    uint16_t length = 0;
    EXPECT_TRUE(LogFrameLength(frame, sizeof(frame), &length));
    EXPECT_EQ(length, 0x1234);
    EXPECT_FALSE(LogFrameLength(frame, sizeof(frame) - 1, &length));  // runs past the data
    // Flipping one bit in the second copy makes the two copies disagree. Flipping it back restores
    // a valid frame, so the marker check that follows tests only the marker.
    frame[4] ^= 1;
    EXPECT_FALSE(LogFrameLength(frame, sizeof(frame), &length));  // fields disagree
    frame[4] ^= 1;
    frame[0] = 0xDB;
    EXPECT_FALSE(LogFrameLength(frame, sizeof(frame), &length));  // no marker
}

TEST(FileLogFormat, CompressorFollowsTheSizeQueryConvention) {
    LogCompressorState* state = nullptr;
    ASSERT_EQ(LogCompressorCreate(&state), KA_OK);
    EXPECT_EQ(LogCompressorCreate(nullptr), KA_E_INVALID_PARAM);
    KaLogRecord record{};
    std::strcpy(record.szText, "compress me compress me compress me");
    std::vector<uint8_t> out(8192);
    uint32_t length = 0;
    // With a null output the call only reports the size it needs, which is LZ4's worst-case bound
    // for this input, and returns KA_OK.
    EXPECT_EQ(LogCompress(state, 8, &record, sizeof(record), nullptr, &length), KA_OK);
    EXPECT_EQ(length, static_cast<uint32_t>(LZ4_compressBound(sizeof(record))));
    // 100 bytes is below that bound, so the call refuses and writes the needed size back into
    // length, letting the caller grow its buffer and retry.
    length = 100;
    EXPECT_EQ(LogCompress(state, 8, &record, sizeof(record), out.data(), &length),
              KA_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, static_cast<uint32_t>(LZ4_compressBound(sizeof(record))));
    // Each row breaks one argument: no state, no input, an empty input, an input length too large,
    // an output that is the input itself, or no length slot.
    struct Case {
        LogCompressorState* s;
        const void* in;
        uint32_t len;
        void* out;
        uint32_t* outLen;
    } bad[] = {
        {nullptr, &record, sizeof(record), out.data(), &length},
        {state, nullptr, sizeof(record), out.data(), &length},
        {state, &record, 0, out.data(), &length},
        {state, &record, 0x7E000000, out.data(), &length},
        {state, &record, sizeof(record), &record, &length},
        {state, &record, sizeof(record), out.data(), nullptr},
    };
    for (const Case& c : bad) {
        EXPECT_EQ(LogCompress(c.s, 8, c.in, c.len, c.out, c.outLen), KA_E_INVALID_PARAM);
    }
    // The length must be reset to the real buffer size, because the calls above overwrote it with
    // the bound.
    length = static_cast<uint32_t>(out.size());
    ASSERT_EQ(LogCompress(state, 8, &record, sizeof(record), out.data(), &length), KA_OK);
    KaLogRecord back{};
    // Plain LZ4 must restore exactly one record equal to the input, so the output is a bare LZ4
    // block with nothing around it.
    ASSERT_EQ(
        LZ4_decompress_safe(reinterpret_cast<const char*>(out.data()),
                            reinterpret_cast<char*>(&back), static_cast<int>(length), sizeof(back)),
        static_cast<int>(sizeof(back)));
    EXPECT_EQ(std::memcmp(&back, &record, sizeof(record)), 0);

    // A bit flipped in the state's first word makes LogCompressorFree refuse the state, so that
    // word is checked before anything is released. Restoring it lets the next free succeed.
    auto* raw = reinterpret_cast<uint32_t*>(state);
    raw[0] ^= 1;
    EXPECT_EQ(LogCompressorFree(&state), KA_E_INVALID_PARAM);
    raw[0] ^= 1;
    EXPECT_EQ(LogCompressorFree(&state), KA_OK);
    // Free clears the caller's pointer, so a second free and a null slot both return KA_OK.
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(LogCompressorFree(&state), KA_OK);
    EXPECT_EQ(LogCompressorFree(nullptr), KA_OK);
}

TEST(FileLogFormat, StreamCipherMatchesPublishedKeystream) {
    // RFC 6229, 128-bit key 0102...10, keystream bytes 0..15.
    uint8_t key[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i + 1);
    uint8_t data[16] = {};
    const uint8_t expected[16] = {0x9a, 0xc7, 0xcc, 0x9a, 0x60, 0x9d, 0x1e, 0xf7,
                                  0xb2, 0x93, 0x28, 0x99, 0xcd, 0xe4, 0x1b, 0x97};
    // The input is all zero bytes, so the output is the keystream itself and is compared directly
    // against the expected bytes.
    ASSERT_TRUE(KaLogRc4(key, data, sizeof(data)));
    EXPECT_EQ(std::memcmp(data, expected, sizeof(data)), 0);
}

TEST(FileLogFormat, KeyDeriveChecksItsArgumentsAndIsDeterministic) {
    uint8_t material[32];
    for (int i = 0; i < 32; ++i) material[i] = static_cast<uint8_t>(i * 7 + 1);
    uint8_t a[24] = {}, b[24] = {};
    // lenB starts at 30 to show that a larger size is written back as the 24 bytes actually
    // produced.
    uint32_t lenA = 24, lenB = 30;
    EXPECT_FALSE(LogKeyDerive(nullptr, 16, a, &lenA));
    // Less than 16 bytes of material, a null output, or room for fewer than 24 bytes each makes
    // the call return false.
    EXPECT_FALSE(LogKeyDerive(material, 15, a, &lenA));
    EXPECT_FALSE(LogKeyDerive(material, 16, nullptr, &lenA));
    uint32_t shortLen = 23;
    EXPECT_FALSE(LogKeyDerive(material, 16, a, &shortLen));
    ASSERT_TRUE(LogKeyDerive(material, 16, a, &lenA));
    ASSERT_TRUE(LogKeyDerive(material, 32, b, &lenB));  // only the first 16 count
    EXPECT_EQ(lenA, 24u);
    EXPECT_EQ(lenB, 24u);
    EXPECT_EQ(std::memcmp(a, b, 24), 0);
    // Byte 15 is the last byte that counts, so changing it must change the derived key.
    material[15] ^= 1;
    ASSERT_TRUE(LogKeyDerive(material, 16, b, &lenB));
    EXPECT_NE(std::memcmp(a, b, 24), 0);
}

TEST(FileLogFormat, FreshHeaderIsValidAndDamageIsDetected) {
    LogFileHeader h;
    LogBuildFreshHeader(&h);
    EXPECT_EQ(std::memcmp(h.szMagic1, "1000", 4), 0);
    EXPECT_EQ(std::memcmp(h.szMagic2, "3000", 4), 0);
    EXPECT_EQ(std::memcmp(h.szMagic3, "1234", 4), 0);
    EXPECT_EQ(h.u4OsFlag, 0u);
    EXPECT_EQ(h.u4Count, 0u);
    // Every byte of the fresh key material must be nonzero.
    for (uint8_t b : h.keyMaterial) EXPECT_NE(b, 0);
    // A fresh header with a zero byte total fits a file of 2048 bytes.
    EXPECT_TRUE(LogHeaderIsValid(h, 2048));

    struct Case {
        const char* what;
        void (*damage)(LogFileHeader*);
        uint64_t fileSize;
    } cases[] = {
        {"magic 1", [](LogFileHeader* x) { x->szMagic1[0] = 'X'; }, 2048},
        {"magic 2", [](LogFileHeader* x) { x->szMagic2[3] = 'X'; }, 2048},
        {"magic 3", [](LogFileHeader* x) { x->szMagic3[1] = 'X'; }, 2048},
        {"checksum", [](LogFileHeader* x) { x->u4Checksum ^= 1; }, 2048},
        {"count", [](LogFileHeader* x) { x->u4Count += 1; }, 2048},
        {"byte total past the end",
         [](LogFileHeader* x) {
             x->u4TotalBytes = 100;
             // The checksum is recomputed so that only the size rule can reject this header.
             x->u4Checksum = LogHeaderChecksum(*x);
         },
         2147},
    };
    for (const Case& c : cases) {
        LogFileHeader d = h;
        c.damage(&d);
        EXPECT_FALSE(LogHeaderIsValid(d, c.fileSize)) << c.what;
    }
    // A byte total of 100 needs a file of at least 2048 + 100 = 2148 bytes. The damaged case used
    // 2147 and was rejected; 2148 passes.
    h.u4TotalBytes = 100;
    h.u4Checksum = LogHeaderChecksum(h);
    EXPECT_TRUE(LogHeaderIsValid(h, 2148));
}
