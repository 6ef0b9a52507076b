// The devinfo tool's text: every field on its own line, text from the key
// escaped, lengths never trusted past their fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DevInfoFormat.h"
#include "device/DevTypes.h"

namespace {

// The expected lines include their leading spaces and trailing newline, so a match means the whole
// line, not just a fragment.
bool Has(const std::string& text, const std::string& line) {
    return text.find(line) != std::string::npos;
}

TEST(DevInfoFormat, PrintsEveryFieldAndEscapesKeyText) {
    DevInfoBlock b{};
    b.m_u1ConnType = 1;
    std::memcpy(b.m_szDevPath, "hid#vid_3a5b&pid_0011&mi_00#x", 29);
    b.m_u4DevPathLen = 29;
    std::memcpy(b.m_szDevSn, "AB\x01Z", 4);
    b.m_u4DevSnLen = 4;
    b.m_u4FwVersion = 0x010A03;
    b.m_u4Appearance = 0x86020000;
    b.FpList.count = 2;
    b.FpList.entries[0] = {4, "left"};
    b.FpList.entries[1] = {9, "right"};
    // The third argument is the minimum-PIN result: DEV_ERR_NOT_SUPPORTED prints the not-reported
    // line. The fourth, 1, is the complex-PIN value, printed as on when the fifth, its result, is
    // 0. The 0x01 byte in the serial prints as \x01. Firmware 0x010A03 prints each byte in decimal
    // as 1.10.3. Fingerprints are numbered from 1, so entry 1 prints as fingerprint 2.
    const std::string text = FormatDevInfo(b, 0, DEV_ERR_NOT_SUPPORTED, 1, 0);
    EXPECT_TRUE(Has(text, "  Connection            1 (HID feature reports)\n")) << text;
    EXPECT_TRUE(Has(text, "  Serial number         AB\\x01Z\n")) << text;
    EXPECT_TRUE(Has(text, "  Firmware              1.10.3\n")) << text;
    EXPECT_TRUE(Has(text, "  Appearance            0x86020000\n")) << text;
    EXPECT_TRUE(Has(text, "    fingerprint 2       id 9 \"right\"\n")) << text;
    EXPECT_TRUE(Has(text, "  Minimum PIN length    not reported by this kind of key\n")) << text;
    EXPECT_TRUE(Has(text, "  Complex PIN rules     on\n")) << text;
}

TEST(DevInfoFormat, LengthsBeyondTheirFieldsAreCut) {
    DevInfoBlock b{};
    // The serial is filled with 'S' to its full size, with no terminator, and its length is set to
    // 5000. The output still shows exactly 32 characters, and the path length 0xFFFFFFFF is
    // likewise not read past the field.
    std::memset(b.m_szDevSn, 'S', sizeof(b.m_szDevSn));
    b.m_u4DevSnLen = 5000;
    b.m_u4DevPathLen = 0xFFFFFFFF;
    b.m_u1ConnType = 9;
    b.FpList.count = 200;
    // A connection type of 9 prints as unknown. A count of 200 stops after fingerprint 30. A
    // nonzero result that is not DEV_ERR_NOT_SUPPORTED prints as failed, with eight hex digits.
    const std::string text = FormatDevInfo(b, 0, 0xE0616A82, 0, 0x1F);
    EXPECT_TRUE(Has(text, "  Serial number         " + std::string(32, 'S') + "\n")) << text;
    EXPECT_TRUE(Has(text, "  Connection            9 (unknown)\n")) << text;
    EXPECT_TRUE(Has(text, "    fingerprint 30")) << text;
    EXPECT_FALSE(Has(text, "    fingerprint 31")) << text;
    EXPECT_TRUE(Has(text, "  Minimum PIN length    failed, result 0xE0616A82\n")) << text;
    EXPECT_TRUE(Has(text, "  Complex PIN rules     failed, result 0x0000001F\n")) << text;
}

}  // namespace
