/*
 * Tests Driver::MatchFilter, which returns 0 when the id masked by a pair's mask equals that
 * pair's value and 1 otherwise, reading pairs in order until it meets a zero value. It also tests
 * that Driver::LockName gives each path its own stable name.
 */
#include <gtest/gtest.h>

#include <string>

#include "device/Driver.h"

namespace {

// Copies the pairs in order into a zeroed table, so every slot left over holds a zero value that
// ends the table.
DevFilterTable MakeFilter(std::initializer_list<DevFilterPair> pairs) {
    DevFilterTable t{};
    size_t i = 0;
    for (const auto& p : pairs) t.pairs[i++] = p;
    return t;
}

TEST(DriverFilter, MatchesValueUnderMask) {
    // 0x3A5BF812 & 0xFFFFFF00 = 0x3A5BF800, which matches the first pair.
    DevFilterTable t = MakeFilter({{0x3A5BF800, 0xFFFFFF00}, {0x3A5B0010, 0xFFFFFFFF}});
    EXPECT_EQ(Driver::MatchFilter(t, 0x3A5BF812), 0u);
    EXPECT_EQ(Driver::MatchFilter(t, 0x3A5B0010), 0u);
    EXPECT_EQ(Driver::MatchFilter(t, 0x3A5B0011), 1u);
    // 0x1234F812 masked gives 0x1234F800, which matches no pair.
    EXPECT_EQ(Driver::MatchFilter(t, 0x1234F812), 1u);
}

TEST(DriverFilter, FirstZeroValueEndsTheTable) {
    // The zero value of the first pair ends the scan before the second pair is read.
    DevFilterTable t = MakeFilter({{0, 0}, {0x3A5B0010, 0xFFFFFFFF}});
    EXPECT_EQ(Driver::MatchFilter(t, 0x3A5B0010), 1u);
    EXPECT_EQ(Driver::MatchFilter(t, 0), 1u);
    // With no zero value anywhere, the scan runs through every pair.
    DevFilterTable full{};
    for (auto& p : full.pairs) p = {0x3A5B0000, 0xFFFF0000};
    EXPECT_EQ(Driver::MatchFilter(full, 0x3A5B1234), 0u);
}

TEST(DriverFilter, LockNamesFollowThePath) {
    std::string a = Driver::LockName("hid#vid_3a5b&pid_0010&mi_00#/dev/hidraw0");
    std::string b = Driver::LockName("hid#vid_3a5b&pid_0010&mi_00#/dev/hidraw1");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, Driver::LockName("hid#vid_3a5b&pid_0010&mi_00#/dev/hidraw0"));
    // The name is "\Mutex" followed directly by the path text.
    EXPECT_NE(a.find("\\Mutexhid#vid_3a5b"), std::string::npos);
}

}  // namespace
