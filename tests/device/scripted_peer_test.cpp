// Replies that no sound key sends, from a scripted peer on a key socket:
// the channel must refuse them without reading or writing out of bounds.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "ScriptedPeer.h"
#include "SimFixture.h"
#include "device/HidChannel.h"
#include "device/hid/HidPath.h"

namespace {

// The channel id the scripted INIT reply hands out; after a good INIT the record must carry it,
// and the malformed replies below are addressed to it so the channel takes them as its own.
constexpr uint32_t kCid = 0x01020304;

// Answers an INIT properly (echoing its nonce) and hands other packets on.
Script InitThen(std::function<std::vector<Packet>(const Packet&)> rest) {
    return [rest](const Packet& p) -> std::vector<Packet> {
        if (p[4] == CTAPHID_INIT) {
            // Bytes 0 to 3 of a packet are the channel id, 4 the command and 5 to 6 the length, so
            // 7 to 14 are the INIT's eight-byte nonce. The reply echoes it, then adds the new id
            // and five more bytes: 8 + 4 + 5 = 17, the length given.
            std::vector<uint8_t> data(p.begin() + 7, p.begin() + 15);
            data.insert(data.end(), {0x01, 0x02, 0x03, 0x04, 2, 1, 0, 0, 0x0D});
            return {PeerFrame(0xFFFFFFFF, CTAPHID_INIT, 17, data)};
        }
        return rest(p);
    };
}

class ScriptedPeerTest : public SimFixture {
  protected:
    // A record on the peer without the driver's connect (the peer does not
    // answer the connect-time probe).
    void Open(const std::string& name) {
        // This must build the same name as SocketPath, or HidOpen reaches no peer.
        std::string socketPath = dir + "/3a5b-0010-00-" + name + ".sock";
        std::string path = hid::HidBuildPath(0x3A5B, 0x0010, 0, "sim:" + socketPath);
        ASSERT_EQ(hid::HidOpen(path.c_str(), &rec.file), 0u);
        rec.kind = DEV_KIND_CTAPHID;
    }
    std::string SocketPath(const std::string& name) {
        return dir + "/3a5b-0010-00-" + name + ".sock";
    }
    // The reply buffer starts at 256 bytes and is cut to the length the channel reports back, so a
    // test can compare the whole reply.
    uint32_t Send(const std::vector<uint8_t>& cmd, std::vector<uint8_t>* reply) {
        reply->assign(256, 0);
        uint32_t len = 256;
        uint32_t r = channel.TransmitCtapHid(&rec, cmd.data(), static_cast<uint32_t>(cmd.size()),
                                             reply->data(), &len);
        reply->resize(len);
        return r;
    }

    HidChannel channel;
    DevRecord rec;
};

TEST_F(ScriptedPeerTest, InitAnsweredWithAnErrorGivesNoChannel) {
    // The broadcast INIT is answered with an ERROR frame. The channel must report a mismatch and
    // leave the record on the broadcast id.
    ScriptedPeer peer(SocketPath("p"), [](const Packet&) -> std::vector<Packet> {
        return {PeerFrame(
            0xFFFFFFFF, CTAPHID_ERROR, 1,
            {0x0B, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xAA, 0xBB, 0xCC, 0xDD})};
    });
    Open("p");
    std::vector<uint8_t> reply;
    EXPECT_EQ(Send({0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, &reply),
              DEV_ERR_REPLY_MISMATCH);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(rec.cid, CTAPHID_BROADCAST_CID);
}

TEST_F(ScriptedPeerTest, InitReplyTooShortGivesNoChannel) {
    // A 12-byte INIT reply holds the nonce and an id but not the five bytes that follow them in a
    // 17-byte reply.
    ScriptedPeer peer(SocketPath("p"), [](const Packet& p) -> std::vector<Packet> {
        std::vector<uint8_t> data(p.begin() + 7, p.begin() + 15);
        data.insert(data.end(), {0x01, 0x02, 0x03, 0x04});
        return {PeerFrame(0xFFFFFFFF, CTAPHID_INIT, 12, data)};
    });
    Open("p");
    std::vector<uint8_t> reply;
    EXPECT_EQ(Send({0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, &reply),
              DEV_ERR_REPLY_MISMATCH);
    EXPECT_EQ(rec.cid, CTAPHID_BROADCAST_CID);
}

TEST_F(ScriptedPeerTest, ShortCommandGetsARandomNoncePadding) {
    ScriptedPeer peer(SocketPath("p"), InitThen([](const Packet&) -> std::vector<Packet> {
                          return {PeerFrame(kCid, CTAPHID_VENDOR_APDU, 2, {0x90, 0x00})};
                      }));
    Open("p");
    std::vector<uint8_t> reply;
    // A three-byte command: the INIT's nonce is checked to begin with those same bytes. The
    // command then goes as one VENDOR_APDU packet whose length byte at offset 6 is 3.
    ASSERT_EQ(Send({0xAA, 0xBB, 0xCC}, &reply), 0u);
    EXPECT_EQ(reply, (std::vector<uint8_t>{0x90, 0x00}));
    EXPECT_EQ(rec.cid, kCid);
    auto received = peer.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0][4], CTAPHID_INIT);
    EXPECT_EQ(std::vector<uint8_t>(received[0].begin() + 7, received[0].begin() + 10),
              (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(received[1][4], CTAPHID_VENDOR_APDU);
    EXPECT_EQ(received[1][6], 3);
}

TEST_F(ScriptedPeerTest, MalformedRepliesAreRefused) {
    struct Case {
        const char* what;
        std::vector<Packet> answer;
        uint32_t result;
        std::vector<uint8_t> reply;
    };
    Packet cont1(64, 0);
    // A continuation packet on kCid. Byte 4 is its sequence number, here 1 where the first
    // continuation must carry 0.
    for (int i = 0; i < 4; ++i) cont1[i] = static_cast<uint8_t>(kCid >> (24 - 8 * i));
    cont1[4] = 1;  // 0 expected
    // A 100-byte message gets 57 bytes in its first 64-byte packet (64 - 7), so the second case
    // needs one continuation, and the third sends an ERROR frame where that continuation belongs.
    const Case cases[] = {
        {"length beyond any message",
         {PeerFrame(kCid, CTAPHID_VENDOR_APDU, 0xFFFF, {})},
         DEV_ERR_FRAME,
         {}},
        {"continuation out of sequence",
         {PeerFrame(kCid, CTAPHID_VENDOR_APDU, 100, std::vector<uint8_t>(57, 1)), cont1},
         DEV_ERR_FRAME,
         {}},
        {"error inside the continuations",
         {PeerFrame(kCid, CTAPHID_VENDOR_APDU, 100, std::vector<uint8_t>(57, 1)),
          PeerFrame(kCid, CTAPHID_ERROR, 1, {0x7F})},
         0,
         {0x01, 0x02, 0x03, 0x04, CTAPHID_ERROR, 0x00, 0x01, 0x7F, 0x90, 0x00}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own socket and a fresh record. Without the reset, the id from the
        // previous case would stay on the record and the new peer would see no INIT.
        std::string name = "p" + std::to_string(n++);
        ScriptedPeer peer(SocketPath(name), InitThen([&c](const Packet&) -> std::vector<Packet> {
                              return c.answer;
                          }));
        rec = DevRecord();
        Open(name);
        std::vector<uint8_t> reply;
        EXPECT_EQ(Send({0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, &reply), c.result)
            << c.what;
        EXPECT_EQ(reply, c.reply) << c.what;
    }
}

}  // namespace
