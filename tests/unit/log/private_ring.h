// Ring names of one test's own, so parallel test processes (and every other
// process on the machine) never meet its ring, and numbered records to fill it.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <string>

#include "runtime/KaLog.h"
#include "runtime/KaObjectNames.h"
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
