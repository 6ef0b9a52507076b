// The key operations through the PC/SC managers and the real pcscd + vpcd
// against the simulated key as a card: the maker's card (GmDevManager of
// type 3) and a plain FIDO card (ReaderDevManager).
#include <gtest/gtest.h>

#include "CardFront.h"
#include "KeyOps.h"
#include "PcscFixture.h"
#include "RingCapture.h"
#include "runtime/crypto/TinyEcc.h"

namespace {

struct Card {
    const char* name;
    const char* vendorConfig;
    uint8_t type;
};

void PrintTo(const Card& c, std::ostream* os) {
    *os << c.name;
}

class KeyOpsPcsc : public PcscFixture,
                   public KeyUnderTest,
                   public ::testing::WithParamInterface<Card> {
  protected:
    void SetUp() override {
        PcscFixture::SetUp();
        ASSERT_EQ(TinyEccInit(), 0u);
    }
    void TearDown() override {
        if (m_handle != 0) FidoHIDDisConnect(m_handle);
        PcscFixture::TearDown();
    }
    void Open(std::vector<std::string> settings = {}) {
        keysim::KeyModel model;
        ASSERT_TRUE(keysim::ModelByName("fido21", &model));
        settings.push_back(std::string("vendorConfig=") + GetParam().vendorConfig);
        for (const std::string& s : settings) {
            const size_t eq = s.find('=');
            ASSERT_TRUE(keysim::ApplyModelSetting(&model, s.substr(0, eq), s.substr(eq + 1))) << s;
        }
        ASSERT_TRUE(sim->PlugCard("card", model, port, keysim::DefaultCardAtr()));
        ASSERT_TRUE(WaitForCard(true));
        ASSERT_EQ(FidoHIDConnect(reader.c_str(), &m_handle), 0u);
        ASSERT_EQ(Type(), GetParam().type);
        // As the connect thread does on every connection (the reader manager
        // lists passkeys on the FIDO applet this selects).
        DevInfoBlock info{};
        ASSERT_EQ(FidoGetDevInfo(m_handle, &info), 0u);
    }

    uint32_t Handle() override { return m_handle; }
    keysim::Simulator& Sim() override { return *sim; }
    std::string KeyName() override { return "card"; }
    // A card taken out and put back is powered up again; pcscd may not see
    // a quick swap, so the key's own power-up stands for it here (the HID
    // tests plug the key for real).
    void Replug() override {
        Key().WithState([](keysim::KeyState& s) { keysim::PowerUp(s, keysim::Clock::now()); });
    }

    uint32_t m_handle = 0;
};

TEST_P(KeyOpsPcsc, Credentials) {
    Open({"pinSet=1", "capacity=60"});
    CheckCredentials(*this);
}

TEST_P(KeyOpsPcsc, Configuration) {
    Open({"pinSet=1", "capacity=60", "alwaysUv=0", "item07Secret=open%20sesame"});
    CheckConfig(*this);
}

TEST_P(KeyOpsPcsc, PinOperations) {
    Open();
    CheckPinOperations(*this);
}

TEST_P(KeyOpsPcsc, Reset) {
    Open({"pinSet=1"});
    CheckReset(*this, false);
}

TEST_P(KeyOpsPcsc, AppletReset) {
    Open({"pivKey=000102030405060708090A0B0C0D0E0F1011121314151617"});
    CheckAppletReset(*this);
}

TEST_P(KeyOpsPcsc, NoSecretReachesTheLogRing) {
    RingCapture ring(GetParam().name);
    ASSERT_TRUE(ring.Ok());
    Open({"item07Secret=open%20sesame"});
    const std::vector<std::string> secrets = RunEveryOperation(*this, false);
    CheckLogKeepsSecrets(ring.Text(), secrets);
}

INSTANTIATE_TEST_SUITE_P(Cards, KeyOpsPcsc,
                         ::testing::Values(Card{"makers", "1", DEV_TYPE_GM_CCID},
                                           Card{"plain", "0", DEV_TYPE_READER}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
