/*
 * Drives the CTAP HID engine directly with hand-built 64-byte packets and collects every frame it
 * emits through its send callback, so each test judges the engine only by what went out. A channel
 * comes from Init(), which must run before any non-broadcast traffic. Time is always passed in
 * explicitly to OnPacket, OnTimer and Press, so deadlines such as keepalives, touch timeouts and
 * abandoned messages are reached by choosing timestamps rather than by sleeping. The last test
 * checks the APDU parser's short and extended forms and where it finds Le.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Apdu.h"
#include "Authenticator.h"
#include "CtapHidEngine.h"

namespace {

using namespace keysim;

// Builds an initialization packet: channel id big-endian in bytes 0-3, command in byte 4,
// big-endian byte count in bytes 5-6, data from byte 7. The count is passed separately from the
// data, so a test can announce 100 bytes while only the first 57 travel in this packet and the
// rest must follow in continuation packets.
std::vector<uint8_t> Packet(uint32_t cid, uint8_t cmd, std::vector<uint8_t> data, uint16_t bcnt) {
    std::vector<uint8_t> p(64, 0);
    // For i = 0 the shift is 24, so the channel id's top byte lands in byte 0; for i = 3 the shift
    // is 0 and its lowest byte lands in byte 3.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(cid >> (24 - 8 * i));
    p[4] = cmd;
    p[5] = static_cast<uint8_t>(bcnt >> 8);
    p[6] = static_cast<uint8_t>(bcnt);
    // 57 is 64 minus the 7 header bytes; larger data is cut so the copy stays inside the packet.
    if (!data.empty()) std::memcpy(p.data() + 7, data.data(), data.size() < 57 ? data.size() : 57);
    return p;
}

// Reads back the big-endian channel id of a captured frame, the inverse of the layout written by
// Packet.
uint32_t Cid(const std::vector<uint8_t>& p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Members are initialised in declaration order: auth exists before apdus takes it, and sent is
// built before engine, whose callback appends to it.
class EngineTest : public ::testing::Test {
  protected:
    EngineTest()
        : apdus(auth), engine(state, auth, apdus, [this](const uint8_t* p, size_t n) {
              // Each emitted frame is copied into its own vector, so later assertions index frames
              // in the order they were sent.
              sent.emplace_back(p, p + n);
          }) {}

    // Opens a channel: sends INIT with an 8-byte nonce on the broadcast channel, checks that
    // exactly one reply arrives on broadcast and echoes the nonce, and returns the new channel id
    // read from the four bytes after the nonce.
    uint32_t Init() {
        const std::vector<uint8_t> nonce = {1, 2, 3, 4, 5, 6, 7, 8};
        auto p = Packet(BROADCAST_CID, HID_INIT, nonce, 8);
        // Cleared first so the size check counts only the INIT reply.
        sent.clear();
        engine.OnPacket(p.data(), p.size(), Clock::now());
        EXPECT_EQ(sent.size(), 1u);
        const auto& r = sent.back();
        EXPECT_EQ(Cid(r), BROADCAST_CID);
        EXPECT_EQ(r[4], HID_INIT);
        // 17 reply bytes: 8 for the nonce, 4 for the new channel id, and 5 more that these tests
        // do not inspect.
        EXPECT_EQ(r[6], 17);
        EXPECT_EQ(std::vector<uint8_t>(r.begin() + 7, r.begin() + 15), nonce);
        return static_cast<uint32_t>(r[15]) << 24 | r[16] << 16 | r[17] << 8 | r[18];
    }

    KeyState state;
    Authenticator auth;
    ApduDispatcher apdus;
    // Every frame the engine sent, in order; tests clear it right before the step they judge.
    std::vector<std::vector<uint8_t>> sent;
    CtapHidEngine engine;
};

// Two INITs must yield distinct, non-broadcast channels, and both keep working: a one-byte PING on
// each is echoed on that same channel.
TEST_F(EngineTest, InitGivesFreshChannels) {
    uint32_t a = Init();
    uint32_t b = Init();
    EXPECT_NE(a, b);
    EXPECT_NE(a, BROADCAST_CID);
    // Both stay valid.
    for (uint32_t cid : {a, b}) {
        sent.clear();
        auto p = Packet(cid, HID_PING, {9}, 1);
        engine.OnPacket(p.data(), p.size(), Clock::now());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Cid(sent[0]), cid);
        EXPECT_EQ(sent[0][7], 9);
    }
}

// Each case sends a one-byte packet that must be refused with one HID_ERROR frame carrying the
// error code as its first data byte: an unknown channel, channel 0, and a CBOR command on the
// broadcast channel.
TEST_F(EngineTest, RefusesUnknownChannelsAndCommands) {
    struct {
        uint32_t cid;
        uint8_t cmd;
        uint8_t error;
    } cases[] = {
        {0x12345678, HID_PING, HID_ERR_INVALID_CHANNEL},
        {0, HID_PING, HID_ERR_INVALID_CHANNEL},
        {BROADCAST_CID, HID_CBOR, HID_ERR_INVALID_CHANNEL},
    };
    for (const auto& c : cases) {
        // Cleared per case so every case is judged by its own single reply.
        sent.clear();
        auto p = Packet(c.cid, c.cmd, {4}, 1);
        engine.OnPacket(p.data(), p.size(), Clock::now());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][4], HID_ERROR);
        EXPECT_EQ(sent[0][7], c.error);
    }
    uint32_t cid = Init();
    sent.clear();
    auto p = Packet(cid, 0x83, {0}, 1);  // U2F MSG: not spoken
    engine.OnPacket(p.data(), p.size(), Clock::now());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][7], HID_ERR_INVALID_CMD);
}

// A 100-byte PING on channel a leaves 43 bytes still to come after its first packet; a PING on
// channel b meanwhile must get CHANNEL_BUSY on b, while a's message survives and the engine's
// counters record the interleaving and the busy reply.
TEST_F(EngineTest, AnotherChannelDuringAMessageIsBusyAndCounted) {
    uint32_t a = Init();
    uint32_t b = Init();
    sent.clear();
    std::vector<uint8_t> data(100, 0x42);
    auto first = Packet(a, HID_PING, data, 100);
    engine.OnPacket(first.data(), first.size(), Clock::now());
    auto other = Packet(b, HID_PING, {1}, 1);
    engine.OnPacket(other.data(), other.size(), Clock::now());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Cid(sent[0]), b);
    EXPECT_EQ(sent[0][7], HID_ERR_CHANNEL_BUSY);
    // The first message completes undisturbed.
    std::vector<uint8_t> cont(64, 0);
    for (int i = 0; i < 4; ++i) cont[i] = static_cast<uint8_t>(a >> (24 - 8 * i));
    cont[4] = 0;
    std::memset(cont.data() + 5, 0x42, 59);
    engine.OnPacket(cont.data(), cont.size(), Clock::now());
    // Three frames: the busy reply, then the 100-byte echo as an initialization packet with 57
    // bytes and a continuation packet carrying the remaining 43.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(Cid(sent[1]), a);
    EXPECT_EQ(sent[1][6], 100);
    EXPECT_EQ(engine.Snapshot().interleaved, 1u);
    EXPECT_EQ(engine.Snapshot().busyReplies, 1u);
}

// A continuation with sequence 1 where 0 is due must end the message with INVALID_SEQ and no echo.
TEST_F(EngineTest, WrongSequenceEndsTheMessage) {
    uint32_t a = Init();
    sent.clear();
    auto first = Packet(a, HID_PING, std::vector<uint8_t>(100, 1), 100);
    engine.OnPacket(first.data(), first.size(), Clock::now());
    std::vector<uint8_t> cont(64, 0);
    for (int i = 0; i < 4; ++i) cont[i] = static_cast<uint8_t>(a >> (24 - 8 * i));
    cont[4] = 1;  // 0 expected
    engine.OnPacket(cont.data(), cont.size(), Clock::now());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][7], HID_ERR_INVALID_SEQ);
}

// A CBOR selection waits for a touch: the engine answers at once with an UPNEEDED keepalive and
// arms a deadline at most 100 ms away; the timer at +100 ms emits one more frame; a CANCEL at +120
// ms ends the request with KEEPALIVE_CANCEL as a CBOR reply and leaves no deadline.
TEST_F(EngineTest, TouchWaitSendsKeepalivesAndAnswersCancel) {
    uint32_t a = Init();
    sent.clear();
    auto t0 = Clock::now();
    auto p = Packet(a, HID_CBOR, {CTAP2_SELECTION}, 1);
    engine.OnPacket(p.data(), p.size(), t0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][4], HID_KEEPALIVE);
    EXPECT_EQ(sent[0][7], KEEPALIVE_UPNEEDED);
    ASSERT_TRUE(engine.NextDeadline().has_value());
    // Because the deadline is no later than t0 + 100 ms, the OnTimer call below is at or past it
    // and must fire.
    EXPECT_LE(*engine.NextDeadline() - t0, std::chrono::milliseconds(100));
    engine.OnTimer(t0 + std::chrono::milliseconds(100));
    EXPECT_EQ(sent.size(), 2u);
    auto cancel = Packet(a, HID_CANCEL, {}, 0);
    engine.OnPacket(cancel.data(), cancel.size(), t0 + std::chrono::milliseconds(120));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2][4], HID_CBOR);
    EXPECT_EQ(sent[2][7], CTAP2_ERR_KEEPALIVE_CANCEL);
    EXPECT_FALSE(engine.NextDeadline().has_value());
}

// Press completes the pending selection with CTAP2_OK and returns true; a second Press with
// nothing waiting returns false. Then, with a 500 ms touch timeout, the same request left alone
// until the timer at +600 ms ends with USER_ACTION_TIMEOUT.
TEST_F(EngineTest, PressAnswersAndTimeoutEnds) {
    uint32_t a = Init();
    auto p = Packet(a, HID_CBOR, {CTAP2_SELECTION}, 1);
    auto t0 = Clock::now();
    engine.OnPacket(p.data(), p.size(), t0);
    EXPECT_TRUE(engine.Press(t0));
    EXPECT_EQ(sent.back()[7], CTAP2_OK);
    EXPECT_FALSE(engine.Press(t0));
    engine.SetTouchTimeout(std::chrono::milliseconds(500));
    engine.OnPacket(p.data(), p.size(), t0);
    engine.OnTimer(t0 + std::chrono::milliseconds(600));
    EXPECT_EQ(sent.back()[4], HID_CBOR);
    EXPECT_EQ(sent.back()[7], CTAP2_ERR_USER_ACTION_TIMEOUT);
}

// With a 500 ms transaction timeout, a message whose rest never arrives blocks other channels only
// until the deadline: the timer then sends MSG_TIMEOUT on channel a, clears assembly, and b's PING
// is served again.
TEST_F(EngineTest, AnAbandonedMessageTimesOutAndFreesTheKey) {
    uint32_t a = Init();
    uint32_t b = Init();
    engine.SetTransactionTimeout(std::chrono::milliseconds(500));
    sent.clear();
    auto t0 = Clock::now();
    auto first = Packet(a, HID_PING, std::vector<uint8_t>(100, 7), 100);
    engine.OnPacket(first.data(), first.size(), t0);
    ASSERT_TRUE(engine.NextDeadline().has_value());
    // The deadline counts from the first packet; the busy reply at +100 ms does not move it, since
    // the timer at exactly +500 ms still ends the message.
    EXPECT_EQ(*engine.NextDeadline(), t0 + std::chrono::milliseconds(500));
    auto other = Packet(b, HID_PING, {1}, 1);
    engine.OnPacket(other.data(), other.size(), t0 + std::chrono::milliseconds(100));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][7], HID_ERR_CHANNEL_BUSY);
    // The host never sends the rest: the key gives up on it.
    engine.OnTimer(t0 + std::chrono::milliseconds(500));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Cid(sent[1]), a);
    EXPECT_EQ(sent[1][4], HID_ERROR);
    EXPECT_EQ(sent[1][7], HID_ERR_MSG_TIMEOUT);
    EXPECT_FALSE(engine.Snapshot().assembling);
    EXPECT_FALSE(engine.NextDeadline().has_value());
    // Other channels are served again.
    engine.OnPacket(other.data(), other.size(), t0 + std::chrono::milliseconds(600));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(Cid(sent[2]), b);
    EXPECT_EQ(sent[2][4], HID_PING);
}

// faults().nextCid dictates the id the next INIT should hand out; 0, broadcast and an id already
// taken must be replaced by another, while the last, unused value is handed out as asked.
TEST_F(EngineTest, ReservedOrTakenChannelIdsAreNeverHandedOut) {
    uint32_t taken = Init();
    for (uint32_t asked : {0u, BROADCAST_CID, taken, 0x0BADCAFEu}) {
        engine.faults().nextCid = asked;
        uint32_t got = Init();
        EXPECT_NE(got, 0u);
        EXPECT_NE(got, BROADCAST_CID);
        if (asked == 0x0BADCAFEu)
            EXPECT_EQ(got, asked);
        else
            EXPECT_NE(got, taken) << std::hex << asked;
    }
}

// Short form: one Lc byte; extended form: a 0 byte then a two-byte Lc, here 0x0002 giving two data
// bytes, followed by a two-byte Le. An Lc of 5 with one data byte present, or a buffer of 3 bytes,
// shorter than the 4-byte header, must be refused.
TEST(KeysimApdu, ParsesShortAndExtendedForms) {
    Apdu a;
    const uint8_t shortForm[] = {0x80, 0xC5, 0x03, 0x00, 0x01, 0x04};
    ASSERT_TRUE(ParseApdu(shortForm, sizeof(shortForm), &a));
    EXPECT_EQ(a.data, std::vector<uint8_t>{4});
    const uint8_t extended[] = {0x80, 0xC5, 0x03, 0x00, 0x00, 0x00, 0x02, 0x04, 0xA0, 0x00, 0x00};
    ASSERT_TRUE(ParseApdu(extended, sizeof(extended), &a));
    EXPECT_EQ(a.data, (std::vector<uint8_t>{4, 0xA0}));
    const uint8_t overlong[] = {0x80, 0xC5, 0x03, 0x00, 0x05, 0x04};
    EXPECT_FALSE(ParseApdu(overlong, sizeof(overlong), &a));
    EXPECT_FALSE(ParseApdu(overlong, 3, &a));
    // Le in its three places: alone, after short data, alone extended.
    const uint8_t leOnly[] = {0x80, 0xC0, 0x00, 0x00, 0x10};
    ASSERT_TRUE(ParseApdu(leOnly, sizeof(leOnly), &a));
    EXPECT_EQ(a.le, 16);
    EXPECT_TRUE(a.data.empty());
    // A short-form Le byte of 0 after the data means 256.
    const uint8_t withLe[] = {0x00, 0x84, 0x00, 0x00, 0x01, 0x07, 0x00};
    ASSERT_TRUE(ParseApdu(withLe, sizeof(withLe), &a));
    EXPECT_EQ(a.le, 256);
    // Extended Le alone: the 0 marker, then 0x0100, which is 256.
    const uint8_t extendedLe[] = {0x00, 0xC0, 0x00, 0x00, 0x00, 0x01, 0x00};
    ASSERT_TRUE(ParseApdu(extendedLe, sizeof(extendedLe), &a));
    EXPECT_EQ(a.le, 256);
    // Only the 4 header bytes: no Le at all, reported as -1.
    ASSERT_TRUE(ParseApdu(shortForm, 4, &a));
    EXPECT_EQ(a.le, -1);
}

}  // namespace
