// Ring names of one test's own, so parallel test processes (and every other
// process on the machine) never meet its ring, and numbered records to fill it.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "runtime/KaLog.h"
#include "runtime/KaObjectNames.h"
#include "runtime/log/KaLogger.h"
#include "runtime/log/KaShmLogger.h"

struct PrivateRing {
    explicit PrivateRing(const char* tag, uint32_t capacity) {
        section = std::string("{KaTestRing-") + tag + "-" + std::to_string(getpid()) + "}";
        mutex = std::string("{KaTestRingMutex-") + tag + "-" + std::to_string(getpid()) + "}";
        params.sectionName = section.c_str();
        params.mutexName = mutex.c_str();
        params.capacity = capacity;
    }
    // The section's file under /dev/shm, as any local user can open it.
    std::string File() const {
        char full[KA_OBJECT_NAME_CAPACITY] = {};
        KaSectionName(0, section.c_str(), full, sizeof(full));
        char posix[256] = {};
        KaPosixObjectName(full, "sec", posix, sizeof(posix));
        return std::string("/dev/shm") + posix;
    }
    std::string section;
    std::string mutex;
    KaLogRingParams params;
};

inline KaLogRecord NumberedRecord(uint32_t n) {
    KaLogRecord record{};
    record.u4Line = n;
    std::snprintf(record.szText, sizeof(record.szText), "n%u", n);
    return record;
}

// The process's log, while it lives, on a ring and a file-log lock of one
// test's own (in ring mode): what the process logs meanwhile touches no
// other process's objects. The logger it replaced comes back when it goes,
// unless that one is gone meanwhile (the window's goes with the window):
// then the process's logger, if it has one.
struct PrivateLogger {
    explicit PrivateLogger(const char* tag, uint32_t capacity = 256)
        : ring(tag, capacity),
          fileMutex(std::string("{KaTestFileLog-") + tag + "-" + std::to_string(getpid()) + "}"),
          logger(std::make_unique<CKaLogger>(ring.params, fileMutex.c_str())) {
        KaLoggerConfig config{};
        config.u4Mode = KA_LOGGER_RING;
        configured = logger->Configure(&config);
        previous = KaLogInstall(logger.get());
        previousIsTheProcessLogger = previous != nullptr && previous == LoggerGet();
    }
    ~PrivateLogger() {
        KaLogInstall(previousIsTheProcessLogger ? LoggerGet() : previous);
        logger.reset();
    }
    PrivateRing ring;
    std::string fileMutex;
    std::unique_ptr<CKaLogger> logger;
    KaResult configured = KA_E_FAIL;  // of the switch to ring mode
    ILogger* previous = nullptr;
    bool previousIsTheProcessLogger = false;
};
