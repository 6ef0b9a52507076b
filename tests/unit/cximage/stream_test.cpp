// File and memory streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cximage/CxStream.h"

// Read counts whole elements: two 2-byte elements fill buf[0..3]. The failed read then leaves the
// stream at its end, so even a 1-byte read returns 0.
TEST(CxMemoryStream, ReadsWholeElementsAndStopsAtTheEnd) {
    const uint8_t data[] = {1, 2, 3, 4, 5};
    CxMemoryStream s(data, sizeof(data));
    uint8_t buf[8] = {};
    EXPECT_EQ(s.Read(buf, 2, 2), 2u);
    EXPECT_EQ(buf[3], 4);
    EXPECT_EQ(s.Read(buf, 2, 2), 0u);  // one byte left: no whole element
    EXPECT_TRUE(s.Eof());
    EXPECT_EQ(s.GetC(), -1);
    EXPECT_EQ(s.Read(buf, 1, 1), 0u);
}

// A seek before the start clamps to 0 and succeeds. A seek past the end also succeeds but sets Eof
// and Error 1. An unknown origin such as 7 fails.
TEST(CxMemoryStream, SeekRules) {
    const uint8_t data[] = {1, 2, 3, 4};
    CxMemoryStream s(data, sizeof(data));
    EXPECT_TRUE(s.Seek(-10, SEEK_SET));
    EXPECT_EQ(s.Tell(), 0);
    EXPECT_TRUE(s.Seek(14, SEEK_SET));
    EXPECT_TRUE(s.Eof());
    EXPECT_EQ(s.Error(), 1);
    EXPECT_TRUE(s.Seek(-1, SEEK_END));
    EXPECT_EQ(s.GetC(), 4);
    EXPECT_FALSE(s.Seek(0, 7));
    EXPECT_EQ(s.Size(), 4);
}

// Without a line feed before the data ends, GetS returns nullptr. With a size of 2, only one
// character fits before the terminator, giving "y".
TEST(CxMemoryStream, GetSStopsAfterLineFeedOrFailsAtEnd) {
    const uint8_t two[] = {'a', 'b'};
    CxMemoryStream s(two, 2);
    char buf[10];
    EXPECT_EQ(s.GetS(buf, 10), nullptr);
    const uint8_t lines[] = {'x', '\n', 'y', 'z'};
    CxMemoryStream t(lines, 4);
    ASSERT_NE(t.GetS(buf, 10), nullptr);
    EXPECT_STREQ(buf, "x\n");
    ASSERT_NE(t.GetS(buf, 2), nullptr);
    EXPECT_STREQ(buf, "y");
    uint8_t v = 0;
    EXPECT_EQ(t.Scanf("%c", &v), 0);
}

// The first PutC allocates one 65536-byte block. The 70001 bytes written after it need two blocks,
// 131072.
TEST(CxMemoryStream, OwnedBlockGrowsIn64KSteps) {
    CxMemoryStream s;
    EXPECT_TRUE(s.PutC(7));
    EXPECT_EQ(s.GetCapacity(), 65536u);
    std::string big(70000, 'q');
    EXPECT_EQ(s.Write(big.data(), 1, big.size()), big.size());
    EXPECT_EQ(s.GetCapacity(), 131072u);
    EXPECT_EQ(s.Size(), 70001);
    EXPECT_TRUE(s.Seek(0, SEEK_SET));
    EXPECT_EQ(s.GetC(), 7);
    EXPECT_EQ(s.GetC(), 'q');
}

// An 8-byte write into the caller's 4-byte block is refused outright rather than cut short. After
// Close, Tell reports -1.
TEST(CxMemoryStream, CallersBlockIsNeverWrittenPastItsEnd) {
    uint8_t block[4] = {0, 0, 0, 0};
    CxMemoryStream s(block, sizeof(block));
    const uint8_t more[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(s.Write(more, 1, 8), 0u);
    EXPECT_EQ(s.Write(more, 1, 4), 4u);
    EXPECT_FALSE(s.PutC(1));
    EXPECT_TRUE(s.Close());
    EXPECT_EQ(s.Tell(), -1);
    EXPECT_TRUE(s.Eof());
}

// Writes go through stdio, and Tell 7 is "hello\n" (6 bytes) plus 'w'. Close refuses a FILE* the
// stream was handed, so the later fclose still returns 0. A default stream with no file fails
// every call and reports Size -1.
TEST(CxFileStream, MapsToStdio) {
    char name[] = "/tmp/cxstreamXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "w+b");
    {
        CxFileStream s(f);
        EXPECT_EQ(s.Write("hello\nworld", 1, 11), 11u);
        EXPECT_EQ(s.Size(), 11);
        EXPECT_TRUE(s.Seek(0, SEEK_SET));
        char buf[16];
        ASSERT_NE(s.GetS(buf, sizeof(buf)), nullptr);
        EXPECT_STREQ(buf, "hello\n");
        EXPECT_EQ(s.GetC(), 'w');
        EXPECT_EQ(s.Tell(), 7);
        EXPECT_FALSE(s.Close());  // not its file: left open
    }
    EXPECT_EQ(std::fclose(f), 0);  // still open after the stream is gone
    std::remove(name);
    CxFileStream none;
    EXPECT_EQ(none.Read(name, 1, 1), 0u);
    EXPECT_FALSE(none.Seek(0, SEEK_SET));
    EXPECT_TRUE(none.Eof());
    EXPECT_EQ(none.GetC(), -1);
    EXPECT_EQ(none.Size(), -1);
}
