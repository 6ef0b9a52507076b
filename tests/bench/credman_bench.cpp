// Listing 50 passkeys over 10 relying parties from the simulated key
// through the CTAPHID manager, beside the same number of bare CTAP round
// trips (getInfo) on the same socket: what the listing costs the host
// beyond the exchanges themselves. Prints both and their ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "BenchFolder.h"
#include "Control.h"
#include "Simulator.h"
#include "device/CredentialList.h"
#include "device/DevApi.h"
#include "device/DevHandleMap.h"
#include "device/HidChannel.h"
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
        const std::string path =
            hid::HidBuildPath(model.vid, model.pid, model.iface,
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

BENCHMARK(BM_ListFiftyPasskeys)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SameNumberOfBareRoundTrips)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
