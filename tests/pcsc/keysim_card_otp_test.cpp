// The simulated key as a card, seen through pcscd with pcsc-lite's own
// calls: the OTP applet answers only while selected, random and
// configuration in any applet, a code that needs the button waits for it,
// and a CCID interface switched off takes the card away at the next plug.
#include <winscard.h>

#include <future>
#include <thread>

#include "KeysimApduHost.h"
#include "PcscFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kSelectFido = {0x00, 0xA4, 0x04, 0x00, 0x08, 0xA0, 0x00,
                           0x00, 0x06, 0x47, 0x2F, 0x00, 0x01};
const Bytes kSelectOtp = {0x00, 0xA4, 0x04, 0x00, 0x08, 0xF0, 0x00,
                          0x00, 0x01, 0x4F, 0x74, 0x70, 0x01};
const Bytes kKeyAgreement = {0x80, 0xC5, 0x01, 0x00, 0x00};
const Bytes kUsage = {0x80, 0xC5, 0x05, 0x03, 0x01, 0x00};
const Bytes kChallenge = {0x00, 0x84, 0x00, 0x00, 0x20};
const Bytes kVendorInfo = {0x80, 0xC5, 0x02, 0x00, 0x0A};
const Bytes kTouchRefresh = {0x80, 0xC5, 0x05, 0x00, 0x0C, 0x02, 0,    0,  0,
                             0,    0,    0,    0,    0,    0x00, 0x01, 'n'};

uint16_t Sw(const Bytes& r) {
    return r.size() < 2 ? 0 : static_cast<uint16_t>(r[r.size() - 2] << 8 | r.back());
}

class CardOtpTest : public PcscFixture {
  protected:
    void Open() {
        ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx),
                  SCARD_S_SUCCESS);
        DWORD protocol = 0;
        ASSERT_EQ(SCardConnect(ctx, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &card,
                               &protocol),
                  SCARD_S_SUCCESS);
    }
    void TearDown() override {
        if (card) SCardDisconnect(card, SCARD_LEAVE_CARD);
        if (ctx) SCardReleaseContext(ctx);
        PcscFixture::TearDown();
    }
    Bytes Send(const Bytes& apdu) {
        Bytes reply(4096);
        DWORD len = static_cast<DWORD>(reply.size());
        if (SCardTransmit(card, SCARD_PCI_T1, apdu.data(), static_cast<DWORD>(apdu.size()), nullptr,
                          reply.data(), &len) != SCARD_S_SUCCESS)
            return {};
        reply.resize(len);
        return reply;
    }
    SCARDCONTEXT ctx = 0;
    SCARDHANDLE card = 0;
};

TEST_F(CardOtpTest, TheOtpAppletAnswersOnlyWhileSelected) {
    InsertCard("c");
    Open();
    EXPECT_EQ(Sw(Send(kKeyAgreement)), 0x6D00);  // nothing selected yet
    ASSERT_EQ(Sw(Send(kSelectFido)), 0x9000);
    EXPECT_EQ(Sw(Send(kKeyAgreement)), 0x6D00);
    EXPECT_EQ(Sw(Send(kUsage)), 0x6D00);
    // Random bytes and the configuration read work in any applet.
    EXPECT_EQ(Send(kChallenge).size(), 34u);
    EXPECT_EQ(Send(kVendorInfo).size(), 12u);
    ASSERT_EQ(Sw(Send(kSelectOtp)), 0x9000);
    EXPECT_EQ(Send(kKeyAgreement).size(), 66u);
    EXPECT_EQ(Send(kUsage), (Bytes{0x00, 0x00, 0x00, 0x32, 0x90, 0x00}));
    EXPECT_EQ(Send(kChallenge).size(), 34u);
}

TEST_F(CardOtpTest, TheLongestAccountComesInAnExtendedApdu) {
    InsertCard("c");
    Open();
    ASSERT_EQ(Sw(Send(kSelectOtp)), 0x9000);
    Bytes point = Send(kKeyAgreement);
    ASSERT_EQ(point.size(), 66u);
    point.resize(64);
    // kind, algorithm, period, digits, button, 64-byte issuer and name, a
    // 64-byte secret: 272 bytes of data, past what a short Lc carries.
    Bytes entry = {0x01, 0xC1, 0x00, 0x1E, 0x06, 0x00, 64};
    entry.insert(entry.end(), 64, 'i');
    entry.push_back(64);
    entry.insert(entry.end(), 64, 'n');
    entry.push_back(64);
    entry.insert(entry.end(), 64, 0x31);
    Bytes sealed = keysim_host::Seal(point, entry, keysim_host::Iv::Fixed);
    ASSERT_GT(sealed.size(), 255u);
    EXPECT_EQ(Send(keysim_host::Apdu(0x80, 0xC5, 0x05, 0x02, sealed)), (Bytes{0x90, 0x00}));
    EXPECT_EQ(Send(kUsage), (Bytes{0x00, 0x01, 0x00, 0x32, 0x90, 0x00}));
}

TEST_F(CardOtpTest, ACodeThatNeedsTheButtonWaitsForIt) {
    InsertCard("c");
    sim->Key("c")->WithState([](keysim::KeyState& s) {
        keysim::OtpAccount a;
        a.kind = 0;
        a.name = "n";
        a.button = 1;
        a.secret = Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9', '0',
                         '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};
        s.otp.accounts.push_back(a);
    });
    Open();
    ASSERT_EQ(Sw(Send(kSelectOtp)), 0x9000);
    auto pending = std::async(std::launch::async, [&] { return Send(kTouchRefresh); });
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    bool pressed = false;
    for (int i = 0; i < 100 && !(pressed = sim->Press("c")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pending.get(), (Bytes{6, '7', '5', '5', '2', '2', '4', 0x90, 0x00}));
    // No press: the key gives up after its time-out.
    sim->Key("c")->SetTouchTimeout(std::chrono::milliseconds(200));
    EXPECT_EQ(Send(kTouchRefresh), (Bytes{0x6F, 0xF9}));
}

TEST_F(CardOtpTest, CcidSwitchedOffTakesTheCardAwayAtTheNextPlug) {
    InsertCard("c");
    Open();
    EXPECT_EQ(Send({0x80, 0xC5, 0x02, 0x01, 0x01, 0x04}), (Bytes{0x00, 0x90, 0x00}));
    EXPECT_EQ(Send(kVendorInfo)[0], 0x04);  // reported at once, still a card
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    card = 0;
    std::string error;
    ASSERT_TRUE(sim->Key("c")->Replug(&error)) << error;
    EXPECT_TRUE(WaitForCard(false));
}

}  // namespace
