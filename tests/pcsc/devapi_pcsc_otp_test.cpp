// OTP accounts, the HOTP slot and the interface settings through the device
// API on the simulated card, through pcscd and vpcd: the maker's card
// (GmDevManager over PC/SC) and a card that only a reader manager drives.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "CardFront.h"
#include "Control.h"
#include "FpScenario.h"
#include "KeyModel.h"
#include "OtpScenario.h"
#include "PcscFixture.h"
#include "device/DevApi.h"
#include "device/DevHandleMap.h"
#include "device/Driver.h"
#include "device/OtpAccount.h"
#include "device/managers/AppletIds.h"
#include "runtime/crypto/TinyEcc.h"

namespace {

struct Card {
    const char* name;
    std::vector<std::string> settings;
    uint8_t manager;
};

void PrintTo(const Card& c, std::ostream* os) {
    *os << c.name;
}

class DevApiPcscOtp : public PcscFixture, public ::testing::WithParamInterface<Card> {
  protected:
    uint32_t Open() {
        keysim::KeyModel model;
        EXPECT_TRUE(keysim::ModelByName("fido21", &model));
        for (const std::string& s : GetParam().settings) {
            const size_t eq = s.find('=');
            EXPECT_TRUE(keysim::ApplyModelSetting(&model, s.substr(0, eq), s.substr(eq + 1)));
        }
        EXPECT_TRUE(sim->PlugCard("card", model, port, keysim::DefaultCardAtr()));
        EXPECT_TRUE(WaitForCard(true));
        uint32_t h = 0;
        EXPECT_EQ(FidoHIDConnect(reader.c_str(), &h), 0u);
        auto entry = DevHandleMap::Instance().Find(h);
        EXPECT_TRUE(entry != nullptr && entry->manager->GetDevManagerType() == GetParam().manager);
        return h;
    }
    keysim::SimKey& Key() { return *sim->Key("card"); }
};

TEST_P(DevApiPcscOtp, Accounts) {
    const uint32_t h = Open();
    RunOtpAccountScenario(h, Key());
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST_P(DevApiPcscOtp, AHundredAccounts) {
    const uint32_t h = Open();
    RunHundredAccounts(h, Key());
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST_P(DevApiPcscOtp, HotpSlot) {
    const uint32_t h = Open();
    RunHotpScenario(h, Key());
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST_P(DevApiPcscOtp, InterfacesAndOptions) {
    const uint32_t h = Open();
    RunSettingsScenario(h, Key(), GetParam().manager == DEV_TYPE_GM_CCID);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

// One OTP operation selects the OTP applet and then talks to it; a second
// connection that keeps selecting the FIDO applet meanwhile never comes
// between the two, so every listing and every code finds its applet.
TEST_P(DevApiPcscOtp, AnotherThreadNeverSplitsAnOtpSequence) {
    ASSERT_EQ(TinyEccInit(), 0u);
    const uint32_t h = Open();
    ASSERT_EQ(
        keysim::RunControlCommand(
            *sim, "account card issuer=A name=a secret=3132333435363738393031323334353637383930"),
        "ok");
    Driver other;
    DevRecord* rec = nullptr;
    ASSERT_EQ(other.Connect(reader.c_str(), &rec, DEV_TYPE_READER), 0u);
    std::atomic<bool> stop{false};
    std::atomic<int> attempts{0};
    std::atomic<int> fidoSelections{0};
    std::atomic<uint32_t> lastFailure{0};
    std::thread selector([&] {
        while (!stop.load()) {
            uint8_t reply[64];
            uint32_t replyLen = sizeof(reply);
            const uint32_t result = other.Transmit(rec, SELECT_FIDO_APPLET,
                                                   sizeof(SELECT_FIDO_APPLET), reply, &replyLen);
            if (result == 0)
                ++fidoSelections;
            else
                lastFailure = result;
            ++attempts;
        }
    });
    auto table = std::make_unique<OtpAccountTable>();
    for (int i = 0; i < 20; ++i) {
        // On a loaded machine the selector may not have run at all yet: each
        // run starts only after it has tried once more, so the two interleave.
        const int before = attempts.load();
        while (attempts.load() == before) std::this_thread::yield();
        uint32_t count = 0;
        EXPECT_EQ(OTPEnumAccount(h, table.get(), &count), 0u) << "run " << i;
        EXPECT_EQ(count, 1u) << "run " << i;
        char code[16] = {};
        EXPECT_EQ(OTPRefreshToken(h, "a", "A", 30, code), 0u) << "run " << i;
    }
    stop.store(true);
    selector.join();
    EXPECT_GT(fidoSelections.load(), 0)
        << "of " << attempts.load() << ", last failure " << std::hex << lastFailure.load();
    other.Disconnect(rec);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

// The maker's card with a fingerprint sensor driven by its own commands
// connects as its own manager (its device information lists the
// fingerprints) and manages them.
TEST_F(PcscFixture, AFingerprintCardIsTheMakersManagerAndManagesItsFingerprints) {
    keysim::KeyModel model;
    ASSERT_TRUE(keysim::ModelByName("fido21", &model));
    for (const char* s : {"fingerprint=1", "fpEnrolled=1"}) {
        const std::string setting = s;
        const size_t eq = setting.find('=');
        ASSERT_TRUE(
            keysim::ApplyModelSetting(&model, setting.substr(0, eq), setting.substr(eq + 1)));
    }
    ASSERT_TRUE(sim->PlugCard("card", model, port, keysim::DefaultCardAtr()));
    ASSERT_TRUE(WaitForCard(true));
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(reader.c_str(), &h), 0u);
    auto entry = DevHandleMap::Instance().Find(h);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->manager->GetDevManagerType(), DEV_TYPE_GM_CCID);
    entry.reset();
    RunVendorFingerprintScenario(h, *sim->Key("card"), false);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

// The card's refusal of an interface write is an error: the status word is
// looked at on this path too.
TEST_F(PcscFixture, ACardRefusingAnInterfaceWriteIsAnError) {
    InsertCard("card");
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(reader.c_str(), &h), 0u);
    // Both sendings of the command (the transport sends once more) refused.
    sim->Key("card")->WithFaults([](keysim::Faults& f) {
        f.forceSw = 2;
        f.forcedSw = 0x6982;
    });
    EXPECT_EQ(FidoSetInterfaces(h, 1, 0, 1), DEV_ERR_CARD_SW | 0x6982);
    uint8_t disabled = 0xFF;
    sim->Key("card")->WithState([&](keysim::KeyState& s) { disabled = s.interfaces.disabled; });
    EXPECT_EQ(disabled, 0);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

INSTANTIATE_TEST_SUITE_P(Pcsc, DevApiPcscOtp,
                         ::testing::Values(Card{"makers", {}, DEV_TYPE_GM_CCID},
                                           Card{"reader", {"vendorConfig=0"}, DEV_TYPE_READER}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
