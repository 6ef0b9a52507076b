// Client of a service's named channel: a shared section, a mutex that lets
// one request through at a time, and three manual-reset events (request,
// response, and "connected", which a live service keeps setting).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/KaResult.h"

constexpr uint32_t KA_COMM_TYPE_SERVICE = 2;
constexpr uint32_t KA_COMM_HEADER_SIZE = 256;
constexpr uint32_t KA_COMM_KIND_REQUEST = 2;
// How long a live service may take to show itself during a request, and
// the slice in which the client waits for the response.
constexpr uint32_t KA_COMM_LIVENESS_MS = 500;
constexpr uint32_t KA_COMM_SLICE_MS = 500;

constexpr const char KA_COMM_MUTEX_SUFFIX[] = "_Mutex_Communication";
constexpr const char KA_COMM_REQUEST_SUFFIX[] = "_Event_Request";
constexpr const char KA_COMM_RESPONSE_SUFFIX[] = "_Event_Response";
constexpr const char KA_COMM_CONNECTED_SUFFIX[] = "_Event_Connected";

#pragma pack(push, 1)
struct KaCommParams {
    uint32_t u4Type;  // 2: named channel of a service
    uint8_t reserved[264];
    char szChannelName[260];
    uint32_t u4ChannelSize;
    uint32_t u4UseGlobal;
    char szServiceChannel[260];  // only when this side creates the section
};

struct KaCommHeader {
    uint32_t u4Zero;
    uint32_t reserved1;
    uint32_t u4Kind;
    uint32_t reserved2;
    uint32_t u4Length;
    uint32_t u4Offset;
    uint8_t reserved3[232];
};
#pragma pack(pop)
static_assert(sizeof(KaCommParams) == 796);
static_assert(offsetof(KaCommParams, szChannelName) == 268);
static_assert(offsetof(KaCommParams, u4ChannelSize) == 528);
static_assert(offsetof(KaCommParams, u4UseGlobal) == 532);
static_assert(offsetof(KaCommParams, szServiceChannel) == 536);
static_assert(sizeof(KaCommHeader) == KA_COMM_HEADER_SIZE);
static_assert(offsetof(KaCommHeader, u4Kind) == 8);
static_assert(offsetof(KaCommHeader, u4Length) == 16);
static_assert(offsetof(KaCommHeader, u4Offset) == 20);

KaResult KaCommunicationInit();
KaResult KaCommunicationFinal();

// Channel handles are small sequential ids, never derived from addresses.
KaResult KaCommConnect(const KaCommParams* params, uint32_t timeoutMs, uint32_t* handleOut);
KaResult KaCommDisconnect(uint32_t handle);
// Sends request (len bytes) and copies the reply payload into reply (when
// not null). The reply header's offset and length are checked against the
// section before anything is read.
KaResult KaCommCommit(uint32_t handle, const uint8_t* request, uint32_t len, uint8_t* reply,
                      uint32_t replyCapacity);
