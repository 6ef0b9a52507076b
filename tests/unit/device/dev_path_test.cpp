/*
 * Tests how device paths and (pid, interface) pairs are sorted into kinds. It also covers reading
 * the vendor id, product id and mi_ interface from HID paths, reading a pid from a reader name,
 * and cutting a HID path after its first closing brace.
 */
#include <gtest/gtest.h>

#include <string>

#include "device/DevPath.h"
#include "device/DevTypes.h"

namespace {

struct PathCase {
    const char* path;
    uint32_t kind;
};

TEST(DevPath, ClassifiesPathsByPidAndInterface) {
    // Names without a "hid#" prefix come out as CCID. The same pid 0012 is CTAPHID on mi_01 but
    // HID feature on mi_00. A path with no mi_ falls to HID feature, and upper-case ids are read
    // the same way.
    const PathCase cases[] = {
        {"Brovantix FIDO2 Security Key(0015) 00 00", DEV_KIND_CCID},
        {"Some Reader 0", DEV_KIND_CCID},
        {"hid#vid_3a5b&pid_0012&mi_01#/dev/hidraw3", DEV_KIND_CTAPHID},
        {"hid#vid_3a5b&pid_0012&mi_00#/dev/hidraw3", DEV_KIND_HID_FEATURE},
        {"\\\\?\\hid#vid_3a5b&pid_0012#7&abc&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         DEV_KIND_HID_FEATURE},
        {"HID#VID_3A5B&PID_0010&MI_00#x", DEV_KIND_CTAPHID},
        {"hid#vid_3a5b&pid_0011&mi_01#x", DEV_KIND_HID_FEATURE},
        {"hid#vid_3a5b&pid_0015&mi_00#x", DEV_KIND_CCID},
        {"hid#vid_3a5b&pid_fc01&mi_02#x", DEV_KIND_CTAPHID},
        {"hid#vid_3a5b&pid_fc01&mi_00#x", DEV_KIND_HID_FEATURE},
    };
    // Streaming the path names the failing case.
    for (const auto& c : cases) EXPECT_EQ(ClassifyDevicePath(c.path), c.kind) << c.path;
}

TEST(DevPath, ClassifiesByPidTable) {
    struct {
        uint16_t pid, iface;
        uint32_t kind;
    } cases[] = {
        {0xF812, 0, DEV_KIND_CTAPHID},     {0xE1AB, 1, DEV_KIND_HID_FEATURE},
        {0x8001, 0, DEV_KIND_CCID},        {0x0017, 0, DEV_KIND_CTAPHID},
        {0xF901, 1, DEV_KIND_HID_FEATURE}, {0xFE00, 1, DEV_KIND_CTAPHID},
        {0x0205, 1, DEV_KIND_CCID},        {0x0206, 0, DEV_KIND_HID_FEATURE},
        {0x0204, 0, DEV_KIND_CTAPHID},     {0x0203, 1, DEV_KIND_HID_FEATURE},
    };
    for (const auto& c : cases) EXPECT_EQ(ClassifyDevice(c.pid, c.iface), c.kind) << c.pid;
}

TEST(DevPath, ParsesIdsAndInterface) {
    // iface starts at 7 so each call shows whether it overwrote the value.
    uint16_t vid = 0, pid = 0, iface = 7;
    // A return of 0 means the ids were read. The text after the last '#' is not part of them.
    ASSERT_EQ(ParseHidPath("hid#vid_3A5B&pid_00f9&mi_05#sim:/tmp/x", &vid, &pid, &iface), 0u);
    EXPECT_EQ(vid, 0x3A5B);
    EXPECT_EQ(pid, 0x00F9);
    EXPECT_EQ(iface, 2);  // any other mi_ than 00 and 01
    iface = 7;
    ParseHidPath("hid#vid_0001&pid_0002#x", &vid, &pid, &iface);
    EXPECT_EQ(iface, 7);  // no mi_: the caller's value stays
    // A path with no HID ids sets the interface to 255.
    ParseHidPath("Reader 0", &vid, &pid, &iface);
    EXPECT_EQ(iface, 255);
    // Exactly four hex digits are read, in either case, and the rest is ignored.
    EXPECT_EQ(ParseHexU16("a1B2zz"), 0xA1B2);
}

TEST(DevPath, ReaderNamesOfTheMaker) {
    // The id is preset so that refused names can be seen to leave it alone.
    uint32_t id = 0x12345678;
    EXPECT_EQ(ParseReaderPid("Brovantix FIDO2 Security Key(0A1B) 00 00", &id), 1u);
    // The id holds DEV_MAKER_VID in its upper 16 bits and the four parsed hex digits in the lower
    // 16.
    EXPECT_EQ(id, static_cast<uint32_t>(DEV_MAKER_VID) << 16 | 0x0A1B);
    id = 0x12345678;
    // A non-hex digit inside the parentheses refuses the name.
    EXPECT_EQ(ParseReaderPid("Brovantix FIDO2 Security Key(0A1G) 00 00", &id), 0u);
    // A missing ')' refuses it too.
    EXPECT_EQ(ParseReaderPid("Brovantix FIDO2 Security Key(0A1B 0000", &id), 0u);
    // 35 characters: too short.
    std::string shortName = "Brovantix FIDO2 Security Key(0A1B)";
    // The 34-character prefix plus one character makes 35.
    shortName += "0";
    ASSERT_EQ(shortName.size(), 35u);
    EXPECT_EQ(ParseReaderPid(shortName.c_str(), &id), 0u);
    // No refusal has written the id.
    EXPECT_EQ(id, 0x12345678u);
}

TEST(DevPath, TrimsAfterFirstBrace) {
    // Everything after the first '}' is cut, so "tail}more" goes.
    char path[] = "\\\\?\\hid#vid_1&pid_2#{guid}tail}more";
    uint32_t len = 0;
    HidTrimDevicePath(&len, path);
    EXPECT_STREQ(path, "\\\\?\\hid#vid_1&pid_2#{guid}");
    // len receives the length of the trimmed path.
    EXPECT_EQ(len, std::string(path).size());
    char noBrace[] = "hid#vid_3a5b&pid_0010&mi_00#/dev/hidraw0";
    // With no brace, neither the path nor len changes, so len stays at 99.
    len = 99;
    HidTrimDevicePath(&len, noBrace);
    EXPECT_STREQ(noBrace, "hid#vid_3a5b&pid_0010&mi_00#/dev/hidraw0");
    EXPECT_EQ(len, 99u);
    // A path that is only "}" comes back unchanged.
    char one[] = "}";
    HidTrimDevicePath(&len, one);
    EXPECT_STREQ(one, "}");
}

}  // namespace
