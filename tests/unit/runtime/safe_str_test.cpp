#include <gtest/gtest.h>

#include <cstring>

#include "runtime/KaSafeStr.h"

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
    char dest[4];
    EXPECT_FALSE(KaStrCopy(nullptr, 4, "a"));
    EXPECT_FALSE(KaStrCopy(dest, 0, "a"));
    EXPECT_FALSE(KaStrCopy(dest, 4, nullptr));
}
