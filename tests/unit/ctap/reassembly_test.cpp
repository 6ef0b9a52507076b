// The I/O-free reply assemblers under the transports: CTAPHID packets,
// feature reports and a card's GET RESPONSE chain, fed by hand.
#include <gtest/gtest.h>

#include "RefPinKey.h"
#include "device/ApduChain.h"
#include "device/CtapHidReply.h"
#include "device/DevTypes.h"
#include "device/FeatureReply.h"
#include "device/HidChannel.h"

namespace {

// The channel our exchanges run on; packets carrying any other channel id are skipped rather than
// refused, so a reply to another client never breaks ours.
constexpr uint32_t kCid = 0x01020304;

// Builds one 64-byte CTAPHID packet: the channel id big-endian in bytes 0 to 3, then the command
// (initial packet) or sequence number (continuation), then `rest` from byte 5. For an initial
// packet `rest` starts with the two-byte big-endian payload length, e.g. {0, 60} for 60 bytes; the
// remaining bytes stay zero.
Bytes Packet(uint32_t cid, uint8_t cmdOrSeq, std::initializer_list<uint8_t> rest) {
    Bytes p(64, 0);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(cid >> (24 - 8 * i));
    p[4] = cmdOrSeq;
    std::copy(rest.begin(), rest.end(), p.begin() + 5);
    return p;
}

// Builds one 65-byte feature report: byte 0 is left zero, bytes 1 to 3 carry mark, pcb and len,
// and bytes 4 to 64 hold the counting pattern 0..60, so joined data can be checked by position.
Bytes Feature(uint8_t mark, uint8_t pcb, uint8_t len) {
    Bytes r(65, 0);
    r[1] = mark;
    r[2] = pcb;
    r[3] = len;
    for (size_t i = 0; i < 61; ++i) r[4 + i] = static_cast<uint8_t>(i);
    return r;
}

// Traces one reply: a foreign channel is skipped; a keep-alive of length 1 reports status 2; an
// initial CBOR packet announcing 60 bytes holds only 57 of them (64 - 7), so it asks for more;
// continuation 0 supplies the rest. Frame() keeps the 7-byte initial header, so 7 + 60 = 67 bytes,
// and index 64 is the first continuation byte.
TEST(CtapHidReply, GathersAReplyAndSkipsWhatIsNotOurs) {
    CtapHidReply reply(kCid, CTAPHID_CBOR, nullptr);
    EXPECT_EQ(reply.Take(Packet(0x0A0B0C0D, CTAPHID_CBOR, {0, 1}).data()), CtapHidVerdict::Skip);
    EXPECT_EQ(reply.Take(Packet(kCid, CTAPHID_KEEPALIVE, {0, 1, 2}).data()),
              CtapHidVerdict::KeepAlive);
    // The status is the keep-alive's one payload byte, read after Take has already returned
    // KeepAlive.
    EXPECT_EQ(reply.Status(), 2);
    EXPECT_EQ(reply.Take(Packet(kCid, CTAPHID_CBOR, {0, 60}).data()), CtapHidVerdict::Continue);
    EXPECT_EQ(reply.Take(Packet(0x0A0B0C0D, 0, {}).data()), CtapHidVerdict::Skip);
    EXPECT_EQ(reply.Take(Packet(kCid, 0, {0xAB}).data()), CtapHidVerdict::Complete);
    ASSERT_EQ(reply.Frame().size(), 67u);
    EXPECT_EQ(reply.Frame()[64], 0xAB);
}

// The continuation case sends sequence 1 where 0 is due. 0x2000 is 8192, more than the 57 + 128 ×
// 59 = 7609 bytes that one initial packet and 128 continuations can carry. An error packet with
// code 6 is Busy whether or not data has arrived; an error with any other code completes the
// exchange as ErrorReply.
TEST(CtapHidReply, RefusesWhatNoSoundKeySends) {
    struct Case {
        std::vector<Bytes> packets;
        CtapHidVerdict last;
    } const cases[] = {
        // A continuation out of sequence.
        {{Packet(kCid, CTAPHID_CBOR, {0, 200}), Packet(kCid, 1, {})}, CtapHidVerdict::BadFrame},
        // A length beyond any message.
        {{Packet(kCid, CTAPHID_CBOR, {0x20, 0x00})}, CtapHidVerdict::BadFrame},
        // Busy, at once or between continuations.
        {{Packet(kCid, CTAPHID_ERROR, {0, 1, 6})}, CtapHidVerdict::Busy},
        {{Packet(kCid, CTAPHID_CBOR, {0, 60}), Packet(kCid, CTAPHID_ERROR, {0, 1, 6})},
         CtapHidVerdict::Busy},
        // Another error ends the exchange as its reply.
        {{Packet(kCid, CTAPHID_CBOR, {0, 60}), Packet(kCid, CTAPHID_ERROR, {0, 9, 0x0B})},
         CtapHidVerdict::ErrorReply},
    };
    // Each case starts a fresh assembler and checks only the verdict on its last packet.
    for (const Case& c : cases) {
        CtapHidReply reply(kCid, CTAPHID_CBOR, nullptr);
        CtapHidVerdict v = CtapHidVerdict::Skip;
        for (const Bytes& p : c.packets) v = reply.Take(p.data());
        EXPECT_EQ(v, c.last);
    }
    // An INIT reply must echo our nonce.
    const uint8_t nonce[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // INIT runs on the broadcast channel and carries our nonce. A reply whose first 8 payload
    // bytes differ is skipped, not refused, because it may answer another client's INIT; only the
    // echoing reply completes.
    CtapHidReply init(0xFFFFFFFF, CTAPHID_INIT, nonce);
    EXPECT_EQ(init.Take(Packet(0xFFFFFFFF, CTAPHID_INIT, {0, 17, 9, 9, 9, 9, 9, 9, 9, 9}).data()),
              CtapHidVerdict::Skip);
    EXPECT_EQ(init.Take(Packet(0xFFFFFFFF, CTAPHID_INIT, {0, 17, 1, 2, 3, 4, 5, 6, 7, 8}).data()),
              CtapHidVerdict::Complete);
}

// A report with mark 0x00 is Unmarked. With mark 0x21, pcb 0xC3 means Wait, 0x20 with 61 bytes
// means Continue, and 0x01 with 3 bytes means Complete. The joined data is 61 + 3 = 64 bytes.
TEST(FeatureReply, JoinsFramesAndRefusesBadOnes) {
    FeatureReply reply(false, 1000);
    EXPECT_EQ(reply.Take(Feature(0x00, 0x00, 5).data()), FeatureVerdict::Unmarked);
    EXPECT_EQ(reply.Take(Feature(0x21, 0xC3, 1).data()), FeatureVerdict::Wait);
    EXPECT_EQ(reply.Take(Feature(0x21, 0x20, 61).data()), FeatureVerdict::Continue);
    EXPECT_EQ(reply.Take(Feature(0x21, 0x01, 3).data()), FeatureVerdict::Complete);
    EXPECT_EQ(reply.Data().size(), 64u);

    struct Case {
        bool poll;
        uint32_t capacity;
        std::vector<Bytes> reports;
        FeatureVerdict last;
    } const cases[] = {
        {false, 1000, {Feature(0x21, 0x20, 61), Feature(0x21, 0x02, 1)}, FeatureVerdict::BadFrame},
        {false, 1000, {Feature(0x21, 0x01, 1)}, FeatureVerdict::BadFrame},  // not from 0
        {false, 1000, {Feature(0x21, 0x00, 62)}, FeatureVerdict::BadFrame},
        {true, 1000, {Feature(0x21, 0x00, 41)}, FeatureVerdict::BadFrame},
        {false, 1000, {Feature(0x21, 0x40, 1)}, FeatureVerdict::BadFrame},
        {false, 60, {Feature(0x21, 0x00, 61)}, FeatureVerdict::TooLong},
        {false, 1000, {Feature(0x21, 0xC4, 0)}, FeatureVerdict::Resend},
    };
    // Refusals: after a 0x20 part, 0x02 is refused where 0x01 was accepted above. A length of 62
    // is more than the 61 data bytes a report holds. In poll mode a length of 41 is refused. A
    // capacity of 60 gives TooLong for a 61-byte part. pcb 0xC4 asks for a resend.
    for (const Case& c : cases) {
        FeatureReply r(c.poll, c.capacity);
        FeatureVerdict v = FeatureVerdict::Unmarked;
        for (const Bytes& b : c.reports) v = r.Take(b.data());
        EXPECT_EQ(v, c.last);
    }
}

// The first answer ends in 61 10: two data bytes, and 16 more to fetch, so `more` is set and le is
// 0x10. The second answer brings those 16 bytes with 90 00. The reply is 2 + 16 data bytes plus
// one final status word; the intermediate 61 xx is not kept. GET RESPONSE is built with class byte
// 0x80 and Le taken from the 61 xx.
TEST(ApduChain, JoinsPartsOverTheirStatusWords) {
    ApduChain chain(100);
    bool more = false;
    uint8_t le = 0;
    const Bytes first = {1, 2, 0x61, 0x10};
    ASSERT_EQ(chain.Take(first.data(), 4, &more, &le), 0u);
    EXPECT_TRUE(more);
    EXPECT_EQ(le, 0x10);
    Bytes second(16, 7);
    second.insert(second.end(), {0x90, 0x00});
    ASSERT_EQ(chain.Take(second.data(), 18, &more, &le), 0u);
    EXPECT_FALSE(more);
    EXPECT_EQ(chain.Reply().size(), 2u + 16 + 2);
    EXPECT_EQ(chain.StatusWord(), 0x9000);
    uint8_t getResponse[5];
    BuildGetResponse(0x10, getResponse);
    EXPECT_EQ(Bytes(getResponse, getResponse + 5), Bytes({0x80, 0xC0, 0x00, 0x00, 0x10}));

    // No status word, or more than the limit.
    ApduChain bad(100);
    // A single byte cannot hold a two-byte status word, so it is a framing error.
    EXPECT_EQ(bad.Take(first.data(), 1, &more, &le), DEV_ERR_FRAME);
    // Ninety-nine bytes of 0x61 end in 61 61, so the chain expects more. The next 4-byte part then
    // pushes the accumulated reply past the capacity of 100.
    const Bytes big(99, 0x61);
    ASSERT_EQ(bad.Take(big.data(), 99, &more, &le), 0u);
    EXPECT_EQ(bad.Take(big.data(), 4, &more, &le), DEV_ERR_BUFFER_TOO_SMALL);
}

// A chain is refused once it stops making progress (61 00 with no data) or runs past
// APDU_CHAIN_MAX_PARTS answers, counting the command's own. Taking the first answer plus MAX - 1
// more is still accepted; one more is refused. The full-part case gives 64 × 255 = 16320 data
// bytes, within the 16384 capacity.
TEST(ApduChain, AChainThatWouldNotEndIsAFramingError) {
    // parts: how many answers to GET RESPONSE follow the command's own
    // answer, each of `data` bytes and saying 61 xx; then the verdict on
    // the last one.
    struct Case {
        const char* what;
        uint32_t first;  // data bytes of the command's own answer
        uint32_t data;
        uint32_t parts;
        uint32_t verdict;
    } const cases[] = {
        {"a bare 61 00 first is asked for", 0, 16, 1, 0},
        {"a part of 61 00 without data", 0, 0, 1, DEV_ERR_FRAME},
        {"the same after some data", 4, 0, 1, DEV_ERR_FRAME},
        {"the last round allowed", 1, 1, APDU_CHAIN_MAX_PARTS - 1, 0},
        {"one round more", 1, 1, APDU_CHAIN_MAX_PARTS, DEV_ERR_FRAME},
        {"full parts fill the whole accumulator", 255, 255, 63, 0},
    };
    for (const Case& c : cases) {
        ApduChain chain(16384);
        bool more = false;
        uint8_t le = 0;
        // The command's own answer: `first` data bytes, then 61 with the length of the next part.
        Bytes part(c.first, 0x11);
        part.insert(part.end(), {0x61, static_cast<uint8_t>(c.data)});
        ASSERT_EQ(chain.Take(part.data(), static_cast<uint32_t>(part.size()), &more, &le), 0u)
            << c.what;
        ASSERT_TRUE(more) << c.what;
        // Every later part has `data` bytes and again announces `data` more, so the chain never
        // closes by itself.
        part.assign(c.data, 0x22);
        part.insert(part.end(), {0x61, static_cast<uint8_t>(c.data)});
        uint32_t r = 0;
        // The loop stops at the first nonzero verdict, so `r` is the verdict on the part that
        // failed, or 0 if all were taken.
        for (uint32_t i = 0; i < c.parts && r == 0; ++i)
            r = chain.Take(part.data(), static_cast<uint32_t>(part.size()), &more, &le);
        EXPECT_EQ(r, c.verdict) << c.what;
        // While nothing has failed, the last 61 xx must still ask for another GET RESPONSE.
        if (r == 0) {
            EXPECT_TRUE(more) << c.what;
        }
    }
    // Clearing the chain starts its rounds afresh.
    ApduChain chain(16384);
    bool more = false;
    uint8_t le = 0;
    const Bytes part = {0x33, 0x61, 0x01};
    // Each round takes MAX parts, which a fresh chain accepts. Without Clear(), the second round
    // would push the count to twice the limit.
    for (int round = 0; round < 2; ++round) {
        chain.Clear();
        uint32_t r = 0;
        for (uint32_t i = 0; i < APDU_CHAIN_MAX_PARTS && r == 0; ++i)
            r = chain.Take(part.data(), 3, &more, &le);
        EXPECT_EQ(r, 0u) << round;
    }
}

}  // namespace
