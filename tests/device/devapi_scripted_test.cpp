// The CTAPHID manager's device information against a scripted peer that
// sends replies no sound key sends: every length and header is checked
// before it is used, and a refused reply gives the result the device API
// promises for it. Also how a failed call is logged, there and on keys of
// every manager gone from under their handle.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DevApiSim.h"
#include "LoggedOnce.h"
#include "RingCapture.h"
#include "ScriptedPeer.h"
#include "device/DevApi.h"
#include "device/hid/HidPath.h"
#include "runtime/KaWinError.h"

namespace {

constexpr uint32_t kCid = 0x0A0B0C0D;
constexpr uint8_t kInit = 0x86, kCbor = 0x90, kError = 0xBF, kVendor = 0xC1, kVendorAlt = 0x89;

Packet Frame(uint32_t cid, uint8_t cmd, const std::vector<uint8_t>& data, int bcnt = -1) {
    return PeerFrame(cid, cmd, static_cast<uint16_t>(bcnt < 0 ? data.size() : bcnt), data);
}

// What the peer answers to one whole single-packet message.
struct Behaviour {
    bool badInit = false;             // INIT replies with a 16-byte length
    std::vector<uint8_t> info;        // reply to the information read
    std::vector<uint8_t> serialC1;    // reply to the serial on 0xC1
    std::vector<uint8_t> serialAlt;   // reply to the serial on 0x89
    std::vector<uint8_t> complexPin;  // reply to the complex-PIN read
    std::vector<uint8_t> getInfo = {0x00, 0xA0};
};

// Answers as a key would, with the replies the behaviour gives.
std::vector<Packet> Answer(const Behaviour& b, const Packet& p) {
    const uint32_t cid = static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    const uint8_t cmd = p[4];
    if (cmd == kInit) {
        // The nonce echoed, then channel id, versions and capabilities.
        const uint8_t tail[] = {0x0A, 0x0B, 0x0C, 0x0D, 2, 1, 0, 0, 0x0D};
        std::vector<uint8_t> data(8 + sizeof(tail));
        std::copy(p.begin() + 7, p.begin() + 15, data.begin());
        std::copy(std::begin(tail), std::end(tail), data.begin() + 8);
        return {Frame(cid, kInit, data, b.badInit ? 16 : 17)};
    }
    if (cmd == kCbor) return {Frame(cid, kCbor, b.getInfo)};
    if (cmd != kVendor && cmd != kVendorAlt) return {Frame(cid, kError, {0x01})};
    const uint8_t ins = p[8], p1 = p[9], p2 = p[10];
    std::vector<uint8_t> reply = {0x6D, 0x00};
    if (ins == 0xC5 && p1 == 0x02 && p2 == 0x00 && !b.info.empty()) reply = b.info;
    if (ins == 0xC5 && p1 == 0x02 && p2 == 0x0A && !b.complexPin.empty()) reply = b.complexPin;
    if (ins == 0x33) {
        const auto& serial = cmd == kVendor ? b.serialC1 : b.serialAlt;
        if (!serial.empty()) reply = serial;
    }
    return {Frame(cid, cmd, reply)};
}

// A scripted peer that answers by a behaviour.
class Peer : public ScriptedPeer {
  public:
    Peer(const std::string& path, Behaviour b)
        : ScriptedPeer(path, [b = std::move(b)](const Packet& p) { return Answer(b, p); }) {}
};

class DevApiScripted : public DevApiSimTest {
  protected:
    // Opens a scripted peer through the device API.
    uint32_t Open(const std::string& name, Behaviour b) {
        const std::string socketPath = dir + "/3a5b-0010-00-" + name + ".sock";
        peer = std::make_unique<Peer>(socketPath, std::move(b));
        const std::string path = hid::HidBuildPath(0x3A5B, 0x0010, 0, "sim:" + socketPath);
        uint32_t h = 0;
        EXPECT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
        return h;
    }
    void TearDown() override {
        peer.reset();
        DevApiSimTest::TearDown();
    }
    std::unique_ptr<Peer> peer;
};

const std::vector<uint8_t> kInfo = {0x00, 0x06, 0x00, 0x00, 0x00, 0x07, 1, 2, 3, 0x01, 0x90, 0x00};
const std::vector<uint8_t> kSerial = {0xD1, 3, 'A', 'B', 'C', 0x90, 0x00};

TEST_F(DevApiScripted, AWellFormedPeerIsRead) {
    uint32_t h = Open("good", {false, kInfo, kSerial, {}, {0x01, 0x90, 0x00}});
    DevInfoBlock info{};
    ASSERT_EQ(FidoGetDevInfo(h, &info), 0u);
    EXPECT_EQ(std::string(info.m_szDevSn, info.m_u4DevSnLen), "ABC");
    EXPECT_EQ(info.m_u4Appearance, 7u);
    EXPECT_EQ(info.m_u4FwVersion, 0x010203u);
    uint8_t complex = 0;
    EXPECT_EQ(KaFidoGetComplexPinStatus(h, &complex), 0u);
    EXPECT_EQ(complex, 1);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST_F(DevApiScripted, AnInitReplyWithTheWrongLengthIsAMismatch) {
    uint32_t h = Open("init", {true, kInfo, kSerial, {}, {0x01, 0x90, 0x00}});
    DevInfoBlock info{};
    EXPECT_EQ(FidoGetDevInfo(h, &info), DEV_ERR_REPLY_MISMATCH);
    EXPECT_EQ(info.m_u4DevSnLen, 0u);
    uint32_t minLen = 9;
    EXPECT_EQ(FidoGetMinPinLen(h, &minLen), DEV_ERR_BAD_REPLY);
    EXPECT_EQ(minLen, 9u);
    uint8_t complex = 9;
    EXPECT_EQ(KaFidoGetComplexPinStatus(h, &complex), DEV_ERR_BAD_REPLY);
    EXPECT_EQ(complex, 9);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST_F(DevApiScripted, AnErrorInPlaceOfTheInformationLeavesItsFieldsZero) {
    Behaviour b{false, {}, kSerial, {}, {}};
    uint32_t h = Open("info", b);
    DevInfoBlock info{};
    ASSERT_EQ(FidoGetDevInfo(h, &info), 0u);  // the information read got 6D 00
    EXPECT_EQ(info.m_u4Appearance, 0u);
    EXPECT_EQ(info.m_u1EnabledIf, 0);
    EXPECT_EQ(std::string(info.m_szDevSn, info.m_u4DevSnLen), "ABC");
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST_F(DevApiScripted, SerialRepliesThatCannotHoldASerialAreRefused) {
    struct Case {
        std::vector<uint8_t> c1, alt;
        uint32_t result;
        const char* serial;
    };
    const Case cases[] = {
        {{0x6D, 0x00}, {0x6D, 0x00}, DEV_ERR_REPLY_MISMATCH, ""},   // neither command
        {{0x6D, 0x00}, kSerial, 0, "ABC"},                          // the older command
        {{0xD1, 0x90, 0x00}, kSerial, DEV_ERR_REPLY_MISMATCH, ""},  // three bytes: no room
        {std::vector<uint8_t>(4 + 33, 'S'), {}, DEV_ERR_REPLY_MISMATCH, ""},  // over 32
        {std::vector<uint8_t>(4 + 32, 'S'), {}, 0, "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"},
    };
    int n = 0;
    for (const Case& c : cases) {
        uint32_t h = Open("serial" + std::to_string(n++), {false, kInfo, c.c1, c.alt, {}});
        DevInfoBlock info{};
        EXPECT_EQ(FidoGetDevInfo(h, &info), c.result) << n;
        EXPECT_EQ(std::string(info.m_szDevSn, info.m_u4DevSnLen), c.serial) << n;
        EXPECT_EQ(FidoHIDDisConnect(h), 0u);
        peer.reset();
    }
}

TEST_F(DevApiScripted, AComplexPinReplyWithoutAStatusByteIsRefused) {
    uint32_t h = Open("complex", {false, kInfo, kSerial, {}, {0x69, 0x85}});
    uint8_t complex = 0x33;
    EXPECT_EQ(KaFidoGetComplexPinStatus(h, &complex), DEV_ERR_KEY_REFUSED);
    EXPECT_EQ(complex, 0x33);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST_F(DevApiScripted, MinimumPinLengthNeedsACborReply) {
    Behaviour b{false, kInfo, kSerial, {}, {}};
    b.getInfo = {0x00, 0xA1, 0x0D, 0x05};
    uint32_t h = Open("minpin", b);
    uint32_t minLen = 0;
    EXPECT_EQ(FidoGetMinPinLen(h, &minLen), 0u);
    EXPECT_EQ(minLen, 5u);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

}  // namespace

namespace {

// A key that refuses the configuration writes: its status word is the
// result on the caller-framed path too (the frame's own, not the one the
// channel appends), and on the wrapped one.
TEST_F(DevApiScripted, ARefusedSettingIsAnErrorOnEveryPath) {
    uint32_t h = Open("settings", {false, kInfo, kSerial, {}, {0x01, 0x90, 0x00}});
    EXPECT_EQ(FidoSetInterfaces(h, 1, 0, 1), DEV_ERR_CARD_SW | 0x6D00);
    EXPECT_EQ(FidoSetNumericKeypad(h, 1), DEV_ERR_CARD_SW | 0x6D00);
    EXPECT_EQ(FidoEnableAutoEnter(h, 1), DEV_ERR_CARD_SW | 0x6D00);
    // A mask that switches everything off, or names unknown bits, never
    // leaves the host.
    const size_t sent = peer->Received().size();
    EXPECT_EQ(FidoSetInterfaces(h, 0, 0, 0), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(peer->Received().size(), sent);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

}  // namespace

TEST_F(DevApiScripted, AFailedCallIsLoggedOnceWithItsOperationsName) {
    RingCapture ring("boundary");
    ASSERT_TRUE(ring.Ok());
    constexpr uint32_t kNeverOpened = 0x7FFFFFF0;
    DevInfoBlock info{};
    uint32_t minLen = 0;
    uint8_t complex = 0;
    const uint32_t h = Open("logged", {true, kInfo, kSerial, {}, {0x01, 0x90, 0x00}});
    ExpectEachLoggedOnce(
        ring,
        {
            {"FidoGetDevInfo", [&] { return FidoGetDevInfo(h, &info); }, DEV_ERR_REPLY_MISMATCH},
            {"FidoGetMinPinLen", [&] { return FidoGetMinPinLen(h, &minLen); }, DEV_ERR_BAD_REPLY},
            {"KaFidoGetComplexPinStatus", [&] { return KaFidoGetComplexPinStatus(h, &complex); },
             DEV_ERR_BAD_REPLY},
            {"FidoSetInterfaces", [&] { return FidoSetInterfaces(h, 1, 1, -1); },
             DEV_ERR_REPLY_MISMATCH},
            {"FidoSetNumericKeypad", [&] { return FidoSetNumericKeypad(h, 1); }, DEV_ERR_BAD_REPLY},
            {"FidoReset", [&] { return FidoReset(kNeverOpened); }, DEV_ERR_UNKNOWN_HANDLE},
            {"OTPWriteHotpSeed", [&] { return OTPWriteHotpSeed(h, "zz", 2, 1, 6); },
             DEV_ERR_BAD_PARAM},
            {"OTPWriteHotpSeed", [&] { return OTPWriteHotpSeed(h, "1!", 2, 0, 6); },
             DEV_ERR_BAD_PARAM},
            {"OTPDeleteHotpSeed", [&] { return OTPDeleteHotpSeed(kNeverOpened); },
             DEV_ERR_UNKNOWN_HANDLE},
        });
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
    // Keys gone from under an open handle: a CTAPHID key whose information
    // was never read, then each manager in each fingerprint dialect, read
    // first so that its manager knows the dialect.
    std::vector<GoneKey> gone;
    gone.push_back({"CTAPHID, information never read",
                    Open("gone", {false, kInfo, kSerial, {}, {0x01, 0x90, 0x00}}),
                    KA_ERROR_DEVICE_NOT_CONNECTED,
                    {}});
    peer.reset();
    const struct {
        const char* label;
        const char* model;
        std::vector<std::string> settings;
        std::vector<std::pair<std::string, uint32_t>> otherResults;
    } models[] = {
        {"CTAPHID, maker's fingerprints", "fido21-fp", {}, {}},
        {"CTAPHID, CTAP 2.1 fingerprints", "fido21-bio", {}, {}},
        {"feature reports, maker's fingerprints",
         "feature21",
         {"fingerprint=1"},
         NotOfferedByTheApduManager()},
        {"feature reports, CTAP 2.1 fingerprints",
         "feature21",
         {"fingerprint=1", "ctap21Bio=1"},
         NotOfferedByTheApduManager()},
    };
    for (const auto& m : models) {
        const std::string name = "k" + std::to_string(gone.size());
        const std::string path = PlugWith(name, m.model, m.settings);
        uint32_t handle = 0;
        ASSERT_EQ(FidoHIDConnect(path.c_str(), &handle), 0u) << m.model;
        ASSERT_EQ(FidoGetDevInfo(handle, &info), 0u) << m.model;
        ASSERT_TRUE(sim->Unplug(name));
        gone.push_back({m.label, handle, KA_ERROR_DEVICE_NOT_CONNECTED, m.otherResults});
    }
    for (const GoneKey& key : gone) {
        uint32_t present = 1;
        ASSERT_TRUE(
            WaitFor([&] { return FidoHIDCheckState(key.handle, &present) == 0 && present == 0; }));
        ExpectEveryOperationLoggedOnce(ring, key);
        EXPECT_EQ(FidoHIDDisConnect(key.handle), 0u);
    }
}
