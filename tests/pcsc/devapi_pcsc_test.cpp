// The device API against the simulated key as a card, through a private
// pcscd and vpcd: the maker's card is driven by GmDevManager, a card that
// does not answer the maker's information APDU by ReaderDevManager.
#include <gtest/gtest.h>

#include <string>

#include "CardFront.h"
#include "PcscFixture.h"
#include "device/DevApi.h"
#include "device/DevHandleMap.h"

namespace {

class DevApiPcsc : public PcscFixture {
  protected:
    // The card is present, then absent once removed; the handle closes once.
    void ExpectPresentUntilRemovedThenClosedOnce(uint32_t h) {
        uint32_t present = 0;
        EXPECT_EQ(FidoHIDCheckState(h, &present), 0u);
        EXPECT_EQ(present, 1u);
        RemoveCard("card");
        EXPECT_EQ(FidoHIDCheckState(h, &present), 0u);
        EXPECT_EQ(present, 0u);
        EXPECT_EQ(FidoHIDDisConnect(h), 0u);
        EXPECT_EQ(FidoHIDDisConnect(h), DEV_ERR_UNKNOWN_HANDLE);
    }
    void InsertCardWith(const std::string& name, const std::vector<std::string>& settings) {
        keysim::KeyModel model;
        ASSERT_TRUE(keysim::ModelByName("fido21", &model));
        for (const std::string& s : settings) {
            size_t eq = s.find('=');
            ASSERT_TRUE(eq != std::string::npos &&
                        keysim::ApplyModelSetting(&model, s.substr(0, eq), s.substr(eq + 1)))
                << s;
        }
        ASSERT_TRUE(sim->PlugCard(name, model, port, keysim::DefaultCardAtr()));
        ASSERT_TRUE(WaitForCard(true));
    }
    static int ManagerType(uint32_t handle) {
        auto entry = DevHandleMap::Instance().Find(handle);
        return entry == nullptr ? -1 : entry->manager->GetDevManagerType();
    }
};

TEST_F(DevApiPcsc, TheMakersCardIsAGmManagerWithItsInformation) {
    InsertCardWith("card", {"serial=CARD-5150", "appearance=0x86030001", "firmware=4.0.2",
                            "pinSet=1", "complexPin=1", "hotpConfigured=1"});
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(reader.c_str(), &h), 0u);
    EXPECT_EQ(ManagerType(h), DEV_TYPE_GM_CCID);

    DevInfoBlock info{};
    ASSERT_EQ(FidoGetDevInfo(h, &info), 0u);
    EXPECT_EQ(info.m_u1ConnType, 3);
    EXPECT_EQ(std::string(info.m_szDevPath, info.m_u4DevPathLen), reader);
    EXPECT_EQ(std::string(info.m_szDevSn, info.m_u4DevSnLen), "CARD-5150");
    EXPECT_EQ(info.m_u4Appearance, 0x86030001u);
    EXPECT_EQ(info.m_u4FwVersion, 0x040002u);
    EXPECT_EQ(info.m_u2Vid, 0x3A5B);  // from the maker's reader name
    EXPECT_EQ(info.m_u2Pid, 0x0015);
    EXPECT_EQ(info.m_u1EnabledIf, DEV_IF_FIDO | DEV_IF_OTP | DEV_IF_CCID);
    EXPECT_EQ(info.m_u1FidoEnabled, 1);
    EXPECT_EQ(info.m_u1OtpEnabled, 1);
    EXPECT_EQ(info.m_u1CcidEnabled, 0x81);
    EXPECT_EQ(info.m_u1PinSet, 1);
    EXPECT_EQ(info.m_u1HotpConfigured, 1);
    EXPECT_EQ(info.m_u1AlwaysUv, 0);

    uint8_t complex = 0;
    EXPECT_EQ(KaFidoGetComplexPinStatus(h, &complex), 0u);
    EXPECT_EQ(complex, 1);
    uint32_t minLen = 77;
    EXPECT_EQ(FidoGetMinPinLen(h, &minLen), DEV_ERR_NOT_SUPPORTED);
    EXPECT_EQ(minLen, 77u);

    ExpectPresentUntilRemovedThenClosedOnce(h);
}

TEST_F(DevApiPcsc, ACardThatDoesNotAnswerTheProbeIsAReaderManager) {
    InsertCardWith("card", {"vendorConfig=0", "serial=PLAIN-1", "pinSet=1", "alwaysUv=1"});
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(reader.c_str(), &h), 0u);
    EXPECT_EQ(ManagerType(h), DEV_TYPE_READER);

    DevInfoBlock info{};
    ASSERT_EQ(FidoGetDevInfo(h, &info), 0u);
    EXPECT_EQ(info.m_u1ConnType, 3);
    EXPECT_EQ(std::string(info.m_szDevPath, info.m_u4DevPathLen), reader);
    EXPECT_EQ(std::string(info.m_szDevSn, info.m_u4DevSnLen), "PLAIN-1");
    EXPECT_EQ(info.m_u4Appearance, 0xFFFF1001u);
    EXPECT_EQ(info.m_u1FidoEnabled, 1);
    EXPECT_EQ(info.m_u1CcidEnabled, 0x81);
    EXPECT_EQ(info.m_u1HotpConfigured, 1);
    EXPECT_EQ(info.m_u1OtpEnabled, 0);
    EXPECT_EQ(info.m_u1VendorFlagA, 0);  // dropped with OTP off
    EXPECT_EQ(info.m_u1PinSet, 1);       // from getInfo's clientPin
    EXPECT_EQ(info.m_u1AlwaysUv, 0x81);
    EXPECT_EQ(info.m_u2Vid, 0);  // not set for a reader
    EXPECT_EQ(info.m_u4Fido21, 0u);

    // The card refuses the configuration read: its status word is the result.
    uint8_t complex = 0x55;
    EXPECT_EQ(KaFidoGetComplexPinStatus(h, &complex), DEV_ERR_CARD_SW | 0x6D00);
    EXPECT_EQ(complex, 0x55);

    ExpectPresentUntilRemovedThenClosedOnce(h);
}

TEST_F(DevApiPcsc, AReaderWithoutACardCannotBeOpened) {
    uint32_t h = 4321;
    EXPECT_NE(FidoHIDConnect(reader.c_str(), &h), 0u);
    EXPECT_EQ(h, 4321u);
}

// A serial longer than the record's field fails the maker's probe, and the
// reader manager refuses it as well, after its six attempts.
TEST_F(DevApiPcsc, ACardSerialLongerThanTheFieldIsRefused) {
    InsertCardWith("card", {"serial=" + std::string(33, 'S')});
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(reader.c_str(), &h), 0u);
    EXPECT_EQ(ManagerType(h), DEV_TYPE_READER);
    DevInfoBlock info{};
    EXPECT_EQ(FidoGetDevInfo(h, &info), DEV_ERR_UNKNOWN_HANDLE);
    EXPECT_EQ(info.m_u4DevSnLen, 0u);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

// A card whose FIDO applet refuses selection is asked again, up to six
// times 350 ms apart. Each attempt costs the card four refusals: the
// manager sends the selection twice and the transport resends each once.
TEST_F(DevApiPcsc, TheReaderManagerRetriesTheApplet) {
    InsertCardWith("card", {"vendorConfig=0", "serial=RETRY"});
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(reader.c_str(), &h), 0u);
    ASSERT_EQ(ManagerType(h), DEV_TYPE_READER);

    auto failSelections = [&](int n) {
        sim->Key("card")->WithFaults([n](keysim::Faults& f) {
            f.forceSw = n;
            f.forcedSw = 0x6A82;
        });
    };
    failSelections(5 * 4);  // five attempts fail, the sixth succeeds
    DevInfoBlock info{};
    EXPECT_EQ(FidoGetDevInfo(h, &info), 0u);
    EXPECT_EQ(std::string(info.m_szDevSn, info.m_u4DevSnLen), "RETRY");

    failSelections(6 * 4);  // all six fail: the last result comes back
    DevInfoBlock none{};
    EXPECT_EQ(FidoGetDevInfo(h, &none), DEV_ERR_CARD_SW | 0x6A82);
    EXPECT_EQ(none.m_u4DevSnLen, 0u);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

}  // namespace
