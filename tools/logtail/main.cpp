// ka_logtail: attach to the log ring as its reader and print every record as
// it arrives, one line each, like tail -f.
//
//   ka_logtail [--ring NAME] [--count N] [--idle-exit MS] [--pid PID]
//
// --count stops after N printed records, --idle-exit after MS without a
// record, --pid prints only one process's records. The ring must exist.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/KaSystem.h"
#include "runtime/log/KaFileLogReader.h"
#include "runtime/log/KaLogRingReader.h"

namespace {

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
    KaResult r = reader.Open(ring, true);
    if (r != KA_OK) {
        std::fprintf(stderr, "ka_logtail: cannot open ring %s (result %08X)\n", ring, r);
        return 1;
    }
    std::fprintf(stderr, "ka_logtail: reading %s, %u slots\n", ring, reader.Capacity());
    std::vector<KaLogRecord> batch(64);
    unsigned long printed = 0;
    uint32_t idleSince = KaGetTickCount();
    while (g_stop == 0 && (count == 0 || printed < count)) {
        size_t n = reader.Read(batch.data(), batch.size());
        for (size_t i = 0; i < n && (count == 0 || printed < count); ++i) {
            if (pid != 0 && batch[i].u4ProcessId != pid) continue;
            std::printf("%s\n", KaLogRecordToText(batch[i]).c_str());
            ++printed;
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
