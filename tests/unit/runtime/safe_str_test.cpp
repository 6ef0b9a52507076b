/*
 * Tests for the bounded string and memory helpers. Most cases fill the destination with 'Z' or 9
 * first, so bytes the call wrote, or left alone, can be told apart. Each case checks two things:
 * the result (true or KA_OK only when everything fit) and what is left in the buffer. Null
 * pointers and zero sizes are exercised alongside the normal cases.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/KaSafeStr.h"

// The capacity counts the terminator, so "abcdef" into 4 keeps "abc", and a capacity of 1 holds
// only the NUL. dest[capacity] staying 'Z' shows nothing was written past it.
TEST(KaStrCopy, CutsAndTerminates) {
    struct Case {
        const char* src;
        size_t capacity;
        const char* expected;
        bool whole;
    } cases[] = {
        {"abcdef", 4, "abc", false},
        {"abc", 4, "abc", true},
        {"", 1, "", true},
        {"ab", 1, "", false},
    };
    for (const Case& c : cases) {
        char dest[16];
        std::memset(dest, 'Z', sizeof(dest));
        EXPECT_EQ(KaStrCopy(dest, c.capacity, c.src), c.whole) << c.src;
        EXPECT_STREQ(dest, c.expected);
        EXPECT_EQ(dest[c.capacity], 'Z') << "wrote past the capacity";
    }
    // A null destination, a zero capacity and a null source are each refused with false.
    char dest[4];
    EXPECT_FALSE(KaStrCopy(nullptr, 4, "a"));
    EXPECT_FALSE(KaStrCopy(dest, 0, "a"));
    EXPECT_FALSE(KaStrCopy(dest, 4, nullptr));
}

// "abc"+"xy" needs 6 bytes with its NUL. At 5 only "x" fits, and at 4 or 3 nothing is appended,
// but the result is false in each of these cases.
TEST(KaStrCat, AppendsWithinCapacity) {
    struct Case {
        const char* start;
        size_t capacity;
        const char* src;
        const char* expected;
        bool whole;
    } cases[] = {
        {"abc", 6, "xy", "abcxy", true},
        {"abc", 4, "xy", "abc", false},   // no room for one more character
        {"abc", 5, "xy", "abcx", false},  // appends what fits
        {"abc", 3, "xy", "abc", false},   // capacity at the current length
        {"abc", 8, "", "abc", true},
    };
    for (const Case& c : cases) {
        char dest[16];
        std::memset(dest, 'Z', sizeof(dest));
        std::memcpy(dest, c.start, std::strlen(c.start) + 1);
        EXPECT_EQ(KaStrCat(dest, c.capacity, c.src), c.whole) << c.start << "+" << c.src;
        // strnlen keeps the read inside dest even if the call left no terminator.
        EXPECT_EQ(std::string(dest, strnlen(dest, sizeof(dest))), c.expected);
    }
}

TEST(KaStrCat, UnterminatedDestinationIsNotReadPastCapacity) {
    // Exactly the capacity, no NUL inside: the bounded measure refuses it
    // instead of running off the end of the buffer (ASan would catch that).
    char* dest = new char[4]{'a', 'b', 'c', 'd'};
    EXPECT_FALSE(KaStrCat(dest, 4, "x"));
    delete[] dest;
}

// Six bytes hold five characters and a NUL. "12345" fits exactly and returns true, while
// "abcdefgh" is cut to "abcde" and returns false.
TEST(KaStrPrintf, CutOutputStaysTerminated) {
    char dest[6];
    EXPECT_TRUE(KaStrPrintf(dest, sizeof(dest), "%d", 12345));
    EXPECT_STREQ(dest, "12345");
    EXPECT_FALSE(KaStrPrintf(dest, sizeof(dest), "%s", "abcdefgh"));
    EXPECT_STREQ(dest, "abcde");
    EXPECT_FALSE(KaStrVPrintf(dest, sizeof(dest), "x", nullptr));
}

// Leading, repeated and trailing delimiters yield no empty tokens, so ",,ab,c;;d," gives ab, c and
// d. The context carries the position across calls that pass null text.
TEST(KaStrTok, SplitsAndKeepsContext) {
    char text[] = ",,ab,c;;d,";
    char* context = nullptr;
    std::vector<std::string> tokens;
    for (char* t = KaStrTok(text, ",;", &context); t != nullptr;
         t = KaStrTok(nullptr, ",;", &context))
        tokens.emplace_back(t);
    EXPECT_EQ(tokens, (std::vector<std::string>{"ab", "c", "d"}));
    EXPECT_EQ(KaStrTok(text, nullptr, &context), nullptr);
    EXPECT_EQ(KaStrTok(text, ",", nullptr), nullptr);
}

// Worked cases: 3 against 2 bytes of one buffer gives 3−2 = 1. Comparing {1,2,3} with {1,2,9}
// gives 3−9 = −6. An empty first buffer against three bytes gives −1, and two null buffers give 0.
TEST(KaMemCmp, OrdersLikeBytesThenLength) {
    const uint8_t abc[] = {1, 2, 3, 4, 5};
    const uint8_t abd[] = {1, 2, 9};
    struct Case {
        const void* a;
        size_t la;
        const void* b;
        size_t lb;
        int result;
    } cases[] = {
        // A prefix compares by the length difference, a differing byte by
        // the byte difference, an empty buffer as -1 or 1.
        {abc, 3, abc, 2, 1},  {abc, 2, abc, 5, -3},    {abc, 5, abc, 1, 4},
        {abc, 3, abd, 3, -6}, {abd, 3, abc, 5, 6},     {nullptr, 0, nullptr, 5, 0},
        {abc, 0, abd, 3, -1}, {abc, 3, nullptr, 3, 1}, {abc, 3, abc, 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KaMemCmp(c.a, c.la, c.b, c.lb), c.result) << c.la << " vs " << c.lb;
    }
}

// A zero length succeeds without touching dest. A null destination is reported as invalid. An
// oversized copy or a null source fails and leaves all 4 destination bytes zero.
TEST(KaMemCpy, RefusesAndZeroesDestination) {
    uint8_t dest[4] = {9, 9, 9, 9};
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(KaMemCpy(dest, 4, src, 0), KA_OK);
    EXPECT_EQ(dest[0], 9);
    EXPECT_EQ(KaMemCpy(nullptr, 4, src, 2), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaMemCpy(dest, 4, src, 8), KA_E_TOO_LARGE);
    EXPECT_EQ(std::vector<uint8_t>(dest, dest + 4), std::vector<uint8_t>(4, 0));
    std::memset(dest, 9, 4);
    EXPECT_EQ(KaMemCpy(dest, 4, nullptr, 2), KA_E_FAIL);
    EXPECT_EQ(std::vector<uint8_t>(dest, dest + 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(KaMemCpy(dest, 4, src, 4), KA_OK);
    EXPECT_EQ(dest[3], 4);
}

// Moving 4 bytes one place right in "abcdef" handles the overlap and gives "aabcdf". Moving 3
// bytes into room for 2 is refused.
TEST(KaMemMove, OverlapsAndRefuses) {
    char buf[] = "abcdef";
    EXPECT_TRUE(KaMemMove(buf + 1, 5, buf, 4));
    EXPECT_STREQ(buf, "aabcdf");
    EXPECT_FALSE(KaMemMove(buf, 2, buf + 1, 3));
    EXPECT_TRUE(KaMemMove(nullptr, 0, nullptr, 0));
}

// Null or zero-length calls change nothing. KaMemSet over 3 bytes leaves the fourth at 0.
TEST(KaMemSetAndZero, NullOrEmptyDoNothing) {
    KaMemSet(nullptr, 1, 10);
    KaSecureZero(nullptr, 10);
    uint8_t one = 7;
    KaMemSet(&one, 1, 0);
    KaSecureZero(&one, 0);
    EXPECT_EQ(one, 7);
    uint8_t buf[5] = {1, 2, 3, 4, 5};
    KaSecureZero(buf, sizeof(buf));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), std::vector<uint8_t>(5, 0));
    KaMemSet(buf, 0xAB, 3);
    EXPECT_EQ(buf[2], 0xAB);
    EXPECT_EQ(buf[3], 0);
}

// Each dest byte is XORed with the src byte at the same index: 0x0F^0xFF=0xF0, 0x0F^0x0F=0x00,
// 0x55^0x00=0x55.
TEST(KaXorBuffer, XorsInPlace) {
    uint8_t src[3] = {0xFF, 0x0F, 0x00};
    uint8_t dest[3] = {0x0F, 0x0F, 0x55};
    KaXorBuffer(src, dest, 3);
    EXPECT_EQ(dest[0], 0xF0);
    EXPECT_EQ(dest[1], 0x00);
    EXPECT_EQ(dest[2], 0x55);
}

// A source is copied into the new block, while a null source gives a zeroed one. KaMemFree clears
// the pointer and accepts null, and a null out-pointer is refused.
TEST(KaMemAlloc, CopiesOrZeroes) {
    void* p = nullptr;
    const char src[] = "hi";
    ASSERT_EQ(KaMemAlloc(&p, src, 3), KA_OK);
    EXPECT_STREQ(static_cast<char*>(p), "hi");
    KaMemFree(&p);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(KaMemAlloc(&p, nullptr, 4), KA_OK);
    EXPECT_EQ(static_cast<uint8_t*>(p)[3], 0);
    KaMemFree(&p);
    KaMemFree(nullptr);
    EXPECT_EQ(KaMemAlloc(nullptr, nullptr, 4), KA_E_INVALID_PARAM);
}
