// The two requests a process sends to the middleware service when it may not
// create a machine-wide section itself: create one, and release it again.
#pragma once
#include <cstdint>

#include "runtime/KaResult.h"

constexpr uint32_t KA_SERVICE_CMD_CREATE_SECTION = 1;
constexpr uint32_t KA_SERVICE_CMD_CLOSE_SECTION = 2;
constexpr uint32_t KA_SERVICE_CHANNEL_SIZE = 8192;
constexpr uint32_t KA_SERVICE_CONNECT_MS = 1000;
constexpr uint32_t KA_SERVICE_CONNECT_TRIES = 10;
constexpr uint32_t KA_SERVICE_RETRY_PAUSE_MS = 500;

#pragma pack(push, 1)
struct ServiceRequestHeader {
    uint32_t u4ProcessId;
    uint32_t u4ThreadId;
    uint32_t u4Reserved;
    uint32_t u4Command;
};
#pragma pack(pop)
static_assert(sizeof(ServiceRequestHeader) == 16);

// size is the section's total size (data + 4).
KaResult ServiceCreateSharedMemory(const char* serviceChannel, uint32_t size,
                                   const char* sectionName, uint64_t* handleOut);
KaResult ServiceCloseSharedMemory(const char* serviceChannel, uint32_t handleLow,
                                  uint32_t handleHigh);
