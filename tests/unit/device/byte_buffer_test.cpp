/*
 * Tests ByteBuffer's chained appends, copies, comparisons, pattern search and bounded big-endian
 * patching, and checks that RpEntry returns the rp id, hash and count it was given.
 */
#include <gtest/gtest.h>

#include "device/ByteBuffer.h"
#include "device/RpEntry.h"

namespace {

TEST(ByteBuffer, AppendsCopiesAndCompares) {
    ByteBuffer b;
    EXPECT_EQ(b.Size(), 0u);
    // A new buffer has no storage, so Data() is null rather than a pointer to an empty block.
    EXPECT_EQ(b.Data(), nullptr);
    const uint8_t abc[] = {1, 2, 3};
    b.AppendByte(0xA0).Append(abc, 3);
    ByteBuffer copy(b);
    // Appending the buffer to itself must read its four bytes before they grow, giving 4 + 4 = 8.
    copy.AppendBuffer(copy);  // appending itself doubles it
    EXPECT_EQ(copy.Size(), 8u);
    const uint8_t expected[] = {0xA0, 1, 2, 3, 0xA0, 1, 2, 3};
    EXPECT_TRUE(copy.Equals(expected, 8));
    EXPECT_FALSE(copy.Equals(expected, 7));
    // b still holds only its own four bytes, so the copy does not share storage with it.
    EXPECT_TRUE(b.Equals(expected, 4));
    b = copy;
    EXPECT_TRUE(b.Equals(expected, 8));
    b.Clear();
    EXPECT_EQ(b.Size(), 0u);
    // An empty buffer equals an empty input even when that input is null.
    EXPECT_TRUE(b.Equals(nullptr, 0));
}

TEST(ByteBuffer, FindsPatterns) {
    ByteBuffer b;
    const uint8_t data[] = {9, 1, 2, 1, 2, 3};
    b.Append(data, sizeof(data));
    const uint8_t pattern[] = {1, 2, 3};
    uint32_t pos = 99;
    // At index 1 the bytes are 1, 2, 1, so the first full match is at index 3. Find returns a
    // pointer to it and writes the index.
    EXPECT_EQ(b.Find(pattern, 3, &pos), b.Data() + 3);
    EXPECT_EQ(pos, 3u);
    // An empty pattern finds nothing, so it gives null.
    EXPECT_EQ(b.Find(pattern, 0, &pos), nullptr);
    const uint8_t longer[7] = {};
    // A pattern of 7 bytes cannot fit in 6, and the index pointer may be null.
    EXPECT_EQ(b.Find(longer, 7, nullptr), nullptr);
    const uint8_t absent[] = {3, 9};
    EXPECT_EQ(b.Find(absent, 2, nullptr), nullptr);
}

TEST(ByteBuffer, PatchesLengthsOnlyInside) {
    ByteBuffer b;
    const uint8_t frame[] = {0x80, 0x10, 0, 0, 0};
    b.Append(frame, sizeof(frame));
    b.PutU16BE(3, 0x1234);
    EXPECT_EQ(b.Data()[3], 0x12);
    EXPECT_EQ(b.Data()[4], 0x34);
    // Offset 4 plus 2 bytes would end at 6, past the size of 5.
    b.PutU16BE(4, 0xFFFF);  // would write past the end: ignored
    EXPECT_EQ(b.Data()[4], 0x34);
    ByteBuffer empty;
    empty.PutU16BE(0, 1);
    EXPECT_EQ(empty.Size(), 0u);
}

TEST(RpEntry, KeepsItsParts) {
    RpEntry rp;
    const uint8_t id[] = {'a', '.', 'b'};
    const uint8_t hash[32] = {7};
    rp.AppendRpId(id, 3);
    rp.AppendRpIdHash(hash, 32);
    rp.SetTotalRps(4);
    EXPECT_TRUE(rp.GetRpId().Equals(id, 3));
    EXPECT_TRUE(rp.GetRpIdHash().Equals(hash, 32));
    EXPECT_EQ(rp.GetTotalRps(), 4u);
}

}  // namespace
