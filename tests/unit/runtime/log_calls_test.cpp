/*
 * Tests for the logging runtime. A capturing ILogger records every Log call, so the tests can
 * check the level, file, line and text that LogPrintf and LogHexDump hand on. SetUp installs it
 * and TearDown removes it again. The plain tests check hex conversion, the copying of source paths
 * and the FILETIME clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/KaLog.h"

namespace {

struct Captured {
    uint32_t level;
    std::string file;
    uint32_t line;
    std::string text;
};

class CapturingLogger : public ILogger {
  public:
    KaResult Configure(const void*) override { return KA_OK; }
    void Log(uint32_t level, const char* file, uint32_t line, const char* text) override {
        records.push_back({level, file, line, text});
    }
    std::vector<Captured> records;
};

class LogCalls : public ::testing::Test {
  protected:
    // KaLogInstall returns the logger that was installed before it. SetUp expects none, and
    // TearDown puts none back and expects this one, so a test never leaves its logger installed.
    void SetUp() override { ASSERT_EQ(KaLogInstall(&logger), nullptr); }
    void TearDown() override { EXPECT_EQ(KaLogInstall(nullptr), &logger); }
    CapturingLogger logger;
};

}  // namespace

// Three calls give two records: a null format logs nothing, and the 5000-character text is cut to
// 4096 characters.
TEST_F(LogCalls, PrintfFormatsAndCuts) {
    LogPrintf(LOG_LEVEL_ERROR, "dir/f.cpp", 42, "u4Result = %08X", 0xE0600007u);
    std::string longText(5000, 'x');
    LogPrintf(LOG_LEVEL_TRACE, "f.cpp", 7, "%s", longText.c_str());
    LogPrintf(LOG_LEVEL_TRACE, "f.cpp", 7, nullptr);
    ASSERT_EQ(logger.records.size(), 2u);
    EXPECT_EQ(logger.records[0].level, LOG_LEVEL_ERROR);
    EXPECT_EQ(logger.records[0].file, "dir/f.cpp");
    EXPECT_EQ(logger.records[0].line, 42u);
    EXPECT_EQ(logger.records[0].text, "u4Result = E0600007");
    EXPECT_EQ(logger.records[1].text.size(), 4096u);
}

TEST_F(LogCalls, HexDumpChunksAt2048Bytes) {
    std::vector<uint8_t> data(4097, 0xAB);
    data[4096] = 0x0F;
    LogHexDump(LOG_LEVEL_TRACE, "f.cpp", 1, data.data(), data.size());
    LogHexDump(LOG_LEVEL_TRACE, "f.cpp", 2, data.data(), 0);
    LogHexDump(LOG_LEVEL_TRACE, "f.cpp", 3, nullptr, 5);
    ASSERT_EQ(logger.records.size(), 4u);
    EXPECT_EQ(logger.records[0].text.size(), 4096u);
    EXPECT_EQ(logger.records[1].text.size(), 4096u);
    EXPECT_EQ(logger.records[2].text, "0F");
    EXPECT_EQ(logger.records[3].text, "");
    EXPECT_EQ(logger.records[3].line, 2u);
}

// The output needs 2×3+1 = 7 characters, and even zero bytes write the terminator.
TEST(BytesToHex, UpperCaseHighNibbleFirst) {
    const uint8_t data[] = {0x00, 0x9A, 0xF1};
    char out[7];
    BytesToHex(data, 3, out);
    EXPECT_STREQ(out, "009AF1");
    BytesToHex(data, 0, out);
    EXPECT_STREQ(out, "");
}

// With 128 bytes of room, a 127-character path fits whole with its NUL. For a 200-character path
// the 73 leading characters are dropped and the last 127 are kept.
TEST(KaLogCopySourcePath, KeepsTheTail) {
    char dest[128];
    std::string exact(127, 'a');
    KaLogCopySourcePath(dest, exact.c_str());
    EXPECT_EQ(std::string(dest), exact);
    std::string longPath = std::string(73, 'b') + std::string(127, 'c');
    KaLogCopySourcePath(dest, longPath.c_str());
    EXPECT_EQ(std::string(dest), std::string(127, 'c'));
}

TEST(KaFileTimeNow, CountsFrom1601) {
    // 2020-01-01 as FILETIME is 132223104000000000.
    EXPECT_GT(KaFileTimeNow(), 132223104000000000ULL);
}
