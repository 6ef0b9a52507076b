// The joined device list against simulated keys, with no PC/SC service.
#include <cstring>
#include <string>

#include "RingCapture.h"
#include "SimFixture.h"

namespace {

// Pairs the maker's vendor id, shifted into the upper 16 bits, with a mask covering only those
// bits. Every other pair stays zero.
DevFilterTable MakerFilter() {
    DevFilterTable t{};
    t.pairs[0] = {static_cast<uint32_t>(DEV_MAKER_VID) << 16, 0xFFFF0000};
    return t;
}

// The buffer is prefilled with 0x55, so bytes past the reported length show whether anything was
// written beyond it. On the way in, len is the capacity; on the way out, it is the length written.
std::string List(uint32_t* len, uint32_t* result, const DevFilterTable& filter,
                 uint32_t capacity = 4096) {
    std::string buffer(capacity, '\x55');
    *len = capacity;
    *result = Driver::EnumDevices(filter, &buffer[0], len, ENUM_ALL_READERS);
    return buffer;
}

using EnumTest = SimFixture;

// An empty list is a single terminating NUL, so len is 1 and the byte after it keeps its 0x55
// fill.
TEST_F(EnumTest, NothingAttachedIsOneNul) {
    uint32_t len = 0, result = 1;
    std::string list = List(&len, &result, MakerFilter());
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(list[0], '\0');
    EXPECT_EQ(list[1], '\x55');
    EXPECT_EQ(Driver::EnumDevices(MakerFilter(), nullptr, &len, 0), DEV_ERR_BAD_PARAM);
}

// The device threads list every half second: a missing PC/SC service must
// not put a line into the shared log ring on every pass.
TEST_F(EnumTest, AMissingPcscServiceIsLoggedOnceNotOnEveryPass) {
    RingCapture ring("enum-pcsc");
    ASSERT_TRUE(ring.Ok());
    for (int pass = 0; pass < 5; ++pass) {
        uint32_t len = 0, result = 1;
        List(&len, &result, MakerFilter());
        EXPECT_EQ(result, 0u);
    }
    const std::string text = ring.Text();
    // Each pass that logs its result adds one "u4Result = " line, so five passes must leave at
    // most one such line.
    size_t lines = 0;
    for (size_t at = text.find("u4Result = "); at != std::string::npos;
         at = text.find("u4Result = ", at + 1))
        ++lines;
    EXPECT_LE(lines, 1u) << text;
}

TEST_F(EnumTest, KeysAreListedAsAMultiString) {
    std::string a = Plug("a", "fido21");
    std::string b = Plug("b", "fido20");
    uint32_t len = 0, result = 1;
    std::string list = List(&len, &result, MakerFilter());
    ASSERT_EQ(result, 0u);
    // Each path is NUL-terminated and one more NUL ends the list. For example, paths of 10 and 12
    // characters give 11 + 13 + 1 = 25 bytes.
    std::string expected = a + '\0' + b + '\0' + '\0';
    EXPECT_EQ(len, expected.size());
    EXPECT_EQ(list.substr(0, len), expected);
    // One byte short: refused, nothing written.
    std::string small(expected.size() - 1, '\x55');
    uint32_t smallLen = static_cast<uint32_t>(small.size());
    EXPECT_EQ(Driver::EnumDevices(MakerFilter(), &small[0], &smallLen, ENUM_ALL_READERS),
              DEV_ERR_BUFFER_TOO_SMALL);
    // A refused call must leave the whole buffer untouched, not even a partial list.
    EXPECT_EQ(small, std::string(expected.size() - 1, '\x55'));
}

TEST_F(EnumTest, FilterAndUnplugRemoveKeys) {
    std::string a = Plug("a");
    Plug("b");
    DevFilterTable none{};  // the first value is 0: nothing passes
    uint32_t len = 0, result = 1;
    List(&len, &result, none);
    // A length of 1 is the empty list.
    EXPECT_EQ(len, 1u);
    ASSERT_TRUE(sim->Unplug("b"));
    std::string list = List(&len, &result, MakerFilter());
    EXPECT_EQ(list.substr(0, len), a + '\0' + '\0');
}

}  // namespace
