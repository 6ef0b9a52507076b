// The CTAPHID manager's client PIN against a scripted key whose crypto is
// OpenSSL's: the frames it sends byte for byte, and the replies no sound
// key sends (a short key agreement, malformed tokens, refusals).
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>

#include "DevApiSim.h"
#include "RefPinKey.h"
#include "ScriptedPeer.h"
#include "device/DevApi.h"
#include "device/DevHandleMap.h"
#include "device/hid/HidPath.h"
#include "runtime/crypto/TinyEcc.h"

namespace {

constexpr uint32_t kCid = 0x0A0B0C0D;
constexpr uint8_t kInit = 0x86, kCbor = 0x90, kVendor = 0xC1;
const Bytes kKeyAgreementApdu = {0x80, 0xC5, 0x03, 0x00, 0x06, 0x06, 0xA2, 0x01, 0x01, 0x02, 0x02};

// A CTAPHID key: messages are gathered from their packets and answered by
// a function of (command, data); replies go out in as many packets as they
// need.
class PinPeer {
  public:
    using Handler = std::function<std::pair<uint8_t, Bytes>(uint8_t cmd, const Bytes& data)>;
    Handler handler;

    std::vector<Packet> Take(const Packet& p) {
        std::lock_guard<std::mutex> g(m_lock);
        if (p[4] & 0x80) {
            m_cid = static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
            m_cmd = p[4];
            m_need = static_cast<size_t>(p[5]) << 8 | p[6];
            m_data.assign(p.begin() + 7, p.begin() + 7 + std::min<size_t>(m_need, 57));
        } else {
            m_data.insert(m_data.end(), p.begin() + 5,
                          p.begin() + 5 + std::min<size_t>(m_need - m_data.size(), 59));
        }
        if (m_data.size() < m_need) return {};
        if (m_cmd == kInit) {
            // The nonce echoed, then channel id, versions and capabilities;
            // sized once (growing a short vector trips a false g++ 12
            // bounds warning).
            static const uint8_t kTail[] = {0x0A, 0x0B, 0x0C, 0x0D, 2, 1, 0, 0, 0x0D};
            Bytes data(8 + sizeof(kTail));
            std::copy(m_data.begin(), m_data.begin() + 8, data.begin());
            std::copy(std::begin(kTail), std::end(kTail), data.begin() + 8);
            return Split(m_cid, kInit, data);
        }
        messages.push_back(Concat({{m_cmd}, m_data}));
        auto reply = handler(m_cmd, m_data);
        return Split(m_cid, reply.first, reply.second);
    }
    std::vector<Bytes> Messages() {
        std::lock_guard<std::mutex> g(m_lock);
        return messages;
    }

  private:
    static std::vector<Packet> Split(uint32_t cid, uint8_t cmd, const Bytes& data) {
        std::vector<Packet> out = {PeerFrame(cid, cmd, static_cast<uint16_t>(data.size()), data)};
        for (size_t at = 57, seq = 0; at < data.size(); at += 59, ++seq) {
            Packet p(64, 0);
            for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(cid >> (24 - 8 * i));
            p[4] = static_cast<uint8_t>(seq);
            std::copy(data.begin() + at, data.begin() + std::min(data.size(), at + 59),
                      p.begin() + 5);
            out.push_back(p);
        }
        return out;
    }
    std::mutex m_lock;
    std::vector<Bytes> messages;
    uint32_t m_cid = 0;
    uint8_t m_cmd = 0;
    size_t m_need = 0;
    Bytes m_data;
};

class FidoPinScripted : public DevApiSimTest {
  protected:
    void SetUp() override {
        DevApiSimTest::SetUp();
        ASSERT_EQ(TinyEccInit(), 0u);
        peer.handler = [this](uint8_t cmd, const Bytes& data) { return Answer(cmd, data); };
        const std::string socketPath = dir + "/3a5b-0010-00-pin.sock";
        scripted = std::make_unique<ScriptedPeer>(socketPath,
                                                  [this](const Packet& p) { return peer.Take(p); });
        const std::string path = hid::HidBuildPath(0x3A5B, 0x0010, 0, "sim:" + socketPath);
        ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
    }
    void TearDown() override {
        FidoHIDDisConnect(h);
        scripted.reset();
        DevApiSimTest::TearDown();
    }
    IDevManager& Manager() { return *DevHandleMap::Instance().Find(h)->manager; }
    DevRecord* Record() { return DevHandleMap::Instance().Find(h)->rec; }

    // A key with OpenSSL's key agreement; clientPIN requests get `reply`
    // (the token encrypted under the shared secret when it is empty).
    std::pair<uint8_t, Bytes> Answer(uint8_t cmd, const Bytes& data) {
        if (cmd == kVendor && data == kKeyAgreementApdu)
            return {kVendor, agreement.empty() ? Concat({key.KeyAgreementReply(), {0x90, 0x00}})
                                               : agreement};
        if (cmd == kVendor) return {kVendor, {0x6D, 0x00}};
        secret = key.SharedSecret(Concat({Slice(data, 18, 32), Slice(data, 53, 32)}));
        if (!reply.empty()) return {kCbor, reply};
        return {kCbor, Concat({{0x00, 0xA1, 0x02, 0x58, 0x20}, RefAes256Cbc(true, secret, token)})};
    }
    // The messages after the connect's probe.
    std::vector<Bytes> Sent() {
        std::vector<Bytes> all = peer.Messages();
        return std::vector<Bytes>(all.begin() + probeMessages, all.end());
    }
    void MarkProbe() { probeMessages = peer.Messages().size(); }

    RefPinKey key;
    Bytes secret;
    Bytes agreement;
    Bytes reply;
    Bytes token = Bytes(32, 0x7E);
    PinPeer peer;
    std::unique_ptr<ScriptedPeer> scripted;
    uint32_t h = 0;
    size_t probeMessages = 0;
};

TEST_F(FidoPinScripted, SetPinSendsTheKeysFrames) {
    MarkProbe();
    reply = {0x00};
    ASSERT_EQ(FidoSetPin(h, "1234", 4), 0u);
    const std::vector<Bytes> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    // The key agreement through the vendor pass-through, then clientPIN.
    EXPECT_EQ(sent[0], Concat({{kVendor}, kKeyAgreementApdu}));
    ASSERT_EQ(sent[1].size(), 1u + 171);
    EXPECT_EQ(sent[1][0], kCbor);
    Bytes padded = {'1', '2', '3', '4'};
    padded.resize(64, 0);
    EXPECT_EQ(RefAes256Cbc(false, secret, Slice(sent[1], 1 + 107, 64)), padded);
}

TEST_F(FidoPinScripted, AKeyAgreementOfAnotherFormIsRefusedBeforeThePinGoesOut) {
    const Bytes good = key.KeyAgreementReply();
    const std::pair<Bytes, uint32_t> cases[] = {
        {Concat({Slice(good, 0, 40), {0x90, 0x00}}), DEV_ERR_BAD_REPLY},  // short
        {Concat({good, {0x6A, 0x80}}), DEV_ERR_KEY_REFUSED},  // refused by its status word
        {{0x90, 0x00}, DEV_ERR_BAD_REPLY},
    };
    for (const auto& c : cases) {
        MarkProbe();
        agreement = c.first;
        EXPECT_EQ(FidoSetPin(h, "1234", 4), c.second);
        EXPECT_EQ(Sent().size(), 1u);
    }
}

TEST_F(FidoPinScripted, TokenRepliesMapAsTheRoutinesSay) {
    struct Case {
        Bytes reply;  // empty: a good 32-byte token
        uint32_t verify;
        uint32_t uv;
    } const cases[] = {
        {{}, 0, 0},
        {Concat({{0x00, 0xA1, 0x02, 0x40}, Bytes(16, 1)}), DEV_ERR_BAD_TOKEN, DEV_ERR_BAD_TOKEN},
        {{0x00, 0xA1, 0x02}, DEV_ERR_BAD_TOKEN, DEV_ERR_BAD_TOKEN},
        {{0x31}, DEV_ERR_PIN_INVALID, 0x31},
        {{0x34}, DEV_ERR_PIN_BLOCKED, 0x34},
        {{0x35}, 0x35, 0x35},
        {{0x2F}, 0x2F, 0x2F},  // the UV token gives the key's own status
    };
    for (const Case& c : cases) {
        reply = c.reply;
        uint8_t out[32] = {};
        uint32_t outLen = 0;
        EXPECT_EQ(FidoVerifyPin(h, "1234", 4, out, &outLen), c.verify);
        EXPECT_EQ(Bytes(out, out + outLen), c.verify == 0 ? token : Bytes{});
        outLen = 0;
        EXPECT_EQ(Manager().FidoGetUvPermissionToken(Record(), out, &outLen), c.uv);
        EXPECT_EQ(outLen, c.uv == 0 ? 32u : 0u);
    }
    // Null outputs: the PIN is checked, nothing is written.
    reply.clear();
    EXPECT_EQ(FidoVerifyPin(h, "1234", 4, nullptr, nullptr), 0u);
}

}  // namespace
