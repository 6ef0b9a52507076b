/*
 * Sends the two section requests to the middleware service over its channel. Each public function
 * connects, packs its arguments with a fresh serializer and hands it to Exchange, which builds the
 * 16-byte header plus the packed bytes, commits them and loads the reply back into the same
 * serializer for unpacking. The reply's first three items are process id, echoed command and the
 * service's result; the create reply adds a presence flag and a 64-bit handle. Every path that
 * connected disconnects before it returns.
 */
#include "runtime/channel/KaServiceRequests.h"

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"
#include "runtime/KaSystem.h"
#include "runtime/channel/KaCommunication.h"
#include "runtime/channel/KaSerializer.h"

namespace {

// Zeroes params first so every field not set here is 0; fails on a null channel name or one too
// long for szChannelName.
bool FillParams(const char* serviceChannel, KaCommParams* params) {
    std::memset(params, 0, sizeof(*params));
    params->u4Type = KA_COMM_TYPE_SERVICE;
    params->u4ChannelSize = KA_SERVICE_CHANNEL_SIZE;
    params->u4UseGlobal = 1;
    return serviceChannel != nullptr &&
           KaStrCopy(params->szChannelName, sizeof(params->szChannelName), serviceChannel);
}

// Header, then the packed arguments.
bool BuildRequest(ISerializer& serializer, uint32_t command, std::vector<uint8_t>* request) {
    uint32_t packed = 0;
    // The first call, with a null buffer, only asks for the packed length; the second copies into
    // the space after the header and must report the same length. For 20 packed bytes the request
    // is 36 bytes.
    if (!serializer.GetBuffer(nullptr, &packed)) return false;
    ServiceRequestHeader header{KaGetCurrentProcessId(), KaGetCurrentThreadId(), 0, command};
    request->resize(sizeof(header) + packed);
    std::memcpy(request->data(), &header, sizeof(header));
    uint32_t length = packed;
    return serializer.GetBuffer(request->data() + sizeof(header), &length) && length == packed;
}

// The reply buffer holds the packed length, then the packed items.
bool LoadReply(ISerializer& serializer, const std::vector<uint8_t>& reply) {
    uint32_t length = 0;
    // The length word is read in host byte order and must fit in the bytes after it, at most 8188
    // of the 8192-byte reply.
    std::memcpy(&length, reply.data(), sizeof(length));
    if (length > reply.size() - sizeof(length)) return false;
    return serializer.SetBuffer(reply.data() + sizeof(length), length);
}

struct SerializerDeleter {
    void operator()(ISerializer* s) const { delete s; }
};
using SerializerPtr = std::unique_ptr<ISerializer, SerializerDeleter>;

// Commits one request on a connected channel and loads the reply.
KaResult Exchange(uint32_t handle, ISerializer& serializer, uint32_t command) {
    std::vector<uint8_t> request;
    if (!BuildRequest(serializer, command, &request)) return KA_E_FAIL;
    // The reply buffer is always the full channel size and zero-filled, whatever the service
    // writes back.
    std::vector<uint8_t> reply(KA_SERVICE_CHANNEL_SIZE, 0);
    KaResult r = KaCommCommit(handle, request.data(), static_cast<uint32_t>(request.size()),
                              reply.data(), static_cast<uint32_t>(reply.size()));
    if (r != KA_OK) {
        KA_LOG_RESULT(r);
        return r;
    }
    return LoadReply(serializer, reply) ? KA_OK : KA_E_FAIL;
}

}  // namespace

KaResult ServiceCreateSharedMemory(const char* serviceChannel, uint32_t size,
                                   const char* sectionName, uint64_t* handleOut) {
    if (sectionName == nullptr || handleOut == nullptr) return KA_E_INVALID_PARAM;
    KaCommParams params;
    if (!FillParams(serviceChannel, &params)) return KA_E_INVALID_PARAM;
    uint32_t handle = 0;
    KaResult r = KA_OK;
    // Up to 10 connects of 1000 ms each, with a 500 ms pause after every failure, so about 15 s
    // pass before the last error is returned.
    for (uint32_t attempt = 0; attempt < KA_SERVICE_CONNECT_TRIES; ++attempt) {
        r = KaCommConnect(&params, KA_SERVICE_CONNECT_MS, &handle);
        if (r == KA_OK) break;
        KA_LOG(LOG_LEVEL_ERROR, "KaCommConnect u4Result = %08X", r);
        KaSleep(KA_SERVICE_RETRY_PAUSE_MS);
    }
    if (r != KA_OK) {
        KA_LOG_RESULT(r);
        return r;
    }
    SerializerPtr serializer(SerializerCreate());
    // The arguments are addresses: of size for the 4-byte value, and of the sectionName pointer
    // variable for the string.
    if (serializer == nullptr || !serializer->Pack("in,v,4;in,pz", &size, &sectionName)) {
        r = KA_E_FAIL;
    } else {
        r = Exchange(handle, *serializer, KA_SERVICE_CMD_CREATE_SECTION);
    }
    if (r == KA_OK) {
        uint32_t processId = 0, echo = 0, result = 0, present = 0;
        uint64_t value = 0;
        const KaUnpackTarget targets[] = {KaUnpackValue(processId), KaUnpackValue(echo),
                                          KaUnpackValue(result), KaUnpackValue(present),
                                          KaUnpackValue(value)};
        if (!serializer->Unpack(targets, 5)) {
            r = KA_E_FAIL;
        } else {
            // The service's own result becomes the return value; the handle is written only when
            // the echo names this command and that result is OK, and it is 0 when the present flag
            // is 0.
            r = result;
            if (echo == KA_SERVICE_CMD_CREATE_SECTION && result == KA_OK) {
                *handleOut = present != 0 ? value : 0;
            }
        }
    }
    KaCommDisconnect(handle);
    return r;
}

KaResult ServiceCloseSharedMemory(const char* serviceChannel, uint32_t handleLow,
                                  uint32_t handleHigh) {
    KaCommParams params;
    if (!FillParams(serviceChannel, &params)) return KA_E_INVALID_PARAM;
    uint32_t handle = 0;
    KaResult r = KaCommConnect(&params, KA_SERVICE_CONNECT_MS, &handle);
    if (r != KA_OK) {
        KA_LOG_RESULT(r);
        return r;
    }
    // Rejoins the handle that KaShmClose split; high 1 and low 2 give 0x100000002.
    uint64_t value = (static_cast<uint64_t>(handleHigh) << 32) | handleLow;
    SerializerPtr serializer(SerializerCreate());
    if (serializer == nullptr || !serializer->Pack("in,v,8", &value)) {
        r = KA_E_FAIL;
    } else {
        r = Exchange(handle, *serializer, KA_SERVICE_CMD_CLOSE_SECTION);
    }
    if (r == KA_OK) {
        uint32_t processId = 0, echo = 0, result = 0;
        const KaUnpackTarget targets[] = {KaUnpackValue(processId), KaUnpackValue(echo),
                                          KaUnpackValue(result)};
        // An unpack failure becomes KA_E_FAIL; otherwise the service's result is returned.
        r = serializer->Unpack(targets, 3) ? result : KA_E_FAIL;
    }
    KaCommDisconnect(handle);
    return r;
}
