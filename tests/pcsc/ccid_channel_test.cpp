// CcidChannel and the supported-card check through a real pcscd and vpcd,
// with the simulated key as the card.
#include <winscard.h>

#include <array>
#include <cstdio>
#include <map>

#include "Authenticator.h"
#include "CardFront.h"
#include "PcscFixture.h"
#include "device/ApduChain.h"
#include "device/CcidChannel.h"
#include "device/Driver.h"
#include "device/DriverEnum.h"

namespace {

// The card answers this with the eight characters FIDO_2_0 and 90 00 (see
// SelectsTheFidoAndOtpApplets); the other tests send it to select that applet before kNfcGetInfo.
const std::vector<uint8_t> kSelectFido = {0x00, 0xA4, 0x04, 0x00, 0x08, 0xA0, 0x00,
                                          0x00, 0x06, 0x47, 0x2F, 0x00, 0x01};
// Answered with 90 00 alone; OneResendButNeverOfACancelOrAFailedVerification forces its status
// word to see when the transport sends a command again.
const std::vector<uint8_t> kSelectOtp = {0x00, 0xA4, 0x04, 0x00, 0x08, 0xF0, 0x00,
                                         0x00, 0x01, 0x4F, 0x74, 0x70, 0x01};
// Sent only after kSelectFido on reader connections, and expected to give the same bytes as
// GetInfoOf("fido21").
const std::vector<uint8_t> kNfcGetInfo = {0x80, 0x10, 0x00, 0x00, 0x01, 0x04, 0x00};
// Sent on DEV_TYPE_GM_CCID connections with no selection first; it gives the same getInfo reply as
// kNfcGetInfo does after a selection.
const std::vector<uint8_t> kPassThroughGetInfo = {0x80, 0xC5, 0x03, 0x00, 0x01, 0x04};

uint32_t Exchange(Driver& driver, DevRecord* rec, const std::vector<uint8_t>& cmd,
                  std::vector<uint8_t>* reply, uint32_t capacity = 2048) {
    reply->assign(capacity, 0);
    uint32_t len = capacity;
    uint32_t r =
        driver.Transmit(rec, cmd.data(), static_cast<uint32_t>(cmd.size()), reply->data(), &len);
    // Keeps only what the driver reports. A 10-byte reply in 2048 leaves 10 bytes. A reported
    // length above the capacity leaves the vector empty, so a test never sees bytes the driver did
    // not write.
    reply->resize(len <= capacity ? len : 0);
    return r;
}

// Builds the expected reply from the simulator's own getInfo for a fresh state of the model. It
// adds 90 00 because the card transport ends every reply with a status word.
std::vector<uint8_t> GetInfoOf(const char* model) {
    keysim::KeyState state;
    keysim::ModelByName(model, &state.model);
    state.card = true;  // the card announces NFC as its transport
    std::vector<uint8_t> reply = keysim::CtapGetInfo(state, nullptr, 0).reply;
    reply.push_back(0x90);
    reply.push_back(0x00);
    return reply;
}

// One Driver and at most one open record per test. Tests that close the record themselves set
// `rec` back to null so TearDown does not close it twice.
class CcidTest : public PcscFixture {
  protected:
    // ASSERT_EQ in a helper returns only from Connect, not from the test that called it.
    void Connect(uint32_t type) { ASSERT_EQ(driver.Connect(reader.c_str(), &rec, type), 0u); }
    void TearDown() override {
        if (rec != nullptr) driver.Disconnect(rec);
        PcscFixture::TearDown();
    }
    Driver driver;
    DevRecord* rec = nullptr;
};

// A reader-type connection gives the reader kind, and both applets answer with the expected
// replies.
TEST_F(CcidTest, SelectsTheFidoAndOtpApplets) {
    InsertCard("c");
    Connect(DEV_TYPE_READER);
    EXPECT_EQ(rec->kind, DEV_KIND_CCID_READER);
    std::vector<uint8_t> reply;
    ASSERT_EQ(Exchange(driver, rec, kSelectFido, &reply), 0u);
    EXPECT_EQ(reply, (std::vector<uint8_t>{'F', 'I', 'D', 'O', '_', '2', '_', '0', 0x90, 0x00}));
    ASSERT_EQ(Exchange(driver, rec, kSelectOtp, &reply), 0u);
    EXPECT_EQ(reply, (std::vector<uint8_t>{0x90, 0x00}));
}

// The maker's connection type gives the CCID kind, with vid and pid set from the reader. The
// pass-through command returns the full getInfo without any applet being selected.
TEST_F(CcidTest, MakersApdusOverTheCard) {
    InsertCard("c");
    Connect(DEV_TYPE_GM_CCID);
    EXPECT_EQ(rec->kind, DEV_KIND_CCID);
    EXPECT_EQ(rec->vid, DEV_MAKER_VID);
    EXPECT_EQ(rec->pid, 0x0015);
    std::vector<uint8_t> reply;
    ASSERT_EQ(Exchange(driver, rec, kPassThroughGetInfo, &reply), 0u);
    EXPECT_EQ(reply, GetInfoOf("fido21"));
}

TEST_F(CcidTest, LongRepliesAreChained) {
    InsertCard("c");
    // Each part of a card reply is cut to 16 bytes, so getInfo only arrives through repeated GET
    // RESPONSE rounds that the driver joins into one reply.
    sim->Key("c")->WithFaults([](keysim::Faults& f) { f.cardChunk = 16; });
    Connect(DEV_TYPE_READER);
    std::vector<uint8_t> reply;
    ASSERT_EQ(Exchange(driver, rec, kSelectFido, &reply), 0u);
    ASSERT_EQ(Exchange(driver, rec, kNfcGetInfo, &reply), 0u);
    EXPECT_EQ(reply, GetInfoOf("fido21"));
    // At least, not exactly: the count depends on the getInfo length. The simulator's counter
    // shows the chaining really happened.
    EXPECT_GE(sim->Key("c")->Card().getResponses, 8u);
    // The whole chain does not fit a small buffer: refused, nothing copied.
    EXPECT_EQ(Exchange(driver, rec, kNfcGetInfo, &reply, 64), DEV_ERR_BUFFER_TOO_SMALL);
    EXPECT_TRUE(reply.empty());
}

// A card whose reply never ends: parts without data would be asked for for
// ever under the device lock, parts of one byte until the accumulator is
// full. Both are refused within the chain's rounds, and the card is served
// again afterwards.
TEST_F(CcidTest, AReplyThatNeverEndsIsRefused) {
    InsertCard("c");
    Connect(DEV_TYPE_GM_CCID);
    struct {
        int bytes;
        uint64_t getResponses;
    } const cases[] = {
        {0, 1},                     // 61 00, then a part that says 61 00 again
        {1, APDU_CHAIN_MAX_PARTS},  // a byte and 61 01, again and again
    };
    // Each case first reads the counter, because it keeps growing across cases. The same
    // connection then serves a good exchange, so a refused chain leaves the record usable.
    for (const auto& c : cases) {
        const uint64_t before = sim->Key("c")->Card().getResponses;
        sim->Key("c")->WithFaults([&](keysim::Faults& f) {
            f.cardTrickle = 2000;
            f.trickleBytes = c.bytes;
        });
        std::vector<uint8_t> reply;
        EXPECT_EQ(Exchange(driver, rec, kPassThroughGetInfo, &reply), DEV_ERR_FRAME) << c.bytes;
        EXPECT_TRUE(reply.empty()) << c.bytes;
        // With empty parts the driver gives up after one extra GET RESPONSE. With one-byte parts
        // it stops at exactly APDU_CHAIN_MAX_PARTS rounds.
        EXPECT_EQ(sim->Key("c")->Card().getResponses - before, c.getResponses) << c.bytes;
        ASSERT_EQ(Exchange(driver, rec, kPassThroughGetInfo, &reply), 0u) << c.bytes;
        EXPECT_EQ(reply, GetInfoOf("fido21")) << c.bytes;
    }
}

// `sent` is the number of times the card received the OTP selection. Only 69 82 gets a second
// sending, whose 90 00 is what the caller sees. Every other status word is handed back after one
// sending.
TEST_F(CcidTest, OneResendButNeverOfACancelOrAFailedVerification) {
    InsertCard("c");
    Connect(DEV_TYPE_READER);
    struct {
        uint16_t sw;
        uint64_t sent;
        std::vector<uint8_t> reply;
    } cases[] = {
        {0x6982, 2, {0x90, 0x00}},  // failed once, sent again, the second answer counts
        {0x6A83, 1, {0x6A, 0x83}}, {0x6FF9, 1, {0x6F, 0xF9}}, {0x6FF8, 1, {0x6F, 0xF8}},
        {0x6983, 1, {0x69, 0x83}}, {0x63C2, 1, {0x63, 0xC2}},
    };
    for (const auto& c : cases) {
        sim->Key("c")->WithFaults([&](keysim::Faults& f) {
            f.forceSw = 1;
            f.forcedSw = c.sw;
        });
        // Something else first, so that the repeat count starts afresh.
        std::vector<uint8_t> reply;
        ASSERT_EQ(Exchange(driver, rec, kSelectFido, &reply), 0u);
        sim->Key("c")->WithFaults([&](keysim::Faults& f) {
            f.forceSw = 1;
            f.forcedSw = c.sw;
        });
        // The driver returns 0 even when the forced status word is the reply: a status word is not
        // a transport error.
        ASSERT_EQ(Exchange(driver, rec, kSelectOtp, &reply), 0u) << std::hex << c.sw;
        EXPECT_EQ(reply, c.reply) << std::hex << c.sw;
        EXPECT_EQ(sim->Key("c")->Card().lastApduCount, c.sent) << std::hex << c.sw;
    }
}

TEST_F(CcidTest, RepliesWithoutAStatusWordAreErrors) {
    InsertCard("c");
    Connect(DEV_TYPE_GM_CCID);
    // The card's reply lacks the two status bytes. The driver reports a frame error and passes no
    // partial data on.
    sim->Key("c")->WithFaults([](keysim::Faults& f) { f.cardShort = 1; });
    std::vector<uint8_t> reply;
    EXPECT_EQ(Exchange(driver, rec, kPassThroughGetInfo, &reply), DEV_ERR_FRAME);
    EXPECT_TRUE(reply.empty());
}

TEST_F(CcidTest, StaleBytesNeverTurnATransportErrorIntoSuccess) {
    InsertCard("c");
    Connect(DEV_TYPE_GM_CCID);
    RemoveCard("c");
    // The caller's buffer still holds a good status word from before.
    std::vector<uint8_t> buffer = {0x90, 0x00, 0x90, 0x00};
    uint32_t len = static_cast<uint32_t>(buffer.size());
    uint32_t result =
        driver.Transmit(rec, kPassThroughGetInfo.data(),
                        static_cast<uint32_t>(kPassThroughGetInfo.size()), buffer.data(), &len);
    EXPECT_NE(result, 0u);
    // The length must be zeroed as well as the result being non-zero, or a caller reading `len`
    // bytes would take the stale 90 00 as the card's answer.
    EXPECT_EQ(len, 0u);
}

TEST_F(CcidTest, ProtocolsFollowTheAtr) {
    struct {
        const char* what;
        std::vector<uint8_t> atr;
        uint32_t protocol;
    } cases[] = {
        {"T=0 only",
         keysim::MakeAtr({0x3B, 0x1B, 0x96}, {'B', 'R', 'V', 'F', 'I', 'D', 'O', 0, 0, 0, 1},
                         false),
         SCARD_PROTOCOL_T0},
        {"T=1 only", keysim::MakeAtr({0x3B, 0x80, 0x01}, {}, true), SCARD_PROTOCOL_T1},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case inserts its card under its own name (c0, c1) and removes it at the end, with
        // its own Driver and record.
        std::string name = "c" + std::to_string(n++);
        InsertCard(name, "fido21", c.atr);
        Driver d;
        DevRecord* r = nullptr;
        ASSERT_EQ(d.Connect(reader.c_str(), &r, DEV_TYPE_READER), 0u) << c.what;
        // The protocol on the record must be the one the ATR offers: T=0 for the first case, T=1
        // for the second.
        EXPECT_EQ(r->protocol, c.protocol) << c.what;
        std::vector<uint8_t> reply;
        ASSERT_EQ(Exchange(d, r, kSelectFido, &reply), 0u) << c.what;
        ASSERT_EQ(Exchange(d, r, kNfcGetInfo, &reply), 0u) << c.what;
        EXPECT_EQ(reply, GetInfoOf("fido21")) << c.what;
        d.Disconnect(r);
        RemoveCard(name);
    }
}

TEST_F(CcidTest, PresenceOfAPresentResetAndRemovedCard) {
    InsertCard("c");
    Connect(DEV_TYPE_READER);
    // Starts at 7, neither 0 nor 1, so the check proves CheckState wrote the value.
    uint32_t present = 7;
    ASSERT_EQ(driver.CheckState(rec, &present), 0u);
    EXPECT_EQ(present, 1u);
    // Another program resets the card: still there.
    SCARDCONTEXT ctx = 0;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx), SCARD_S_SUCCESS);
    SCARDHANDLE other = 0;
    DWORD protocol = 0;
    ASSERT_EQ(SCardConnect(ctx, reader.c_str(), SCARD_SHARE_SHARED,
                           SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &other, &protocol),
              SCARD_S_SUCCESS);
    // A reset through a second handle must still count as present; only removal gives 0. Both
    // cases return success.
    ASSERT_EQ(SCardReconnect(other, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                             SCARD_RESET_CARD, &protocol),
              SCARD_S_SUCCESS);
    ASSERT_EQ(driver.CheckState(rec, &present), 0u);
    EXPECT_EQ(present, 1u);
    SCardDisconnect(other, SCARD_LEAVE_CARD);
    SCardReleaseContext(ctx);
    RemoveCard("c");
    ASSERT_EQ(driver.CheckState(rec, &present), 0u);
    EXPECT_EQ(present, 0u);
    // The option slots mean nothing for a card.
    uint8_t status = 0;
    uint32_t len = 0;
    // The status and cancel calls have no meaning for a card and are refused, not faked.
    EXPECT_EQ(driver.GetStatus(rec, &status, &len), DEV_ERR_NOT_SUPPORTED);
    EXPECT_EQ(driver.CancelSend(rec, 0), DEV_ERR_NOT_SUPPORTED);
}

TEST_F(CcidTest, SupportedCardsThroughTheReader) {
    // Starts at 7 so that a 0 written for the empty reader is visible.
    uint32_t supported = 7;
    // A reader without a card: not supported, no error.
    EXPECT_EQ(IsSupportedReaderCard(reader.c_str(), &supported), 0u);
    EXPECT_EQ(supported, 0u);
    // A null reader name is a parameter error. An empty reader is not an error, only unsupported.
    EXPECT_EQ(IsSupportedReaderCard(nullptr, &supported), DEV_ERR_BAD_PARAM);
    struct {
        const char* what;
        std::vector<uint8_t> atr;
        uint32_t expected;
    } cases[] = {
        {"maker's card", keysim::DefaultCardAtr(), 1},
        {"86 8E inside",
         keysim::MakeAtr({0x3B, 0x88, 0x80, 0x01}, {0x11, 0x22, 0x86, 0x8E, 0, 0, 0, 0}, true), 1},
        {"masked entry 3",
         keysim::MakeAtr({0x3B, 0x88, 0x80, 0x01}, {0x89, 0x12, 0xA0, 0x34, 0x20, 0, 0, 0}, true),
         1},
        {"foreign card",
         keysim::MakeAtr({0x3B, 0x88, 0x80, 0x01}, {0x89, 0x12, 0xA1, 0x34, 0x20, 0, 0, 0}, true),
         0},
    };
    int n = 0;
    // The last two ATRs differ in one byte, 0xA0 against 0xA1, and get opposite answers.
    for (const auto& c : cases) {
        std::string name = "c" + std::to_string(n++);
        InsertCard(name, "fido21", c.atr);
        EXPECT_EQ(IsSupportedReaderCard(reader.c_str(), &supported), 0u) << c.what;
        EXPECT_EQ(supported, c.expected) << c.what;
        RemoveCard(name);
    }
}

// pcscd serves at most 200 contexts and 200 card handles a reader: a path
// that kept one would leave no room long before these rounds end.
TEST_F(CcidTest, NoConnectCheckOrListingKeepsAHandle) {
    // 250 rounds is more than the 200 limit, so leaking one context or handle per round would fail
    // before the loop ends.
    constexpr int kRounds = 250;
    uint32_t supported = 7;
    for (int i = 0; i < kRounds; ++i) {
        // With no card, the PC/SC code comes back to the caller as it is, cast to uint32_t.
        ASSERT_EQ(driver.Connect(reader.c_str(), &rec, DEV_TYPE_READER),
                  static_cast<uint32_t>(SCARD_E_NO_SMARTCARD))
            << i;
        ASSERT_EQ(IsSupportedReaderCard(reader.c_str(), &supported), 0u) << i;
        ASSERT_EQ(supported, 0u);
    }
    InsertCard("c");
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(IsSupportedReaderCard(reader.c_str(), &supported), 0u) << i;
        ASSERT_EQ(supported, 1u) << i;
        std::vector<std::string> readers;
        ASSERT_EQ(CcidListReaders(&readers, DevFilterTable{}, ENUM_ALL_READERS), 0u) << i;
        ASSERT_FALSE(readers.empty());
        ASSERT_EQ(readers[0], reader);
        ASSERT_EQ(driver.Connect(reader.c_str(), &rec, DEV_TYPE_READER), 0u) << i;
        ASSERT_EQ(driver.Disconnect(rec), 0u) << i;
        // Cleared after the explicit Disconnect so TearDown does not close the record a second
        // time.
        rec = nullptr;
    }
}

TEST_F(CcidTest, ReadersJoinTheDeviceList) {
    InsertCard("c");
    DevFilterTable maker{};
    // The vid sits in the upper 16 bits and the mask keeps only those bits. For example, 0x1234 in
    // `other` becomes 0x12340000 and matches any pid.
    maker.pairs[0] = {static_cast<uint32_t>(DEV_MAKER_VID) << 16, 0xFFFF0000};
    DevFilterTable other{};
    other.pairs[0] = {0x12340000, 0xFFFF0000};
    // Each name ends with its own NUL and the list ends with one more NUL. An empty list is
    // therefore a single NUL, as in the third case.
    const std::string both =
        reader + '\0' + "Brovantix FIDO2 Security Key(0015) 00 01" + '\0' + '\0';
    struct {
        const DevFilterTable* filter;
        uint32_t flags;
        std::string expected;
    } cases[] = {
        {&other, ENUM_ALL_READERS, both},  // every reader, whatever the filter
        {&maker, 0, both},                 // the maker's reader names pass the maker's filter
        {&other, 0, std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        // Filled with 0x55 so that any byte the enumeration fails to write inside `len` shows up
        // in the comparison.
        std::string buffer(1024, '\x55');
        uint32_t len = static_cast<uint32_t>(buffer.size());
        ASSERT_EQ(Driver::EnumDevices(*c.filter, &buffer[0], &len, c.flags), 0u);
        EXPECT_EQ(buffer.substr(0, len), c.expected);
    }
}

TEST_F(CcidTest, HidKeysComeBeforeReaders) {
    InsertCard("c");
    keysim::KeyModel model;
    ASSERT_TRUE(keysim::ModelByName("fido21", &model));
    ASSERT_TRUE(sim->Plug("h", model));
    // The HID key's path is built from the simulator's directory and socket name, in the order the
    // enumeration must list it: before every reader.
    const std::string hidPath =
        "hid#vid_3a5b&pid_0010&mi_00#sim:" + dir + "/" + keysim::Simulator::SocketName("h", model);
    DevFilterTable maker{};
    maker.pairs[0] = {static_cast<uint32_t>(DEV_MAKER_VID) << 16, 0xFFFF0000};
    std::string buffer(1024, '\x55');
    uint32_t len = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(Driver::EnumDevices(maker, &buffer[0], &len, ENUM_ALL_READERS), 0u);
    EXPECT_EQ(buffer.substr(0, len), hidPath + '\0' + reader + '\0' +
                                         "Brovantix FIDO2 Security Key(0015) 00 01" + '\0' + '\0');
}

TEST_F(CcidTest, PythonFido2ReadsGetInfoThroughPcsc) {
    InsertCard("c", "fido21");
    // Runs an outside Python script and keeps all of its output for the failure message. pclose
    // returning 0 means the script exited normally.
    std::string command =
        std::string("/usr/bin/python3 ") + TW_PYFIDO2_PCSC_GETINFO + " Brovantix 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<std::string, std::string> f;
    std::array<char, 512> line{};
    std::string all;
    // Reads at most 511 characters per call, so a longer line arrives in pieces.
    while (std::fgets(line.data(), line.size(), pipe) != nullptr) {
        std::string text(line.data());
        all += text;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        size_t eq = text.find('=');
        // Splits at the first '=', so a value may itself contain '='. A key that repeats keeps its
        // last value.
        if (eq != std::string::npos) f[text.substr(0, eq)] = text.substr(eq + 1);
    }
    ASSERT_EQ(pclose(pipe), 0) << all;
    EXPECT_EQ(f["devices"], "1");
    EXPECT_EQ(f["versions"], "FIDO_2_0,FIDO_2_1_PRE,FIDO_2_1");
    EXPECT_EQ(f["aaguid"], "5b3a6b657973696d0001020304050621");
    EXPECT_EQ(f["options"],
              "authnrCfg:1,clientPin:0,credMgmt:1,credentialMgmtPreview:1,makeCredUvNotRqd:1,"
              "pinUvAuthToken:1,plat:0,rk:1,setMinPINLength:1,up:1");
}

TEST(SupportedAtr, TableWithMasks) {
    struct {
        std::vector<uint8_t> atr;
        bool supported;
    } cases[] = {
        {{0x3B, 0x8B, 0x80, 0x01, 'B', 'R', 'V', 'F', 'I', 'D', 'O'}, true},
        {{0x3B, 0x8B, 0x80, 0x01, 'B', 'R', 'V', 'F', 'I', 'D', 'X'}, false},
        {{0x3B, 0x1B, 0x96, 'B', 'R', 'V', 'F', 'I', 'D', 'O', 0x00}, true},
        {{0x3B, 0x88, 0x80, 0x01, 0x89, 0x12, 0xA0, 0x34, 0x20}, true},
        {{0x3B, 0x88, 0x80, 0x01, 0x89, 0x12, 0xA0, 0x34, 0x21}, false},
        {{0x3B, 0x8F, 0x80, 0x01, 0x54, 0x4B, 0x00, 0x50, 0x49, 0x56, 0x04, 0x77, 0x38, 0x38, 0x38,
          0x38, 0x38, 0x38, 0x38},
         true},
        {{0x3B, 0x8F, 0x80, 0x01, 0x54, 0x4B, 0x01, 0x50}, false},
        {{0x3B, 0x00, 0x86, 0x8E}, true},
        {{0x3B, 0x00, 0x86}, false},
        // Only the first 16 bytes are compared: a longer ATR still matches.
        {{0x3B, 0x8F, 0x80, 0x01, 0x54, 0x4B, 0x00, 0x50, 0x49, 0x56, 0x04, 0x00, 0x38, 0x38, 0x38,
          0x38, 0x00, 0x00, 0x00},
         true},
        // A short ATR matches on its own bytes.
        {{0x3B, 0x88}, true},
    };
    // The ATR's size is printed on failure to tell the cases apart.
    for (const auto& c : cases)
        EXPECT_EQ(IsSupportedAtr(c.atr.data(), c.atr.size()), c.supported) << c.atr.size();
}

}  // namespace
