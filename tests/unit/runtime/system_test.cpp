/*
 * Checks the runtime's system helpers against what the test process itself can show. These are the
 * version note that KA_DEFINE_FILE_VERSION puts in this binary, the path and directory of the
 * running module, the table from version numbers to an OS type code, the errno mapping, a
 * per-thread last-error value, and the process, thread and user identity calls.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "runtime/KaSystem.h"
#include "runtime/KaWinError.h"

KA_DEFINE_FILE_VERSION(6, 4, 0, 11);

TEST(KaGetFileVersion, ReadsTheVersionNote) {
    char path[4096];
    ASSERT_EQ(KaGetModulePath(path, sizeof(path)), KA_OK);
    uint32_t len = 0;
    ASSERT_EQ(KaGetFileVersion(path, nullptr, &len), KA_OK);
    EXPECT_EQ(len, 9u);
    char out[32];
    len = sizeof(out);
    ASSERT_EQ(KaGetFileVersion(path, out, &len), KA_OK);
    EXPECT_STREQ(out, "6.4.0.11");
    len = sizeof(out);
    // /bin/sh exists but carries no version note, which gives KA_E_INVALID_PARAM instead of a
    // not-found error.
    EXPECT_EQ(KaGetFileVersion("/bin/sh", out, &len), KA_E_INVALID_PARAM) << "no version note";
    EXPECT_EQ(KaGetFileVersion("/nonexistent/x", out, &len), KA_ERROR_FILE_NOT_FOUND);
}

// The directory ends in '/' and is a prefix of the module path. With a 5-byte buffer the call
// returns KA_E_BUFFER_TOO_SMALL but still leaves the first 4 characters and a terminator.
TEST(KaGetModuleDir, KeepsSeparatorAndCuts) {
    char dir[4096];
    ASSERT_EQ(KaGetModuleDir(dir, sizeof(dir)), KA_OK);
    size_t len = std::strlen(dir);
    ASSERT_GT(len, 1u);
    EXPECT_EQ(dir[len - 1], '/');
    char path[4096];
    ASSERT_EQ(KaGetModulePath(path, sizeof(path)), KA_OK);
    EXPECT_EQ(std::string(path).rfind(dir, 0), 0u);
    char small[5];
    EXPECT_EQ(KaGetModuleDir(small, sizeof(small)), KA_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(std::string(small), std::string(dir, 4));
}

TEST(KaOsTypeFromVersion, FollowsTheTable) {
    struct Case {
        uint32_t major, minor, build, platform;
        bool workstation;
        uint32_t code;
    } cases[] = {
        {4, 0, 0, 2, true, 0x104},        {4, 0, 0, 1, true, 0x95},
        {4, 10, 0, 1, true, 0x98},        {5, 2, 0, 2, true, 0x121},
        {5, 2, 0, 2, false, 0x123},       {6, 0, 0, 2, true, 0x225},
        {6, 1, 0, 2, false, 0x230},       {6, 3, 0, 2, true, 0x603},
        {10, 0, 19045, 2, true, 0x1000},  {10, 0, 22000, 2, true, 0x1100},
        {10, 0, 14393, 2, false, 0x1002}, {10, 0, 17763, 2, false, 0x1004},
        {10, 0, 20348, 2, false, 0x1001}, {7, 0, 0, 2, true, 0xFFFFFFFF},
    };
    // Build numbers separate entries that share 10.0, the workstation flag separates others, and a
    // version missing from the table, such as 7.0, gives 0xFFFFFFFF.
    for (const Case& c : cases)
        EXPECT_EQ(KaOsTypeFromVersion(c.major, c.minor, c.build, c.platform, c.workstation), c.code)
            << c.major << "." << c.minor << "." << c.build;
}

TEST(KaErrnoToWin32, MapsWhatCallersTestFor) {
    struct Case {
        int err;
        uint32_t code;
    } cases[] = {
        {0, 0},         {ENOENT, 2},   {EACCES, 5},
        {EPERM, 5},     {EBADF, 6},    {ENOSPC, 112},
        {ENOBUFS, 122}, {EEXIST, 183}, {ENOTRECOVERABLE, 288},
        {ENODEV, 1167}, {ENXIO, 1167}, {ETIMEDOUT, 1460},
        {EIO, 31},      {12345, 31},
    };
    // An errno with no entry of its own, such as the unknown 12345, gets the same code as EIO, 31.
    for (const Case& c : cases) EXPECT_EQ(KaErrnoToWin32(c.err), c.code) << c.err;
}

// A value set on the main thread is not seen by a new thread, which reads 0, and is unchanged
// after that thread ends.
TEST(KaLastError, IsPerThread) {
    KaSetLastError(77);
    uint32_t other = 1;
    std::thread([&] { other = KaGetLastError(); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(KaGetLastError(), 77u);
}

TEST(KaSystemIds, AreThoseOfTheProcess) {
    EXPECT_EQ(KaGetCurrentProcessId(), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(KaGetCurrentThreadId(), static_cast<uint32_t>(gettid()));
    char user[20];
    KaGetUserName(user, sizeof(user));
    EXPECT_GT(std::strlen(user), 0u);
}
