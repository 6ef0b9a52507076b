// The simulated key's card and feature-report fronts, and what getInfo
// says, driven directly (no sockets).
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "Apdu.h"
#include "Authenticator.h"
#include "CardFront.h"
#include "Cbor.h"
#include "FeatureEngine.h"

namespace {

using namespace keysim;
using Bytes = std::vector<uint8_t>;

// Holds the pieces a front needs, with the model chosen by name; apdus is declared after auth so
// it is built with an existing Authenticator.
struct KeyParts {
    explicit KeyParts(const char* model = "fido21") : apdus(auth) {
        ModelByName(model, &state.model);
    }
    std::mutex lock;
    KeyState state;
    Authenticator auth;
    ApduDispatcher apdus;
    Faults faults;
};

class CardTest : public ::testing::Test {
  protected:
    CardTest() : card(key.lock, key.state, key.auth, key.apdus, key.faults, DefaultCardAtr(), 1) {}
    Bytes Send(const Bytes& msg) { return card.Handle(msg.data(), msg.size()); }
    // Status word from the last two bytes, big-endian; 0 for replies shorter than two bytes.
    static uint16_t Sw(const Bytes& r) {
        return r.size() < 2 ? 0 : r[r.size() - 2] << 8 | r.back();
    }

    KeyParts key;
    CardFront card;
};

const Bytes kPassThroughGetInfo = {0x80, 0xC5, 0x03, 0x00, 0x01, 0x04};
// The same getInfo with CLA 0x90: the ISO 7816 chaining bit 0x10 marks it as a part still to be
// continued.
const Bytes kChainedGetInfoPart = {0x90, 0xC5, 0x03, 0x00, 0x01, 0x04};
const Bytes kSelectOtp = {0x00, 0xA4, 0x04, 0x00, 0x08, 0xF0, 0x00,
                          0x00, 0x01, 0x4F, 0x74, 0x70, 0x01};

// A chained part is acknowledged with SW_OK. If the next command is the whole getInfo, the two
// parts join into a 2-byte CTAP request, which getInfo refuses with INVALID_LENGTH; any command or
// power event in between must drop the pending part, so that getInfo succeeds on its own.
TEST_F(CardTest, ChainedDataDiesWithPowerResetAndAnyOtherCommand) {
    struct {
        const char* what;
        Bytes between;
        uint8_t ctapStatus;  // of the getInfo that ends the chain
    } cases[] = {
        {"nothing between: the parts join", {}, CTAP1_ERR_INVALID_LENGTH},
        {"power off", {0x00}, CTAP2_OK},
        {"power on", {0x01}, CTAP2_OK},
        {"reset", {0x02}, CTAP2_OK},
        {"SELECT", kSelectOtp, CTAP2_OK},
        {"another command", {0x80, 0xC5, 0x02, 0x0A, 0x00}, CTAP2_OK},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Sw(Send(kChainedGetInfoPart)), SW_OK) << c.what;
        if (!c.between.empty()) Send(c.between);
        Bytes reply = Send(kPassThroughGetInfo);
        ASSERT_EQ(Sw(reply), SW_OK) << c.what;
        EXPECT_EQ(reply[0], c.ctapStatus) << c.what;
    }
}

// Unknown classes are refused with SW_CLA_NOT_SUPPORTED, and unknown instructions under a known
// class with SW_INS_NOT_SUPPORTED.
TEST_F(CardTest, UnknownClassesAndInstructions) {
    struct {
        Bytes apdu;
        uint16_t sw;
    } cases[] = {
        {{0xFF, 0xCA, 0x00, 0x00, 0x00}, SW_CLA_NOT_SUPPORTED},  // a reader's pseudo-APDU
        {{0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}, SW_CLA_NOT_SUPPORTED},
        {{0x00, 0x99, 0x00, 0x00}, SW_INS_NOT_SUPPORTED},
        {{0x80, 0x99, 0x00, 0x00}, SW_INS_NOT_SUPPORTED},
    };
    for (const auto& c : cases) EXPECT_EQ(Sw(Send(c.apdu)), c.sw) << std::hex << +c.apdu[0];
    // CLA FF has the chaining bit, yet opened no chain: getInfo is whole.
    Bytes reply = Send(kPassThroughGetInfo);
    EXPECT_EQ(reply[0], CTAP2_OK);
}

// With 64-byte card chunks, getInfo comes back as 64 bytes plus 61 xx, where xx counts the
// remaining bytes. GET RESPONSE with Le 16 returns 16 of them and says total - 80 remain; further
// GET RESPONSEs with Le 00 fetch the rest. The reassembly must equal getInfo from a fresh default
// state, and a GET RESPONSE with nothing pending gives 6985.
TEST_F(CardTest, GetResponseGivesWhatLeAsks) {
    key.faults.cardChunk = 64;
    Bytes first = Send(kPassThroughGetInfo);
    ASSERT_EQ(first.size(), 66u);
    ASSERT_EQ(first[64], 0x61);
    const size_t total = 64 + first[65];
    Bytes whole(first.begin(), first.begin() + 64);
    Bytes part = Send({0x80, 0xC0, 0x00, 0x00, 0x10});
    ASSERT_EQ(part.size(), 18u);
    EXPECT_EQ(part[16], 0x61);
    EXPECT_EQ(part[17], total - 80);
    whole.insert(whole.end(), part.begin(), part.begin() + 16);
    // Bounded at 10 rounds so a reply that never reaches 9000 cannot loop forever.
    for (int i = 0; i < 10 && Sw(part) != SW_OK; ++i) {
        part = Send({0x00, 0xC0, 0x00, 0x00, 0x00});
        whole.insert(whole.end(), part.begin(), part.end() - 2);
    }
    ASSERT_EQ(Sw(part), SW_OK);
    KeyState same;
    ModelByName("fido21", &same.model);
    EXPECT_EQ(whole, CtapGetInfo(same, nullptr, 0).reply);
    EXPECT_EQ(Sw(Send({0x00, 0xC0, 0x00, 0x00, 0x00})), 0x6985);  // nothing left
}

// Feature reports: report id, mark 21, PCB, LEN, 61 data bytes.
Bytes FeatureFrame(uint8_t pcb, const Bytes& data) {
    // 65 bytes in all; the report id stays 0, the length is one byte, and the data must fit in the
    // 61 bytes after the header.
    Bytes r(65, 0);
    r[1] = 0x21;
    r[2] = pcb;
    r[3] = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), r.begin() + 4);
    return r;
}

// The first poll shows PCB 0x20, with more getInfo frames pending. After a new command, the next
// poll must carry only that command's answer: PCB 0, length 2 and 6D00, with no leftover getInfo
// frame.
TEST(KeysimFeature, AnAbandonedReplyNeverAnswersTheNextCommand) {
    KeyParts key("feature21");
    FeatureEngine engine(key.state, key.apdus, key.faults);
    auto now = Clock::now();
    auto send = [&](const Bytes& apdu) {
        Bytes frame = FeatureFrame(0x00, apdu);
        ASSERT_EQ(engine.SetFeature(frame.data(), frame.size(), now), 0u);
    };
    auto poll = [&] {
        Bytes r(65, 0);
        EXPECT_EQ(engine.GetFeature(0, r.data(), r.size(), now), 0u);
        return r;
    };
    send(kPassThroughGetInfo);
    Bytes first = poll();
    EXPECT_EQ(first[2], 0x20);  // more frames of getInfo wait
    // The host gives up and sends another command: only its answer comes.
    send({0x80, 0x99, 0x00, 0x00});
    Bytes next = poll();
    EXPECT_EQ(next[2], 0x00);
    EXPECT_EQ(Bytes(next.begin() + 3, next.begin() + 6), (Bytes{2, 0x6D, 0x00}));
}

// For each model and for both USB and card transport, getInfo is decoded and checked: uv and key
// 0x12 appear only with a fingerprint sensor, the first transport follows the card flag, and
// maxMsgSize (key 5) equals MAX_MSG_SIZE. The AAGUIDs (key 3) collected into a set must number 5,
// one per model, so both transports of a model share one.
TEST(KeysimGetInfo, TellsTheTruthPerModelAndTransport) {
    std::set<Bytes> aaguids;
    for (const char* model : {"fido20", "fido21", "fido21-bio", "feature20", "feature21"}) {
        for (bool card : {false, true}) {
            KeyState state;
            ASSERT_TRUE(ModelByName(model, &state.model));
            state.card = card;
            Bytes reply = CtapGetInfo(state, nullptr, 0).reply;
            ASSERT_EQ(reply[0], CTAP2_OK);
            cbor::Value info;
            ASSERT_TRUE(cbor::Decode(reply.data() + 1, reply.size() - 1, &info, nullptr));
            aaguids.insert(info.Find(cbor::Value::Int(3))->bytes);
            const cbor::Value* options = info.Find(cbor::Value::Int(4));
            const bool bio = state.model.fingerprint;
            EXPECT_EQ(options->Find(cbor::Value::Text("uv")) != nullptr, bio) << model;
            EXPECT_EQ(info.Find(cbor::Value::Int(0x12)) != nullptr, bio) << model;
            if (bio) {
                EXPECT_EQ(info.Find(cbor::Value::Int(0x12))->AsInt(), 2);  // fingerprint
            }
            if (const cbor::Value* transports = info.Find(cbor::Value::Int(9))) {
                EXPECT_EQ(transports->items.at(0).text, card ? "nfc" : "usb") << model;
            }
            EXPECT_EQ(info.Find(cbor::Value::Int(5))->AsInt(), static_cast<int64_t>(MAX_MSG_SIZE));
        }
    }
    EXPECT_EQ(aaguids.size(), 5u);  // one per model
    // A request longer than announced is refused with the length error.
    KeyState state;
    ModelByName("fido21", &state.model);
    Authenticator auth;
    // One byte over MAX_MSG_SIZE, starting with the getInfo command byte, must be refused by
    // length before any command runs.
    Bytes longRequest(MAX_MSG_SIZE + 1, 0);
    longRequest[0] = CTAP2_GET_INFO;
    EXPECT_EQ(auth.Handle(state, longRequest.data(), longRequest.size()).reply,
              Bytes{CTAP1_ERR_INVALID_LENGTH});
}

}  // namespace
