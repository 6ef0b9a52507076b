/*
 * Tests the copy-out helpers, the init reference count and the spin lock word. The copy-out
 * helpers treat a null destination as a size query. They refuse a short buffer by reporting the
 * needed size without writing, and otherwise copy.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/KaCommon.h"

TEST(KaCopyOutString, SizeQueryShortAndCopy) {
    uint32_t size = 0;
    // A null size pointer is refused, and the size of "abc" counts its terminator.
    EXPECT_EQ(KaCopyOutString("abc", 3, nullptr, nullptr), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaCopyOutString("abc", 3, nullptr, &size), KA_OK);
    EXPECT_EQ(size, 4u);
    char out[8] = "zzzzzzz";
    size = 3;
    EXPECT_EQ(KaCopyOutString("abc", 3, out, &size), KA_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(out[0], 'z');
    size = 4;
    EXPECT_EQ(KaCopyOutString("abc", 3, out, &size), KA_OK);
    EXPECT_STREQ(out, "abc");
}

TEST(KaCopyOutArray, CountsElements) {
    const uint32_t src[3] = {1, 2, 3};
    uint32_t out[3] = {};
    uint32_t count = 0;
    // The count is reported in elements (3), not bytes.
    EXPECT_EQ(KaCopyOutArray(src, 3, nullptr, &count, 4), KA_OK);
    EXPECT_EQ(count, 3u);
    count = 2;
    EXPECT_EQ(KaCopyOutArray(src, 3, out, &count, 4), KA_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(KaCopyOutArray(src, 3, out, &count, 4), KA_OK);
    EXPECT_EQ(out[2], 3u);
    EXPECT_EQ(KaCopyOutBytes(src, 2, out, nullptr), KA_E_INVALID_PARAM);
}

TEST(KaCommonInit, CountsStartsAndStops) {
    ASSERT_EQ(KaCommonRefCount(), 0u);
    EXPECT_EQ(KaCommonInit(), KA_OK);
    EXPECT_EQ(KaCommonInit(), KA_OK);
    EXPECT_EQ(KaCommonFinal(), KA_OK);
    EXPECT_EQ(KaCommonRefCount(), 1u);
    EXPECT_EQ(KaCommonFinal(), KA_OK);
    EXPECT_EQ(KaCommonRefCount(), 0u);
    // Final past zero returns 0xFFFFFFFF instead of KA_OK.
    EXPECT_EQ(KaCommonFinal(), 0xFFFFFFFFu);
}

TEST(KaSpinLock, IgnoresNullAndTakesFreeWord) {
    volatile uint32_t word = 0;
    KaSpinLock(nullptr);
    KaSpinUnlock(nullptr);
    // Locking a free word sets it to 1, and KaCompareExchange then fails on it. Null pointers are
    // ignored by lock and unlock, and make KaCompareExchange return false.
    KaSpinLock(&word);
    EXPECT_EQ(word, 1u);
    EXPECT_FALSE(KaCompareExchange(&word, 0, 1));
    KaSpinUnlock(&word);
    EXPECT_EQ(word, 0u);
    EXPECT_FALSE(KaCompareExchange(nullptr, 0, 1));
}
