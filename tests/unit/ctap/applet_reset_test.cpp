// The applet resets against a card played by the test: a PIV applet whose
// management key is checked with OpenSSL's 3DES, and an OpenPGP applet.
#include <gtest/gtest.h>

#include "RefPinKey.h"
#include "ScriptLink.h"
#include "device/DevTypes.h"
#include "device/ctap/AppletReset.h"

namespace {

const Bytes kOk = {0x90, 0x00};

// A PIV applet: GENERAL AUTHENTICATE with a challenge, the answer checked
// against its management key; the applet reset puts the default key back.
struct FakePiv {
    Bytes mgmtKey;
    Bytes challenge = {1, 2, 3, 4, 5, 6, 7, 8};
    bool malformedChallenge = false;
    uint16_t resetSw = 0x9000;
    int verifies = 0;

    Bytes Answer(const Bytes& apdu) {
        const uint8_t ins = apdu[1];
        if (ins == 0x87 && apdu[4] == 0x04) {  // challenge request
            if (malformedChallenge) return {0x7C, 0x08, 0x81, 0x06, 1, 2, 3, 4, 5, 6, 0x90, 0x00};
            return Concat({{0x7C, 0x0A, 0x81, 0x08}, challenge, kOk});
        }
        if (ins == 0x87 || ins == 0xEF) {  // an answer to the last challenge
            const Bytes answer = Slice(apdu, apdu.size() - 8, 8);
            return answer == RefDes3Cbc(true, mgmtKey, challenge) ? kOk : Bytes{0x69, 0x82};
        }
        if (ins == 0x20) {
            ++verifies;
            return verifies % 5 == 0 ? Bytes{0x69, 0x83} : Bytes{0x63, 0xC1};
        }
        if (ins == 0xFB) {
            mgmtKey = Bytes(PIV_DEFAULT_MGMT_KEY, PIV_DEFAULT_MGMT_KEY + 24);
            return {static_cast<uint8_t>(resetSw >> 8), static_cast<uint8_t>(resetSw)};
        }
        return kOk;
    }
};

std::vector<uint8_t> Instructions(const std::vector<Bytes>& apdus) {
    std::vector<uint8_t> ins;
    for (const Bytes& a : apdus) ins.push_back(a[0] == 0xEE ? 0xEE : a[1]);
    return ins;
}

class AppletResetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        link.onApdu = [this](const Bytes& apdu) { return piv.Answer(apdu); };
    }
    FakePiv piv;
    ScriptLink link;
};

TEST_F(AppletResetTest, ADefaultKeyNeedsNoBlocking) {
    piv.mgmtKey = Bytes(PIV_DEFAULT_MGMT_KEY, PIV_DEFAULT_MGMT_KEY + 24);
    ASSERT_EQ(ResetPivApplet(link), 0u);
    // enter, SELECT, challenge, authenticate, FB, challenge, EF, nine PUT DATA, EE, leave.
    const std::vector<uint8_t> expected = {0xEE, 0xA4, 0x87, 0x87, 0xFB, 0x87, 0xEF, 0xDB, 0xDB,
                                           0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xEE, 0xEE};
    EXPECT_EQ(Instructions(link.apdus), expected);
    EXPECT_EQ(link.apdus[0].size(), 13u);
    EXPECT_EQ(link.apdus.back().size(), 12u);  // leave
    EXPECT_EQ(link.apdus[9].size(), 126u);     // object 5F FF 04
}

TEST_F(AppletResetTest, AnotherKeyIsReplacedAfterBlockingPinAndPuk) {
    piv.mgmtKey = Bytes(24, 0x42);
    ASSERT_EQ(ResetPivApplet(link), 0u);
    size_t pinVerifies = 0, pukVerifies = 0;
    for (const Bytes& a : link.apdus) {
        if (a[1] != 0x20) continue;
        (a[3] == 0x80 ? pinVerifies : pukVerifies)++;
    }
    EXPECT_EQ(pinVerifies, 5u);  // until the card says blocked
    EXPECT_EQ(pukVerifies, 5u);
    EXPECT_EQ(link.apdus.back()[0], 0xEE);
}

TEST_F(AppletResetTest, BadRepliesFailTheResetAndLeaveTheMode) {
    piv.mgmtKey = Bytes(PIV_DEFAULT_MGMT_KEY, PIV_DEFAULT_MGMT_KEY + 24);
    piv.malformedChallenge = true;
    EXPECT_EQ(ResetPivApplet(link), DEV_ERR_BAD_REPLY);
    EXPECT_EQ(Instructions(link.apdus), (std::vector<uint8_t>{0xEE, 0xA4, 0x87, 0xEE}));

    link.apdus.clear();
    piv.malformedChallenge = false;
    piv.resetSw = 0x6985;
    EXPECT_EQ(ResetPivApplet(link), DEV_ERR_CARD_SW | 0x6985);
    EXPECT_EQ(link.apdus.back()[0], 0xEE);
}

TEST_F(AppletResetTest, OpenPgpTriesTheAdminPinAtMostTwentyTimes) {
    link.onApdu = [](const Bytes& apdu) { return apdu[1] == 0x20 ? Bytes{0x63, 0xC2} : kOk; };
    EXPECT_EQ(ResetOpenPgpApplet(link), 0u);
    size_t verifies = 0;
    for (const Bytes& a : link.apdus) verifies += a[1] == 0x20;
    EXPECT_EQ(verifies, 20u);
    EXPECT_EQ(Instructions(link.apdus).back(), 0xEE);
    EXPECT_EQ(link.apdus[link.apdus.size() - 3], Bytes({0x00, 0xE6, 0x00, 0x00}));
}

}  // namespace
