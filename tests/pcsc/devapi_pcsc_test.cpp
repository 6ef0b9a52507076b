// The device API against the simulated key as a card, through a private
// pcscd and vpcd: the maker's card is driven by GmDevManager, a card that
// does not answer the maker's information APDU by ReaderDevManager.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <winscard.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CardFront.h"
#include "Control.h"
#include "LoggedOnce.h"
#include "PcscFixture.h"
#include "RingCapture.h"
#include "ScriptedTransmit.h"
#include "device/CredentialList.h"
#include "device/DevApi.h"
#include "device/DevHandleMap.h"
#include "device/Driver.h"
#include "device/KeyGone.h"
#include "device/managers/AppletIds.h"
#include "runtime/crypto/TinyEcc.h"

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
    void InsertCardWith(const std::string& name, const std::vector<std::string>& settings,
                        const std::vector<uint8_t>& atr = keysim::DefaultCardAtr()) {
        keysim::KeyModel model;
        ASSERT_TRUE(keysim::ModelByName("fido21", &model));
        for (const std::string& s : settings) {
            size_t eq = s.find('=');
            ASSERT_TRUE(eq != std::string::npos &&
                        keysim::ApplyModelSetting(&model, s.substr(0, eq), s.substr(eq + 1)))
                << s;
        }
        ASSERT_TRUE(sim->PlugCard(name, model, port, atr));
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
// reader manager refuses it as well, after its six attempts, each logged
// once.
TEST_F(DevApiPcsc, ACardSerialLongerThanTheFieldIsRefused) {
    InsertCardWith("card", {"serial=" + std::string(33, 'S')});
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(reader.c_str(), &h), 0u);
    EXPECT_EQ(ManagerType(h), DEV_TYPE_READER);
    RingCapture ring("long-serial");
    ASSERT_TRUE(ring.Ok());
    DevInfoBlock info{};
    EXPECT_EQ(FidoGetDevInfo(h, &info), DEV_ERR_BAD_REPLY);
    EXPECT_EQ(info.m_u4DevSnLen, 0u);
    char badReply[32];
    std::snprintf(badReply, sizeof(badReply), "u4Result = %08X", DEV_ERR_BAD_REPLY);
    size_t seen = 0;
    const std::vector<std::string> texts = NewTexts(ring, &seen);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(badReply)), 6);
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

// A card on T=0 takes short APDUs only: deleting a passkey whose id makes
// the request longer than 255 bytes is refused before anything is sent, as
// an OTP entry too long for short APDUs is. On T=1 the same request goes
// out with an extended length.
TEST_F(DevApiPcsc, NoExtendedLengthApduGoesToACardOnT0) {
    ASSERT_EQ(TinyEccInit(), 0u);
    struct {
        const char* what;
        std::vector<uint8_t> atr;
        uint32_t protocol;
        uint32_t result;
        size_t left;
    } const cases[] = {
        {"T=0",
         keysim::MakeAtr({0x3B, 0x1B, 0x96}, {'P', 'L', 'A', 'I', 'N', 0, 0, 0, 0, 0, 1}, false),
         SCARD_PROTOCOL_T0, DEV_ERR_BAD_PARAM, 1},
        {"T=1", keysim::MakeAtr({0x3B, 0x80, 0x01}, {}, true), SCARD_PROTOCOL_T1, 0, 0},
    };
    for (const auto& c : cases) {
        InsertCardWith("card", {"vendorConfig=0", "pinSet=1"}, c.atr);
        ASSERT_EQ(keysim::RunControlCommand(*sim, "seed card rp=long.example user=l idlen=255"),
                  "ok");
        uint32_t h = 0;
        ASSERT_EQ(FidoHIDConnect(reader.c_str(), &h), 0u) << c.what;
        ASSERT_EQ(ManagerType(h), DEV_TYPE_READER) << c.what;
        ASSERT_EQ(DevHandleMap::Instance().Find(h)->rec->protocol, c.protocol) << c.what;
        auto list = std::make_unique<CredentialList>();
        std::memset(list.get(), 0, sizeof(*list));
        ASSERT_EQ(FidoEnumCredentials(h, "1234", 4, list.get()), 0u) << c.what;
        ASSERT_EQ(list->count, 1u) << c.what;
        ASSERT_EQ(list->records[0].credIdLen, 255u) << c.what;
        EXPECT_EQ(FidoDeleteCredential(h, "1234", 4, list->records[0].credId, 255), c.result)
            << c.what;
        size_t left = 0;
        sim->Key("card")->WithState([&](keysim::KeyState& k) { left = k.fido.credentials.size(); });
        EXPECT_EQ(left, c.left) << c.what;
        EXPECT_EQ(FidoHIDDisConnect(h), 0u);
        RemoveCard("card");
    }
}

// A passkey operation on a card is one sequence under the device lock: a
// thread that keeps selecting the OTP applet meanwhile never comes between
// the FIDO applet's selection and the CTAP commands behind it (the card
// answers NFCCTAP_MSG with 69 85 while the OTP applet is selected).
TEST_F(DevApiPcsc, AnotherThreadNeverSplitsACardsCtapSequence) {
    ASSERT_EQ(TinyEccInit(), 0u);
    InsertCardWith("card", {"vendorConfig=0", "pinSet=1"});
    ASSERT_EQ(keysim::RunControlCommand(*sim, "seed card rp=a.example user=a"), "ok");
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(reader.c_str(), &h), 0u);
    ASSERT_EQ(ManagerType(h), DEV_TYPE_READER);

    Driver other;
    DevRecord* rec = nullptr;
    ASSERT_EQ(other.Connect(reader.c_str(), &rec, DEV_TYPE_READER), 0u);
    std::atomic<bool> stop{false};
    std::atomic<int> otpSelections{0};
    std::thread selector([&] {
        while (!stop.load()) {
            uint8_t reply[16];
            uint32_t replyLen = sizeof(reply);
            if (other.Transmit(rec, SELECT_OTP_APPLET, sizeof(SELECT_OTP_APPLET), reply,
                               &replyLen) == 0)
                ++otpSelections;
        }
    });
    auto list = std::make_unique<CredentialList>();
    for (int i = 0; i < 20; ++i) {
        std::memset(list.get(), 0, sizeof(*list));
        EXPECT_EQ(FidoEnumCredentials(h, "1234", 4, list.get()), 0u) << "run " << i;
        EXPECT_EQ(list->count, 1u) << "run " << i;
    }
    stop.store(true);
    selector.join();
    EXPECT_GT(otpSelections.load(), 0);
    other.Disconnect(rec);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

}  // namespace

namespace {

// The maker's card taken from the reader under its open handle: every
// operation of the device API that needs the card fails as the card is gone,
// logged once by the transport and once with the operation's name.
TEST_F(DevApiPcsc, ACardRemovedUnderItsHandleFailsEachCallLoggedOnce) {
    RingCapture ring("card-gone");
    ASSERT_TRUE(ring.Ok());
    InsertCardWith("card", {"pinSet=1"});
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(reader.c_str(), &h), 0u);
    ASSERT_EQ(ManagerType(h), DEV_TYPE_GM_CCID);
    DevInfoBlock info{};
    ASSERT_EQ(FidoGetDevInfo(h, &info), 0u);
    RemoveCard("card");
    // A card's proposed seed comes from the host.
    std::vector<std::pair<std::string, uint32_t>> other = NotOfferedByTheApduManager();
    other.emplace_back("OTPGenerateSeed", 0);
    ExpectEveryOperationLoggedOnce(ring, {"the maker's card", h, DEV_CARD_REMOVED, other});
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

// The same for a card only a reader manager drives: its applet selection
// does not try again on a card that has left, nor log the transport's code
// once more.
TEST_F(DevApiPcsc, ACardOnlyAReaderDrivesRemovedUnderItsHandleFailsEachCallLoggedOnce) {
    RingCapture ring("reader-card-gone");
    ASSERT_TRUE(ring.Ok());
    InsertCardWith("card", {"vendorConfig=0", "pinSet=1"});
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(reader.c_str(), &h), 0u);
    ASSERT_EQ(ManagerType(h), DEV_TYPE_READER);
    RemoveCard("card");
    // What a reader's manager does not offer gives 2; the complex-PIN status
    // is read from a status word the exchange never brought, and a proposed
    // seed comes from the host.
    std::vector<std::pair<std::string, uint32_t>> other = {
        {"KaFidoGetComplexPinStatus", DEV_ERR_CARD_SW}, {"OTPGenerateSeed", 0}};
    for (const char* op : {"FidoGetMinPinLen", "FidoFpEnroll", "FidoFpVerify", "FidoFpDelete",
                           "FidoFpRename", "FidoFpEnum", "FidoFpGetInfo", "FidoFpEnrollNoAuth",
                           "FidoSetInterfaces", "FidoEnableAutoEnter", "FidoSetNumericKeypad"})
        other.emplace_back(op, 2);
    ExpectEveryOperationLoggedOnce(ring,
                                   {"a card only a reader drives", h, DEV_CARD_REMOVED, other});
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

}  // namespace

namespace {

// The transport's record of a failed exchange.
std::string ExchangeRecord(uint32_t result) {
    char text[32];
    std::snprintf(text, sizeof(text), "u4Result = %08X", result);
    return text;
}

// Another program resets the card in the reader: every other handle on it
// learns of the reset at its next call.
void ResetByAnotherProgram(const std::string& reader) {
    SCARDCONTEXT context = 0;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context),
              SCARD_S_SUCCESS);
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    ASSERT_EQ(SCardConnect(context, reader.c_str(), SCARD_SHARE_SHARED,
                           SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol),
              SCARD_S_SUCCESS);
    EXPECT_EQ(SCardDisconnect(card, SCARD_RESET_CARD), SCARD_S_SUCCESS);
    SCardReleaseContext(context);
}

// A card pulled from its reader during a call: for a while pcscd answers
// "not transacted" and still shows the card. The call fails at once as a
// removed card does, logged once, and nothing more is sent: neither the
// reader manager's six attempts at the device information nor the OTP
// listing's four go on.
TEST_F(DevApiPcsc, ACardPulledDuringACallFailsAtOnceLoggedOnce) {
    RingCapture ring("card-pulled");
    ASSERT_TRUE(ring.Ok());
    const std::vector<std::string> readerOnly = {"vendorConfig=0"};
    struct Case {
        const char* what;
        std::vector<std::string> card;
        int manager;
        int answered;  // commands the card answers before it goes
        const char* operation;
        std::function<uint32_t(uint32_t)> call;
    };
    auto o = std::make_unique<CallOutputs>();
    const auto info = [&o](uint32_t h) { return FidoGetDevInfo(h, &o->info); };
    const auto list = [&o](uint32_t h) { return OTPEnumAccount(h, &o->accounts, &o->a); };
    const Case cases[] = {
        {"reader-only device information, at the applet", readerOnly, DEV_TYPE_READER, 0,
         "FidoGetDevInfo", info},
        {"reader-only device information, at the serial", readerOnly, DEV_TYPE_READER, 1,
         "FidoGetDevInfo", info},
        {"OTP listing of the maker's card, at the applet",
         {},
         DEV_TYPE_GM_CCID,
         0,
         "OTPEnumAccount",
         list},
        {"OTP listing of the maker's card, at the list",
         {},
         DEV_TYPE_GM_CCID,
         1,
         "OTPEnumAccount",
         list},
        {"OTP listing of a reader-only card, at the list", readerOnly, DEV_TYPE_READER, 1,
         "OTPEnumAccount", list},
    };
    size_t seen = ring.Records().size();
    for (const Case& c : cases) {
        InsertCardWith("card", c.card);
        uint32_t h = 0;
        ASSERT_EQ(FidoHIDConnect(reader.c_str(), &h), 0u) << c.what;
        ASSERT_EQ(ManagerType(h), c.manager) << c.what;
        sim->Key("card")->WithFaults([&c](keysim::Faults& f) { f.pullAfter = c.answered; });
        NewTexts(ring, &seen);
        scripted::FailTransmits(SCARD_S_SUCCESS);  // counts the real transmits
        EXPECT_EQ(c.call(h), DEV_CARD_REMOVED) << c.what;
        EXPECT_EQ(scripted::Transmits(), c.answered + 1) << c.what;
        ExpectLoggedOnce(c.what, c.operation, DEV_CARD_REMOVED, NewTexts(ring, &seen));
        EXPECT_EQ(FidoHIDDisConnect(h), 0u);
        RemoveCard("card");
    }
}

// Each code a departing card or reader can give, on the maker's card's OTP
// listing: the codes that say the card, its reader or the service has gone
// end the listing at once as a removed card, logged once; a card still in
// the reader after a failure keeps its failure and the listing's four
// attempts. Codes pcscd gives on cue come from it (a reset by another
// program); the others are scripted at the transmit, and pcscd tells the
// truth about the card, which stays in the reader.
TEST_F(DevApiPcsc, EachCodeOfADepartingCardOrReaderIsGoneAndAFailureWithTheCardKeepsItsRetries) {
    RingCapture ring("card-codes");
    ASSERT_TRUE(ring.Ok());
    constexpr int kListAttempts = 4;
    struct Case {
        const char* what;
        LONG scripted;  // SCARD_S_SUCCESS: the real transmit
        std::function<void()> cause;
        uint32_t result;
    };
    const auto nothing = [] {};
    const auto reset = [this] { ResetByAnotherProgram(reader); };
    const Case cases[] = {
        {"no card", SCARD_E_NO_SMARTCARD, nothing, DEV_CARD_REMOVED},
        {"removed card", SCARD_W_REMOVED_CARD, nothing, DEV_CARD_REMOVED},
        {"reader unavailable", SCARD_E_READER_UNAVAILABLE, nothing, DEV_CARD_REMOVED},
        {"unknown reader", SCARD_E_UNKNOWN_READER, nothing, DEV_CARD_REMOVED},
        {"no service", SCARD_E_NO_SERVICE, nothing, DEV_CARD_REMOVED},
        {"service stopped", SCARD_E_SERVICE_STOPPED, nothing, DEV_CARD_REMOVED},
        {"not transacted, the card still there", SCARD_E_NOT_TRANSACTED, nothing,
         static_cast<uint32_t>(SCARD_E_NOT_TRANSACTED)},
        {"reset by another program", SCARD_S_SUCCESS, reset,
         static_cast<uint32_t>(SCARD_W_RESET_CARD)},
    };
    size_t seen = ring.Records().size();
    for (const Case& c : cases) {
        InsertCardWith("card", {});
        uint32_t h = 0;
        ASSERT_EQ(FidoHIDConnect(reader.c_str(), &h), 0u) << c.what;
        ASSERT_EQ(ManagerType(h), DEV_TYPE_GM_CCID) << c.what;
        c.cause();
        NewTexts(ring, &seen);
        scripted::FailTransmits(c.scripted);
        OtpAccountTable accounts{};
        uint32_t count = 0;
        EXPECT_EQ(OTPEnumAccount(h, &accounts, &count), c.result) << c.what;
        const int transmits = scripted::Transmits();
        scripted::FailTransmits(SCARD_S_SUCCESS);
        const std::vector<std::string> texts = NewTexts(ring, &seen);
        if (c.result == DEV_CARD_REMOVED) {
            EXPECT_EQ(transmits, 1) << c.what;
            ExpectLoggedOnce(c.what, "OTPEnumAccount", c.result, texts);
        } else {
            EXPECT_EQ(transmits, kListAttempts) << c.what;
            EXPECT_EQ(std::count(texts.begin(), texts.end(), ExchangeRecord(c.result)),
                      kListAttempts)
                << c.what;
        }
        EXPECT_EQ(FidoHIDDisConnect(h), 0u);
        RemoveCard("card");
    }
}

// The service stops under an open handle: no exchange on it can ever work
// again, and the call fails as a removed card does, logged once.
TEST_F(DevApiPcsc, AServiceStoppedUnderTheHandleFailsAtOnceLoggedOnce) {
    RingCapture ring("service-gone");
    ASSERT_TRUE(ring.Ok());
    InsertCardWith("card", {});
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(reader.c_str(), &h), 0u);
    ASSERT_EQ(kill(pcscd, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pcscd, &status, 0), pcscd);
    pcscd = -1;
    size_t seen = ring.Records().size();
    scripted::FailTransmits(SCARD_S_SUCCESS);
    OtpAccountTable accounts{};
    uint32_t count = 0;
    EXPECT_EQ(OTPEnumAccount(h, &accounts, &count), DEV_CARD_REMOVED);
    EXPECT_EQ(scripted::Transmits(), 1);
    ExpectLoggedOnce("service stopped", "OTPEnumAccount", DEV_CARD_REMOVED, NewTexts(ring, &seen));
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

}  // namespace
