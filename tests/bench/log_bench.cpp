// Records per second into the log ring (1, 4 and 8 writer threads) and into
// the file log, on private objects so the figures do not disturb anything.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "BenchFolder.h"
#include "runtime/KaSystem.h"
#include "runtime/log/KaFileLogger.h"
#include "runtime/log/KaLogger.h"
#include "runtime/log/KaShmLogger.h"

namespace {

std::string PrivateName(const char* tag) {
    return std::string("{KaBench-") + tag + "-" + std::to_string(getpid()) + "}";
}

KaLogRecord SampleRecord() {
    KaLogRecord record{};
    record.u4Level = LOG_LEVEL_TRACE;
    record.u4ProcessId = KaGetCurrentProcessId();
    record.u4Line = 123;
    std::snprintf(record.szSourceFile, sizeof(record.szSourceFile), "src/device/Ctap.cpp");
    std::snprintf(record.szText, sizeof(record.szText),
                  "0610000000900000A4040008A0000006472F0001 u4Result = %08X", 0xE0600003u);
    return record;
}

// One ring shared by every thread count; nobody reads it, so a full ring
// drops its oldest block as in a process without a collector. main() closes
// it, so the benchmark leaves no named object behind.
std::unique_ptr<CKaShmLogger> g_ring;

CKaShmLogger& Ring() {
    static std::string section = PrivateName("ring");
    static std::string mutex = PrivateName("ringmutex");
    static std::once_flag opened;
    std::call_once(opened, [] {
        KaLogRingParams params;
        params.sectionName = section.c_str();
        params.mutexName = mutex.c_str();
        params.capacity = 8192;
        g_ring = std::make_unique<CKaShmLogger>(params);
        g_ring->Open(false);
    });
    return *g_ring;
}

void BM_RingWrite(benchmark::State& state) {
    CKaShmLogger& ring = Ring();
    if (!ring.IsOpen()) {
        state.SkipWithError("ring did not open");
        return;
    }
    KaLogRecord record = SampleRecord();
    for (auto _ : state) benchmark::DoNotOptimize(ring.Write(record));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RingWrite)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// The whole log call: formatting, building the record, writing the ring.
void BM_LogPrintfToRing(benchmark::State& state) {
    std::string section = PrivateName("printf");
    std::string mutex = PrivateName("printfmutex");
    KaLogRingParams params;
    params.sectionName = section.c_str();
    params.mutexName = mutex.c_str();
    params.capacity = 8192;
    CKaLogger logger(params);
    KaLoggerConfig config{};
    config.u4Mode = KA_LOGGER_RING;
    if (logger.Configure(&config) != KA_OK) {
        state.SkipWithError("ring did not open");
        return;
    }
    ILogger* previous = KaLogInstall(&logger);
    for (auto _ : state) KA_LOG(LOG_LEVEL_ERROR, "u4Result = %08X", 0xE0600003u);
    KaLogInstall(previous);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogPrintfToRing)->UseRealTime();

void BM_FileWrite(benchmark::State& state) {
    std::string path = BenchTempRoot() + "/ka-bench-" + std::to_string(getpid()) + ".dat";
    unlink(path.c_str());
    CKaFileLogger file(PrivateName("file").c_str());
    if (!file.Open(path.c_str(), 0)) {
        state.SkipWithError("file log did not open");
        return;
    }
    KaLogRecord record = SampleRecord();
    for (auto _ : state) benchmark::DoNotOptimize(file.Write(record));
    state.SetItemsProcessed(state.iterations());
    file.Close(true);
    unlink(path.c_str());
}
BENCHMARK(BM_FileWrite)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_ring.reset();
    return 0;
}
