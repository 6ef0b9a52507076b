// Listing 50 passkeys over 10 relying parties from the simulated key
// through the CTAPHID manager, beside the same number of bare CTAP round
// trips (getInfo) on the same socket: what the listing costs the host
// beyond the exchanges themselves. Prints both and their ratio.
//
// And a call (the device information) with another host on the same key:
// alone, while the other host keeps the key busy (its pings, each answered
// before the next, reach our handle too), and after a burst of the other
// host's exchanges that our handle sat through idle.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "BenchFolder.h"
#include "Control.h"
#include "Simulator.h"
#include "device/CredentialList.h"
#include "device/DevApi.h"
#include "device/DevHandleMap.h"
#include "device/HidChannel.h"
#include "device/hid/HidDevice.h"
#include "device/hid/HidPath.h"
#include "device/managers/DevManagerCommon.h"
#include "runtime/crypto/TinyEcc.h"

namespace {

constexpr int kRps = 10;
constexpr int kPerRp = 5;

struct Bench {
    BenchFolder folder{"tw-bench"};
    const std::string dir = folder.path();
    std::unique_ptr<keysim::Simulator> sim;
    uint32_t handle = 0;
    uint64_t roundTrips = 0;  // messages the key receives for one listing
    std::string path;

    Bench() {
        setenv("TW_KEYSIM_DIR", dir.c_str(), 1);
        TinyEccInit();
        sim = std::make_unique<keysim::Simulator>(dir);
        keysim::KeyModel model;
        keysim::ModelByName("fido21", &model);
        keysim::ApplyModelSetting(&model, "pinSet", "1");
        keysim::ApplyModelSetting(&model, "capacity", "100");
        sim->Plug("k", model);
        // 10 RPs of 5 users each, as the simulator's control verb seeds them.
        keysim::RunControlCommand(*sim, "seed k rp=example.com rps=10 count=5");
        path = hid::HidBuildPath(model.vid, model.pid, model.iface,
                                 "sim:" + dir + "/" + keysim::Simulator::SocketName("k", model));
        FidoHIDConnect(path.c_str(), &handle);
    }
    ~Bench() {
        FidoHIDDisConnect(handle);
        sim.reset();
    }
    uint64_t Requests() { return sim->Key("k")->Stats().requests; }
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

void BM_ListFiftyPasskeys(benchmark::State& state) {
    Bench& b = TheBench();
    auto list = std::make_unique<CredentialList>();
    for (auto _ : state) {
        std::memset(list.get(), 0, sizeof(*list));
        const uint64_t before = b.Requests();
        if (FidoEnumCredentials(b.handle, "1234", 4, list.get()) != 0 ||
            list->count != kRps * kPerRp) {
            state.SkipWithError("listing failed");
            return;
        }
        b.roundTrips = b.Requests() - before;
    }
    state.counters["round_trips"] = static_cast<double>(b.roundTrips);
}

// The same number of getInfo messages on a caller-framed channel.
void BM_SameNumberOfBareRoundTrips(benchmark::State& state) {
    Bench& b = TheBench();
    auto entry = DevHandleMap::Instance().Find(b.handle);
    Driver* driver = static_cast<DevManagerCommon*>(entry->manager.get())->driver();
    DevRecord* rec = entry->rec;
    const uint8_t on = 1, off = 0;
    std::vector<uint8_t> reply(8192);
    driver->SetOption(rec, &on, 1);
    uint32_t len = static_cast<uint32_t>(reply.size());
    driver->Transmit(rec, CTAPHID_INIT_FRAME, sizeof(CTAPHID_INIT_FRAME), reply.data(), &len);
    const uint8_t frame[8] = {reply[15], reply[16], reply[17], reply[18], CTAPHID_CBOR, 0, 1, 0x04};
    for (auto _ : state) {
        for (uint64_t i = 0; i < b.roundTrips; ++i) {
            len = static_cast<uint32_t>(reply.size());
            if (driver->Transmit(rec, frame, sizeof(frame), reply.data(), &len) != 0) {
                state.SkipWithError("round trip failed");
                break;
            }
        }
    }
    driver->SetOption(rec, &off, 1);
    state.counters["round_trips"] = static_cast<double>(b.roundTrips);
}

// Another host on its own channel of the key, through a handle of its own.
class OtherHost {
  public:
    explicit OtherHost(const std::string& path) {
        if (hid::HidOpen(path.c_str(), &m_dev) != 0) return;
        const uint8_t nonce[8] = {9, 8, 7, 6, 5, 4, 3, 2};
        uint8_t reply[hid::kReportLength + 1];
        if (Send(0xFFFFFFFF, CTAPHID_INIT, nonce) &&
            Receive(0xFFFFFFFF, CTAPHID_INIT, nonce, reply))
            m_cid = static_cast<uint32_t>(reply[16]) << 24 | reply[17] << 16 | reply[18] << 8 |
                    reply[19];
    }
    ~OtherHost() { Stop(); }
    bool Ready() const { return m_cid != 0; }
    // One ping and its answer.
    bool Ping() {
        static const uint8_t data[8] = {'p', 'i', 'n', 'g', 0, 0, 0, 0};
        uint8_t reply[hid::kReportLength + 1];
        return Send(m_cid, CTAPHID_PING, data) && Receive(m_cid, CTAPHID_PING, data, reply);
    }
    // Pings one after another until Stop.
    void Keep() {
        m_thread = std::thread([this] {
            while (!m_stop && Ping()) {
            }
        });
    }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

  private:
    bool Send(uint32_t cid, uint8_t command, const uint8_t* data) {
        uint8_t report[hid::kReportLength] = {0,
                                              static_cast<uint8_t>(cid >> 24),
                                              static_cast<uint8_t>(cid >> 16),
                                              static_cast<uint8_t>(cid >> 8),
                                              static_cast<uint8_t>(cid),
                                              command,
                                              0,
                                              8};
        std::memcpy(report + 8, data, 8);
        return m_dev->Write(report, sizeof(report)) == 0;
    }
    // The reply on cid to command that echoes data; others passed over.
    bool Receive(uint32_t cid, uint8_t command, const uint8_t* data, uint8_t* report) {
        for (;;) {
            size_t got = 0;
            if (m_dev->Read(report, hid::kReportLength + 1, 2000, &got) != 0) return false;
            const uint32_t at = static_cast<uint32_t>(report[1]) << 24 | report[2] << 16 |
                                report[3] << 8 | report[4];
            if (at == cid && report[5] == command && std::memcmp(report + 8, data, 8) == 0)
                return true;
        }
    }

    std::unique_ptr<hid::IHidDevice> m_dev;
    uint32_t m_cid = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The device information: alone (0), while another host keeps pinging the
// key (1), after 60 pings of another host while our handle was idle (2).
void BM_DevInfoBesideAnotherHost(benchmark::State& state) {
    Bench& b = TheBench();
    OtherHost other(b.path);
    if (!other.Ready()) {
        state.SkipWithError("the other host has no channel");
        return;
    }
    if (state.range(0) == 1) other.Keep();
    for (auto _ : state) {
        if (state.range(0) == 2) {
            state.PauseTiming();
            for (int i = 0; i < 60; ++i) other.Ping();
            state.ResumeTiming();
        }
        DevInfoBlock info{};
        if (FidoGetDevInfo(b.handle, &info) != 0) {
            state.SkipWithError("the call failed");
            break;
        }
    }
    other.Stop();
}

BENCHMARK(BM_ListFiftyPasskeys)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SameNumberOfBareRoundTrips)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DevInfoBesideAnotherHost)
    ->ArgName("other_host")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
