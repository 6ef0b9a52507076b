// CTAPHID framing of HidChannel against the simulated key, through the
// driver and the HID layer's real socket back-end.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "Cbor.h"
#include "SimFixture.h"
#include "device/HidChannel.h"
#include "device/hid/HidDevice.h"
#include "runtime/KaWinError.h"

namespace {

class HidChannelTest : public SimFixture {
  protected:
    DevRecord* Connect(const std::string& path) {
        DevRecord* rec = nullptr;
        EXPECT_EQ(driver.Connect(path.c_str(), &rec, DEV_TYPE_FIDO), 0u);
        return rec;
    }
    void TearDown() override {
        if (rec != nullptr) driver.Disconnect(rec);
        SimFixture::TearDown();
    }
    uint8_t Status() {
        uint8_t status = 0xEE;
        uint32_t len = 0;
        driver.GetStatus(rec, &status, &len);
        return status;
    }

    Driver driver;
    DevRecord* rec = nullptr;
};

TEST_F(HidChannelTest, DetectFido21GivesZeroOneAndTwo) {
    struct {
        const char* model;
        int silent;
        uint32_t expected;
    } cases[] = {{"fido21", 0, 1}, {"fido20", 0, 2}, {"fido21", -1, 0}};
    int n = 0;
    for (const auto& c : cases) {
        std::string name = "k" + std::to_string(n++);
        std::string path = Plug(name, c.model);
        Key(name).WithFaults([&](keysim::Faults& f) { f.silent = c.silent; });
        Driver d;
        DevRecord* r = nullptr;
        ASSERT_EQ(d.Connect(path.c_str(), &r, DEV_TYPE_FIDO), 0u);
        EXPECT_EQ(r->fido21, c.expected) << c.model;
        EXPECT_EQ(r->kind, DEV_KIND_CTAPHID);
        EXPECT_EQ(r->vid, 0x3A5B);
        d.Disconnect(r);
    }
}

TEST_F(HidChannelTest, WrappedCommandsOfEverySplit) {
    rec = Connect(Plug("a"));
    for (size_t n : {57, 58, 116, 117}) {
        std::vector<uint8_t> reply;
        std::vector<uint8_t> apdu = ApduOfSize(n);
        ASSERT_EQ(Exchange(driver, rec, apdu, &reply), 0u) << n;
        EXPECT_EQ(reply, (std::vector<uint8_t>{0x6D, 0x00})) << n;
        auto stats = Key("a").Stats();
        EXPECT_EQ(stats.lastCommand, CTAPHID_VENDOR_APDU);
        EXPECT_EQ(stats.lastRequest, apdu) << n;
    }
}

TEST_F(HidChannelTest, RawPingsOfEverySplitBothWays) {
    rec = Connect(Plug("a"));
    SetRaw(driver, rec, true);
    uint32_t cid = RawInit(driver, rec);
    ASSERT_NE(cid, 0u);
    for (size_t n : {57, 58, 116, 117}) {
        std::vector<uint8_t> data(n);
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
        std::vector<uint8_t> reply;
        ASSERT_EQ(Exchange(driver, rec, RawFrame(cid, CTAPHID_PING, data), &reply), 0u);
        std::vector<uint8_t> expected = RawFrame(cid, CTAPHID_PING, data);
        expected.push_back(0x90);
        expected.push_back(0x00);
        EXPECT_EQ(reply, expected) << n;
        EXPECT_EQ(Key("a").Stats().lastRequest, data) << n;
    }
}

TEST_F(HidChannelTest, LongWrappedReplyArrivesWhole) {
    rec = Connect(Plug("a"));
    std::vector<uint8_t> reply;
    ASSERT_EQ(Exchange(driver, rec, kGetInfoApdu, &reply), 0u);
    ASSERT_GT(reply.size(), 117u);  // an initialisation packet and two continuations or more
    EXPECT_EQ(reply[0], 0x00);
    EXPECT_EQ(reply[reply.size() - 2], 0x90);
    EXPECT_EQ(reply.back(), 0x00);
    // The key's own getInfo, byte for byte.
    keysim::KeyState state;
    keysim::ModelByName("fido21", &state.model);
    keysim::Outcome direct = keysim::CtapGetInfo(state, nullptr, 0);
    EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.end() - 2), direct.reply);
    keysim::cbor::Value info;
    ASSERT_TRUE(keysim::cbor::Decode(reply.data() + 1, reply.size() - 3, &info, nullptr));
    const keysim::cbor::Value* versions = info.Find(keysim::cbor::Value::Int(1));
    ASSERT_NE(versions, nullptr);
    EXPECT_EQ(versions->items.back().text, "FIDO_2_1");
}

TEST_F(HidChannelTest, FirstWrappedExchangeInitsOnceAndKeepsTheChannel) {
    rec = Connect(Plug("a"));
    EXPECT_EQ(rec->cid, CTAPHID_BROADCAST_CID);
    uint64_t initsAfterConnect = Key("a").Stats().inits;  // the probe's own INIT
    std::vector<uint8_t> reply;
    ASSERT_EQ(Exchange(driver, rec, kGetInfoApdu, &reply), 0u);
    auto stats = Key("a").Stats();
    EXPECT_EQ(stats.inits, initsAfterConnect + 1);
    EXPECT_EQ(rec->cid, stats.channels.back());
    ASSERT_EQ(Exchange(driver, rec, ApduOfSize(6), &reply), 0u);
    EXPECT_EQ(Key("a").Stats().inits, initsAfterConnect + 1);
}

TEST_F(HidChannelTest, ForeignChannelsAndNoncesAreSkipped) {
    rec = Connect(Plug("a"));
    Key("a").WithFaults([](keysim::Faults& f) {
        f.foreignNonce = 1;
        f.foreignCid = 2;
    });
    std::vector<uint8_t> reply;
    ASSERT_EQ(Exchange(driver, rec, ApduOfSize(8), &reply), 0u);
    EXPECT_EQ(reply, (std::vector<uint8_t>{0x6D, 0x00}));
    EXPECT_EQ(rec->cid, Key("a").Stats().channels.back());
    // A long reply behind a long foreign one.
    ASSERT_EQ(Exchange(driver, rec, kGetInfoApdu, &reply), 0u);
    EXPECT_EQ(reply.back(), 0x00);
    EXPECT_EQ(reply[reply.size() - 2], 0x90);
}

TEST_F(HidChannelTest, BusyThenSuccess) {
    rec = Connect(Plug("a"));
    std::vector<uint8_t> reply;
    ASSERT_EQ(Exchange(driver, rec, ApduOfSize(8), &reply), 0u);
    Key("a").WithFaults([](keysim::Faults& f) { f.busy = 3; });
    uint64_t before = Key("a").Stats().requests;
    ASSERT_EQ(Exchange(driver, rec, ApduOfSize(9), &reply), 0u);
    EXPECT_EQ(reply, (std::vector<uint8_t>{0x6D, 0x00}));
    auto stats = Key("a").Stats();
    EXPECT_EQ(stats.busyReplies, 3u);
    EXPECT_EQ(stats.requests, before + 4);  // sent again after each busy
}

TEST_F(HidChannelTest, EndlessBusyIsBounded) {
    rec = Connect(Plug("a"));
    Key("a").WithFaults([](keysim::Faults& f) { f.busy = -1; });
    std::vector<uint8_t> reply;
    EXPECT_EQ(Exchange(driver, rec, ApduOfSize(8), &reply), KA_ERROR_BUSY);
    EXPECT_TRUE(reply.empty());
    // Spaced resends: about fifty in five seconds, not thousands.
    auto stats = Key("a").Stats();
    EXPECT_GE(stats.busyReplies, 40u);
    EXPECT_LE(stats.busyReplies, 60u);
}

TEST_F(HidChannelTest, BrokenRepliesAreErrorsWithNoLength) {
    struct {
        bool shortReport;
        uint32_t expected;
    } cases[] = {{true, KA_ERROR_GEN_FAILURE}, {false, KA_ERROR_TIMEOUT}};
    rec = Connect(Plug("a"));
    std::vector<uint8_t> reply;
    ASSERT_EQ(Exchange(driver, rec, ApduOfSize(8), &reply), 0u);
    for (const auto& c : cases) {
        Key("a").WithFaults([&](keysim::Faults& f) {
            if (c.shortReport) {
                f.shortReport = 1;
            } else {
                f.silent = 1;
            }
        });
        std::vector<uint8_t> buffer(64, 0x55);
        uint32_t len = static_cast<uint32_t>(buffer.size());
        std::vector<uint8_t> cmd = ApduOfSize(8);
        EXPECT_EQ(driver.Transmit(rec, cmd.data(), 8, buffer.data(), &len), c.expected);
        EXPECT_EQ(len, 0u);
    }
}

TEST_F(HidChannelTest, ReplyLongerThanTheCapacityIsRefused) {
    rec = Connect(Plug("a"));
    std::vector<uint8_t> buffer(80, 0x55);
    uint32_t len = 50;
    ASSERT_EQ(driver.Transmit(rec, kGetInfoApdu.data(), 6, buffer.data(), &len),
              DEV_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 0u);
    for (size_t i = 50; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0x55);
    // Raw mode needs room for the frame and the status word.
    SetRaw(driver, rec, true);
    uint32_t cid = RawInit(driver, rec);
    std::vector<uint8_t> ping = RawFrame(cid, CTAPHID_PING, std::vector<uint8_t>(20, 1));
    len = 28;  // 27 + 2 needed
    EXPECT_EQ(
        driver.Transmit(rec, ping.data(), static_cast<uint32_t>(ping.size()), buffer.data(), &len),
        DEV_ERR_BUFFER_TOO_SMALL);
    len = 29;
    EXPECT_EQ(
        driver.Transmit(rec, ping.data(), static_cast<uint32_t>(ping.size()), buffer.data(), &len),
        0u);
    EXPECT_EQ(len, 29u);
}

TEST_F(HidChannelTest, RawModeReturnsTheWholeFrame) {
    rec = Connect(Plug("a"));
    SetRaw(driver, rec, true);
    uint32_t cid = RawInit(driver, rec);
    std::vector<uint8_t> reply;
    ASSERT_EQ(Exchange(driver, rec, RawFrame(cid, CTAPHID_CBOR, {0x04}), &reply), 0u);
    ASSERT_GT(reply.size(), 9u);
    const std::vector<uint8_t> head = RawFrame(cid, CTAPHID_CBOR, {});
    EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 5),
              std::vector<uint8_t>(head.begin(), head.begin() + 5));
    uint32_t bcnt = static_cast<uint32_t>(reply[5]) << 8 | reply[6];
    EXPECT_EQ(reply.size(), bcnt + 9);
    EXPECT_EQ(reply[7], 0x00);  // CTAP status
    // An error answer becomes the reply too: the frame and 90 00.
    ASSERT_EQ(Exchange(driver, rec, RawFrame(0x01020304, CTAPHID_PING, {1}), &reply), 0u);
    EXPECT_EQ(reply, (std::vector<uint8_t>{1, 2, 3, 4, CTAPHID_ERROR, 0, 1, 0x0B, 0x90, 0x00}));
}

TEST_F(HidChannelTest, CommandsThatCannotBeSentAreRefused) {
    rec = Connect(Plug("a"));
    SetRaw(driver, rec, true);
    uint32_t cid = RawInit(driver, rec);
    std::vector<uint8_t> frame = RawFrame(cid, CTAPHID_PING, {1, 2, 3});
    frame[6] = 100;  // claims more data than the frame holds
    std::vector<uint8_t> reply;
    EXPECT_EQ(Exchange(driver, rec, frame, &reply), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(Exchange(driver, rec, {0xFF, 0xFF}, &reply), DEV_ERR_BAD_PARAM);
    SetRaw(driver, rec, false);
    std::vector<uint8_t> huge(CTAPHID_MAX_MESSAGE + 1, 0);
    EXPECT_EQ(Exchange(driver, rec, ApduOfSize(8), &reply), 0u);  // gets a channel
    EXPECT_EQ(Exchange(driver, rec, huge, &reply), DEV_ERR_BAD_PARAM);
    // The largest message still goes through.
    std::vector<uint8_t> largest = ApduOfSize(8);
    largest.resize(CTAPHID_MAX_MESSAGE, 0);
    EXPECT_EQ(Exchange(driver, rec, largest, &reply), 0u);
    EXPECT_EQ(Key("a").Stats().lastRequest.size(), CTAPHID_MAX_MESSAGE);
}

TEST_F(HidChannelTest, ChannelIdStartingWithZeroSurvives) {
    rec = Connect(Plug("a"));
    Key("a").WithFaults([](keysim::Faults& f) { f.nextCid = 0x00ABCDEF; });
    std::vector<uint8_t> reply;
    ASSERT_EQ(Exchange(driver, rec, ApduOfSize(8), &reply), 0u);
    EXPECT_EQ(rec->cid, 0x00ABCDEFu);
    EXPECT_EQ(reply, (std::vector<uint8_t>{0x6D, 0x00}));
    ASSERT_EQ(Exchange(driver, rec, kGetInfoApdu, &reply), 0u);
    EXPECT_EQ(reply.back(), 0x00);
    EXPECT_EQ(Key("a").Stats().interleaved, 0u);
}

TEST_F(HidChannelTest, CancelSendsOneCancelAndGetsTheKeysAnswer) {
    rec = Connect(Plug("a"));
    SetRaw(driver, rec, true);
    uint32_t cid = RawInit(driver, rec);
    std::vector<uint8_t> reply;
    std::atomic<uint32_t> result{0xDEAD};
    std::thread exchange([&] {
        UserWaitScope wait(driver, rec);
        result = Exchange(driver, rec, RawFrame(cid, CTAPHID_CBOR, {0x0B}), &reply);
    });
    ASSERT_TRUE(WaitFor([&] { return Key("a").Stats().waitingTouch; }));
    // The keep-alive status is readable beside the running exchange.
    EXPECT_TRUE(WaitFor([&] { return Status() == 2; }));
    const uint8_t all[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    driver.SetCancel(rec, all, 4);
    exchange.join();
    EXPECT_EQ(result.load(), 0u);
    ASSERT_GE(reply.size(), 10u);
    EXPECT_EQ(reply[4], CTAPHID_CBOR);
    EXPECT_EQ(reply[7], 0x2D);  // CTAP2_ERR_KEEPALIVE_CANCEL
    EXPECT_EQ(Key("a").Stats().cancels, 1u);
}

TEST_F(HidChannelTest, TouchAnswersAWaitingCommand) {
    rec = Connect(Plug("a"));
    SetRaw(driver, rec, true);
    uint32_t cid = RawInit(driver, rec);
    // A cancel asked for while nothing waited for the user is no one's.
    const uint8_t all[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    driver.SetCancel(rec, all, 4);
    std::vector<uint8_t> reply;
    std::thread exchange([&] {
        UserWaitScope wait(driver, rec);
        EXPECT_EQ(Exchange(driver, rec, RawFrame(cid, CTAPHID_CBOR, {0x0B}), &reply), 0u);
    });
    EXPECT_TRUE(WaitFor([&] { return Key("a").Stats().waitingTouch; }));
    // The key goes on telling the host that it waits, until the touch.
    const uint64_t keepalives = Key("a").Stats().keepalives;
    EXPECT_TRUE(WaitFor([&] { return Key("a").Stats().keepalives >= keepalives + 2; }));
    EXPECT_TRUE(sim->Press("a"));
    exchange.join();
    ASSERT_GE(reply.size(), 8u);
    EXPECT_EQ(reply[7], 0x00);
    EXPECT_EQ(Key("a").Touches(), 1u);
    EXPECT_EQ(Key("a").Stats().cancels, 0u);
}

TEST_F(HidChannelTest, ProcessingStatusDuringADelayedReply) {
    rec = Connect(Plug("a"));
    Key("a").WithFaults([](keysim::Faults& f) {
        f.delay = 1;
        f.delayMs = 700;
    });
    std::vector<uint8_t> reply;
    std::thread exchange([&] { EXPECT_EQ(Exchange(driver, rec, kGetInfoApdu, &reply), 0u); });
    EXPECT_TRUE(WaitFor([&] { return Status() == 1; }));
    exchange.join();
    EXPECT_EQ(reply.back(), 0x00);
    EXPECT_GE(Key("a").Stats().keepalives, 2u);
}

// Another host's handle on the same key (a raw one of the HID layer): it
// sends packets on a channel the key never gave, each answered with an
// error report on that channel, which every open handle receives.
class OtherHandle {
  public:
    explicit OtherHandle(const std::string& path) {
        EXPECT_EQ(hid::HidOpen(path.c_str(), &m_dev), 0u);
    }
    ~OtherHandle() { Stop(); }
    // One packet; each draws one report from the key.
    void Send() {
        uint8_t report[hid::kReportLength] = {0x00, 0x0B, 0xAD, 0xC1, 0xD0, 0x81, 0x00, 0x00};
        EXPECT_EQ(m_dev->Write(report, sizeof(report)), 0u);
    }
    // Reads the key's answers to n packets.
    bool ReadAnswers(int n) {
        for (int got = 0; got < n; ++got) {
            uint8_t report[hid::kReportLength + 1];
            size_t len = 0;
            if (m_dev->Read(report, sizeof(report), 5000, &len) != 0) return false;
        }
        return true;
    }
    // A packet about every millisecond until Stop, for 8 s at most (an
    // exchange that waited on them ends after that, rather than never).
    void Keep() {
        m_thread = std::thread([this] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
            while (!m_stop && std::chrono::steady_clock::now() < end) {
                Send();
                size_t dropped = 0;
                m_dev->DropQueued(1024, &dropped);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    hid::IHidDevice& Device() { return *m_dev; }

  private:
    std::unique_ptr<hid::IHidDevice> m_dev;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Every open handle receives every report of the key, as every hidraw
// handle does, and one that does not read keeps no more than hidraw keeps
// (63): the rest is lost to it alone.
TEST_F(HidChannelTest, EveryHandleGetsEveryReportAndKeepsWhatHidrawKeeps) {
    const std::string path = Plug("a");
    rec = Connect(path);
    OtherHandle idle(path);
    OtherHandle other(path);
    // One at a time: all answered before ours.
    for (int i = 0; i < 100; ++i) {
        other.Send();
        ASSERT_TRUE(other.ReadAnswers(1));
    }
    // Our own exchange is answered too, its queue aside.
    std::vector<uint8_t> reply;
    ASSERT_EQ(Exchange(driver, rec, ApduOfSize(6), &reply), 0u);
    EXPECT_EQ(reply, (std::vector<uint8_t>{0x6D, 0x00}));
    size_t dropped = 0;
    ASSERT_EQ(idle.Device().DropQueued(1024, &dropped), 0u);
    EXPECT_EQ(dropped, 63u);
    // Nothing more is queued, and a drain does not wait for more.
    ASSERT_EQ(idle.Device().DropQueued(1024, &dropped), 0u);
    EXPECT_EQ(dropped, 0u);
}

// Another host's traffic never holds one of our exchanges: what it left on
// our handle before the request is dropped before it is sent, its reports
// meanwhile are passed over at once, and the reply's time-out (2 s of
// silence on our channel) is not moved by them. The old transport paused
// 50 ms for each report of another channel and restarted the time-out with
// each one: seconds for a queue, for ever while the other host went on.
struct ForeignCase {
    const char* label;
    std::function<void(keysim::Faults&)> fault;
    bool trafficBefore;  // 60 reports queued on our idle handle first
    bool trafficDuring;  // the other host keeps sending during ours
    uint32_t result;
    std::chrono::milliseconds bound;
};

void PrintTo(const ForeignCase& c, std::ostream* os) {
    *os << c.label;
}

class HidForeignTraffic : public HidChannelTest,
                          public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(HidForeignTraffic, NeverHoldsAnExchange) {
    const ForeignCase& c = GetParam();
    const std::string path = Plug("a");
    rec = Connect(path);
    std::vector<uint8_t> reply;
    ASSERT_EQ(Exchange(driver, rec, ApduOfSize(6), &reply), 0u);  // our channel is open
    OtherHandle other(path);
    if (c.trafficBefore) {
        for (int i = 0; i < 60; ++i) {
            other.Send();
            ASSERT_TRUE(other.ReadAnswers(1));
        }
    }
    if (c.trafficDuring) other.Keep();
    Key("a").WithFaults(c.fault);
    const auto start = std::chrono::steady_clock::now();
    const uint32_t r = Exchange(driver, rec, ApduOfSize(7), &reply);
    const auto took = std::chrono::steady_clock::now() - start;
    other.Stop();
    EXPECT_EQ(r, c.result);
    EXPECT_LT(took, c.bound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                             << " ms";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HidForeignTraffic,
    ::testing::Values(ForeignCase{"QueuedWhileIdle", [](keysim::Faults&) {}, true, false, 0,
                                  std::chrono::milliseconds(1000)},
                      ForeignCase{"DuringAReply", [](keysim::Faults&) {}, false, true, 0,
                                  std::chrono::milliseconds(1000)},
                      // Keep-alives on our channel go on extending the wait.
                      ForeignCase{"DuringADelayedReply",
                                  [](keysim::Faults& f) {
                                      f.delay = 1;
                                      f.delayMs = 2500;
                                  },
                                  true, true, 0, std::chrono::milliseconds(4000)},
                      ForeignCase{"WhileTheKeyIsSilent", [](keysim::Faults& f) { f.silent = -1; },
                                  true, true, KA_ERROR_TIMEOUT, std::chrono::milliseconds(3500)}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) { return info.param.label; });

TEST_F(HidChannelTest, UnplugIsSeenAndReplugIsAnotherDevice) {
    std::string path = Plug("a");
    rec = Connect(path);
    uint32_t present = 7;
    ASSERT_EQ(driver.CheckState(rec, &present), 0u);
    EXPECT_EQ(present, 1u);
    ASSERT_TRUE(sim->Unplug("a"));
    ASSERT_EQ(driver.CheckState(rec, &present), 0u);
    EXPECT_EQ(present, 0u);
    std::vector<uint8_t> reply;
    EXPECT_EQ(Exchange(driver, rec, kGetInfoApdu, &reply), KA_ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(Plug("a"), path);
    ASSERT_EQ(driver.CheckState(rec, &present), 0u);
    EXPECT_EQ(present, 0u);
    EXPECT_EQ(driver.CheckState(nullptr, &present), DEV_ERR_BAD_PARAM);
}

TEST_F(HidChannelTest, OpenRefusedForPermissionIsAccessDenied) {
    std::string path = Plug("a");
    std::string socketPath = path.substr(path.find("sim:") + 4);
    ASSERT_EQ(chmod(socketPath.c_str(), 0600), 0);
    // The channel's own open, as the connect runs it.
    auto tryOpen = [&path]() -> uint32_t {
        HidChannel channel;
        DevRecord r;
        return channel.Connect(path.c_str(), &r, DEV_TYPE_FIDO);
    };
    if (geteuid() != 0) {
        EXPECT_EQ(tryOpen(), KA_ERROR_ACCESS_DENIED);
        return;
    }
    // As root, open as nobody in a child process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(tryOpen() == KA_ERROR_ACCESS_DENIED ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
