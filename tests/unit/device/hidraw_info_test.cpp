#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/hid/HidPath.h"
#include "device/hid/HidrawInfo.h"

namespace {

TEST(HidrawInfo, ParsesUevents) {
    hid::UeventIds ids;
    ASSERT_TRUE(hid::ParseHidUevent(
        "DRIVER=hid-generic\nHID_ID=0003:00003A5B:0000FC01\nHID_PHYS=usb-0000:00:14.0-2/input2\n",
        &ids));
    EXPECT_EQ(ids.vid, 0x3A5B);
    EXPECT_EQ(ids.pid, 0xFC01);
    EXPECT_EQ(ids.iface, 2);
    EXPECT_FALSE(hid::ParseHidUevent("HID_NAME=x\n", &ids));
    EXPECT_FALSE(hid::ParseHidUevent("HID_ID=0003:000123456:00000001\n", &ids));  // vid too wide
    EXPECT_FALSE(hid::ParseHidUevent("HID_ID=0003:00003A5B\n", &ids));
}

TEST(HidrawInfo, ListsNodesFromSysfs) {
    std::vector<hid::HidrawNode> nodes;
    ASSERT_TRUE(hid::ListHidrawNodes(std::string(TW_DEVICE_FIXTURES) + "/sys", "/dev", &nodes));
    // hidraw2 has a malformed id and is skipped; numeric order otherwise.
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].devNode, "/dev/hidraw0");
    EXPECT_EQ(nodes[0].ids.pid, 0x0012);
    EXPECT_EQ(nodes[0].ids.iface, 1);
    EXPECT_EQ(nodes[1].devNode, "/dev/hidraw1");
    EXPECT_EQ(nodes[1].ids.iface, 0);
    EXPECT_EQ(nodes[2].devNode, "/dev/hidraw10");
    EXPECT_EQ(nodes[2].ids.vid, 0x046D);
    EXPECT_EQ(nodes[2].ids.iface, 0);  // no USB interface in the physical path
    nodes.clear();
    EXPECT_FALSE(hid::ListHidrawNodes("/nonexistent", "/dev", &nodes));
}

TEST(HidrawInfo, ReportLengthsOfAFidoDescriptor) {
    // Usage page F1D0, 64-byte input and output reports, no report ids.
    const uint8_t fido[] = {0x06, 0xD0, 0xF1, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x20, 0x15, 0x00, 0x26,
                            0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02, 0x09, 0x21, 0x15, 0x00,
                            0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02, 0xC0};
    hid::ReportLengths lengths;
    ASSERT_TRUE(hid::ParseReportDescriptor(fido, sizeof(fido), &lengths));
    EXPECT_EQ(lengths.input, 65u);
    EXPECT_EQ(lengths.output, 65u);
    EXPECT_EQ(lengths.feature, 0u);
    EXPECT_FALSE(lengths.numbered);
    // The last item cut short.
    EXPECT_FALSE(hid::ParseReportDescriptor(fido, 13, &lengths));
}

TEST(HidrawInfo, ReportLengthsWithReportIds) {
    // Report 1: 8 input bytes; report 2: 64 feature bytes; pushed and popped
    // globals keep the sizes apart.
    const uint8_t desc[] = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x75,
                            0x08, 0x95, 0x08, 0x81, 0x02, 0xA4, 0x85, 0x02, 0x95,
                            0x40, 0xB1, 0x02, 0xB4, 0x81, 0x02, 0xC0};
    hid::ReportLengths lengths;
    ASSERT_TRUE(hid::ParseReportDescriptor(desc, sizeof(desc), &lengths));
    EXPECT_TRUE(lengths.numbered);
    EXPECT_EQ(lengths.input, 17u);    // report 1: two 8-byte inputs
    EXPECT_EQ(lengths.feature, 65u);  // report 2
    EXPECT_EQ(lengths.output, 0u);
}

}  // namespace
