// Listing 100 accounts through the device API against the simulated key
// (CTAPHID), beside the bare round trips of the same listing: the same
// APDUs through the manager's driver with nothing parsed. The difference is
// what the device layer adds (building, gathering, parsing, wiping).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "KeyModel.h"
#include "Simulator.h"
#include "device/DevApi.h"
#include "device/DevHandleMap.h"
#include "device/OtpAccount.h"
#include "device/hid/HidPath.h"
#include "device/managers/DevManagerCommon.h"

namespace {

// Fixture shared by both benchmarks: a temporary folder, one simulated key of the "fido21" model
// holding 100 OTP accounts, and an open HID handle to it.
struct Rig {
    BenchFolder folder{"tw-otp-bench"};
    const std::string dir = folder.path();
    std::unique_ptr<keysim::Simulator> sim;
    uint32_t handle = 0;

    Rig() {
        // The simulator works in the folder. PC/SC's socket is pointed at a path inside the folder
        // that nothing here creates.
        setenv("TW_KEYSIM_DIR", dir.c_str(), 1);
        setenv("PCSCLITE_CSOCK_NAME", (dir + "/no-pcscd").c_str(), 1);
        sim = std::make_unique<keysim::Simulator>(dir);
        keysim::KeyModel model;
        keysim::ModelByName("fido21", &model);
        sim->Plug("k", model);
        sim->Key("k")->WithState([](keysim::KeyState& s) {
            s.otp.capacity = 100;
            for (int i = 0; i < 100; ++i) {
                keysim::OtpAccount a;
                // Each name is 61 'n' characters plus a number from 100 to 199, so all names are
                // 64 characters long and distinct.
                a.name = std::string(61, 'n') + std::to_string(100 + i);
                a.issuer = std::string(64, 'i');
                a.secret = std::vector<uint8_t>(20, 0x31);
                a.digits = 8;
                s.otp.accounts.push_back(a);
            }
        });
        // The path names the simulator socket for key "k" together with the model's vendor,
        // product and interface ids.
        const std::string path =
            hid::HidBuildPath(model.vid, model.pid, model.iface,
                              "sim:" + dir + "/" + keysim::Simulator::SocketName("k", model));
        FidoHIDConnect(path.c_str(), &handle);
    }
    ~Rig() {
        FidoHIDDisConnect(handle);
        sim.reset();
    }
};

// The rig is built on the first call and destroyed at exit, so both benchmarks use one key and one
// connection.
Rig& TheRig() {
    static Rig rig;
    return rig;
}

// Lists into a reused table. Any result other than 0, or a count other than 100, marks the run as
// failed.
void BM_ListHundredAccounts(benchmark::State& state) {
    Rig& rig = TheRig();
    auto table = std::make_unique<OtpAccountTable>();
    for (auto _ : state) {
        uint32_t count = 0;
        if (OTPEnumAccount(rig.handle, table.get(), &count) != 0 || count != 100)
            state.SkipWithError("listing failed");
        // Reads the last record so the listing cannot be optimised away.
        benchmark::DoNotOptimize(table->records[99].code[0]);
    }
}
BENCHMARK(BM_ListHundredAccounts)->Unit(benchmark::kMillisecond);

// Sends the listing's commands straight through the driver and record that the handle map keeps
// for this handle, with no parsing.
void BM_BareRoundTripsOfTheListing(benchmark::State& state) {
    Rig& rig = TheRig();
    auto entry = DevHandleMap::Instance().Find(rig.handle);
    Driver* driver = static_cast<DevManagerCommon*>(entry->manager.get())->driver();
    const std::vector<uint8_t> first = {0x80, 0xC5, 0x05, 0x00, 0x09, 0x03, 0,
                                        0,    0,    0,    0,    0,    0,    59};
    const std::vector<uint8_t> next = {0x80, 0xC5, 0x05, 0x01, 0x00, 0x00, 0x08, 0,
                                       0,    0,    0,    0,    0,    0,    59};
    std::vector<uint8_t> reply(8192);
    uint64_t parts = 0;
    for (auto _ : state) {
        uint32_t len = static_cast<uint32_t>(reply.size());
        driver->Transmit(entry->rec, first.data(), static_cast<uint32_t>(first.size()),
                         reply.data(), &len);
        ++parts;
        // Requests another part while the reply is longer than two bytes and its first byte has
        // the high bit set.
        while (len > 2 && (reply[0] & 0x80) != 0) {
            len = static_cast<uint32_t>(reply.size());
            driver->Transmit(entry->rec, next.data(), static_cast<uint32_t>(next.size()),
                             reply.data(), &len);
            ++parts;
        }
        benchmark::DoNotOptimize(reply[0]);
    }
    // The number of round trips per listing, averaged over the iterations.
    state.counters["parts"] = static_cast<double>(parts) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BareRoundTripsOfTheListing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
