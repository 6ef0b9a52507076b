// ka_logtail: attach to the log ring as its reader and print every record as
// it arrives, one line each, like tail -F.
//
//   ka_logtail [--ring NAME] [--count N] [--idle-exit MS] [--pid PID]
//
// --count stops after N printed records, --idle-exit after MS without a
// record, --pid prints only one process's records. A ring that does not exist
// yet is waited for, and so is a new one after the ring was cut short.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/KaSystem.h"
#include "runtime/log/KaFileLogReader.h"
#include "runtime/log/KaLogRingReader.h"

namespace {

// How often a missing ring is looked for again.
constexpr uint32_t kWaitForRingMs = 50;

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: ka_logtail [--ring NAME] [--count N] [--idle-exit MS] [--pid PID]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* ring = KA_LOG_RING_SECTION;
    unsigned long count = 0;
    unsigned long idleExitMs = 0;
    unsigned long pid = 0;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 >= argc) return Usage();
        if (std::strcmp(argv[i], "--ring") == 0)
            ring = argv[++i];
        else if (std::strcmp(argv[i], "--count") == 0)
            count = std::strtoul(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--idle-exit") == 0)
            idleExitMs = std::strtoul(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--pid") == 0)
            pid = std::strtoul(argv[++i], nullptr, 10);
        else
            return Usage();
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    KaLogRingReader reader;
    bool saidWaiting = false;
    uint32_t repairsSeen = 0;
    std::vector<KaLogRecord> batch(64);
    unsigned long printed = 0;
    uint32_t idleSince = KaGetTickCount();
    while (g_stop == 0 && (count == 0 || printed < count)) {
        if (!reader.IsOpen()) {
            KaResult r = reader.Open(ring, true);
            if (r != KA_OK) {
                if (!saidWaiting) {
                    std::fprintf(stderr, "ka_logtail: waiting for ring %s (result %08X)\n", ring,
                                 r);
                    saidWaiting = true;
                }
                if (idleExitMs != 0 && KaGetTickCount() - idleSince >= idleExitMs) break;
                KaSleep(kWaitForRingMs);
                continue;
            }
            saidWaiting = false;
            repairsSeen = 0;
            std::fprintf(stderr, "ka_logtail: reading %s, %u slots\n", ring, reader.Capacity());
        }
        size_t n = reader.Read(batch.data(), batch.size());
        if (reader.IndexRepairs() != repairsSeen) {
            repairsSeen = reader.IndexRepairs();
            std::fprintf(stderr,
                         "ka_logtail: the ring's indices were damaged; going on from the newest "
                         "record\n");
        }
        for (size_t i = 0; i < n && (count == 0 || printed < count); ++i) {
            if (pid != 0 && batch[i].u4ProcessId != pid) continue;
            std::printf("%s\n", KaLogRecordToText(batch[i]).c_str());
            ++printed;
        }
        if (reader.IsDamaged()) {
            // The cut-short section is gone for reading; wait for a new one.
            reader.Close();
            std::fflush(stdout);
            continue;
        }
        if (n > 0) {
            std::fflush(stdout);
            idleSince = KaGetTickCount();
            continue;
        }
        if (idleExitMs != 0 && KaGetTickCount() - idleSince >= idleExitMs) break;
        KaSleep(1);
    }
    std::fflush(stdout);
    return 0;
}
