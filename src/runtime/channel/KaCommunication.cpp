/*
 * Client side of a shared-memory request/reply channel to a service. OpenChannel opens the named
 * section and creates or opens the mutex and three events whose names add fixed suffixes to the
 * channel name. CKaShmCommunication keeps one Channel per name in a map keyed by sequential
 * handles and counts connections per channel. Commit takes the named mutex, writes a header and
 * the payload into the section, signals request, then waits for response in slices while checking
 * that the service still sets connected. The free functions route to one process-wide instance
 * made by KaCommunicationInit.
 */
#include "runtime/channel/KaCommunication.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "runtime/KaLog.h"
#include "runtime/KaSync.h"
#include "runtime/channel/KaShm.h"

namespace {

// The destructor closes whichever handles were obtained, so a partly opened channel dropped on
// error releases only what it got. refs counts Connect calls sharing this entry, separately from
// the shared_ptr count, which also covers Commit calls in flight.
struct Channel {
    KaShm* section = nullptr;
    KaHandle mutex = nullptr;
    KaHandle request = nullptr;
    KaHandle response = nullptr;
    KaHandle connected = nullptr;
    std::string name;
    uint32_t refs = 0;

    ~Channel() {
        if (connected != nullptr) KaCloseEvent(connected);
        if (response != nullptr) KaCloseEvent(response);
        if (request != nullptr) KaCloseEvent(request);
        if (mutex != nullptr) KaCloseHandle(mutex);
        if (section != nullptr) KaShmClose(section);
    }
};

using ChannelPtr = std::shared_ptr<Channel>;

KaResult OpenChannel(const KaCommParams& params, ChannelPtr* out) {
    // The extra zeroed byte guarantees a terminator even when all 260 name bytes are used.
    char name[sizeof(params.szChannelName) + 1] = {};
    std::memcpy(name, params.szChannelName, sizeof(params.szChannelName));
    if (name[0] == '\0') return KA_E_FAIL;
    auto channel = std::make_shared<Channel>();
    channel->name = name;
    // The section gets 0 or 1; the mutex and events get a null scope for a local channel and a
    // pointer to 1 for a global one.
    uint32_t global = params.u4UseGlobal != 0 ? 1 : 0;
    const uint32_t* scope = global != 0 ? &global : nullptr;
    KaResult r = KaShmOpen(global, name, &channel->section);
    if (r != KA_OK) return r;
    std::string base = name;
    // created is overwritten by each event call and not used afterwards.
    bool created = false;
    // The chain stops at the first failure. The early return drops the local shared_ptr, so the
    // destructor closes whatever was already opened.
    r = KaCreateMutex(scope, (base + KA_COMM_MUTEX_SUFFIX).c_str(), nullptr, &channel->mutex);
    if (r == KA_OK) {
        r = KaCreateEvent(scope, (base + KA_COMM_REQUEST_SUFFIX).c_str(), &created,
                          &channel->request);
    }
    if (r == KA_OK) {
        r = KaCreateEvent(scope, (base + KA_COMM_RESPONSE_SUFFIX).c_str(), &created,
                          &channel->response);
    }
    if (r == KA_OK) {
        r = KaCreateEvent(scope, (base + KA_COMM_CONNECTED_SUFFIX).c_str(), &created,
                          &channel->connected);
    }
    if (r != KA_OK) return r;
    *out = std::move(channel);
    return KA_OK;
}

// A live service sets the connected event again shortly after we reset it.
KaResult WaitConnected(Channel& channel, uint32_t timeoutMs) {
    // Resetting first means a signal left over from before this call does not satisfy the wait;
    // only a fresh set does.
    KaResetEvent(channel.connected);
    return KaWaitEvent(channel.connected, timeoutMs);
}

KaResult ReadReply(Channel& channel, uint8_t* reply, uint32_t capacity) {
    // The section lock spans the header read and the payload read, so the service cannot rewrite
    // them in between.
    KaResult r = KaShmLockInfinite(channel.section);
    if (r != KA_OK) return r;
    KaCommHeader header{};
    r = KaShmRead(channel.section, 0, &header, sizeof(header));
    if (r == KA_OK) {
        uint32_t sectionCapacity = KaShmGetCapacity(channel.section);
        // Example: with a 4096-byte section and offset 256, length 4000 exceeds the 3840 bytes
        // left and gives KA_E_LENGTH_RANGE; length 3000 into a 2048-byte reply gives
        // KA_E_BUFFER_TOO_SMALL.
        if (header.u4Offset >= sectionCapacity && header.u4Length > 0) {
            r = KA_E_OFFSET_RANGE;
        } else if (header.u4Length > sectionCapacity - header.u4Offset) {
            r = KA_E_LENGTH_RANGE;
        } else if (header.u4Length > capacity) {
            r = KA_E_BUFFER_TOO_SMALL;
        } else {
            r = KaShmRead(channel.section, header.u4Offset, reply, header.u4Length);
        }
    }
    // Unlocked on every path once the lock was taken.
    KaShmUnlock(channel.section);
    return r;
}

class CKaShmCommunication {
  public:
    KaResult Connect(const KaCommParams& params, uint32_t timeoutMs, uint32_t* handleOut);
    KaResult Disconnect(uint32_t handle);
    KaResult Commit(uint32_t handle, const uint8_t* request, uint32_t len, uint8_t* reply,
                    uint32_t capacity);

  private:
    ChannelPtr Find(uint32_t handle);

    std::mutex lock_;
    std::map<uint32_t, ChannelPtr> channels_;
    // Starts at 1, so 0 is never handed out as a handle.
    uint32_t nextHandle_ = 1;
};

// Returns a copy of the shared_ptr, so the caller keeps the Channel alive even if Disconnect
// removes its entry meanwhile.
ChannelPtr CKaShmCommunication::Find(uint32_t handle) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = channels_.find(handle);
    return it != channels_.end() ? it->second : nullptr;
}

KaResult CKaShmCommunication::Connect(const KaCommParams& params, uint32_t timeoutMs,
                                      uint32_t* handleOut) {
    char name[sizeof(params.szChannelName) + 1] = {};
    std::memcpy(name, params.szChannelName, sizeof(params.szChannelName));
    ChannelPtr channel;
    uint32_t existingHandle = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& entry : channels_) {
            if (entry.second->name == name) {
                channel = entry.second;
                existingHandle = entry.first;
                break;
            }
        }
    }
    if (channel == nullptr) {
        KaResult r = OpenChannel(params, &channel);
        if (r != KA_OK) return r;
    }
    // Even a reused channel must show the connected signal within timeoutMs before Connect
    // succeeds.
    KaResult r = WaitConnected(*channel, timeoutMs);
    if (r != KA_OK) {
        // A new channel is dropped; one that others hold stays as it is.
        return r == KA_E_TIMEOUT ? KA_E_TIMEOUT : r;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // The existing handle is reused only if its entry still holds this same channel; otherwise the
    // search by name runs again.
    if (existingHandle != 0) {
        auto it = channels_.find(existingHandle);
        if (it != channels_.end() && it->second == channel) {
            ++channel->refs;
            *handleOut = existingHandle;
            return KA_OK;
        }
    }
    // Another thread may have entered the same channel meanwhile.
    for (auto& entry : channels_) {
        if (entry.second->name == name) {
            ++entry.second->refs;
            *handleOut = entry.first;
            return KA_OK;
        }
    }
    // After 0xFFFFFFFF handles the counter wraps to 0, and every later new connection fails.
    if (nextHandle_ == 0) return KA_E_NO_CONNECTION;  // ids used up
    uint32_t handle = nextHandle_++;
    channel->refs = 1;
    if (!channels_.emplace(handle, channel).second) return KA_E_NO_CONNECTION;
    *handleOut = handle;
    return KA_OK;
}

KaResult CKaShmCommunication::Disconnect(uint32_t handle) {
    // Declared before the guard, so it is destroyed after the guard unlocks. The channel's handles
    // are therefore closed outside lock_, and only if no Commit still holds a copy.
    ChannelPtr released;
    std::lock_guard<std::mutex> guard(lock_);
    auto it = channels_.find(handle);
    if (it == channels_.end()) return KA_E_NO_CONNECTION;
    if (--it->second->refs == 0) {
        released = it->second;  // closed once the last user lets go
        channels_.erase(it);
    }
    return KA_OK;
}

KaResult CKaShmCommunication::Commit(uint32_t handle, const uint8_t* request, uint32_t len,
                                     uint8_t* reply, uint32_t capacity) {
    // A null request is rejected even when len is 0.
    if (request == nullptr) return KA_E_INVALID_PARAM;
    ChannelPtr channel = Find(handle);
    if (channel == nullptr) return KA_E_NO_CONNECTION;
    uint32_t sectionCapacity = KaShmGetCapacity(channel->section);
    // Example: a 4096-byte section allows at most 3840 request bytes, and a section smaller than
    // 256 bytes rejects every request. The first test keeps the subtraction from wrapping.
    if (sectionCapacity < KA_COMM_HEADER_SIZE || len > sectionCapacity - KA_COMM_HEADER_SIZE) {
        return KA_E_TOO_LARGE;
    }
    // The named mutex is held for the whole exchange, so only one request at a time goes through
    // among all clients of this name. It is released on every path below.
    KaResult r = KaWaitObject(channel->mutex, KA_INFINITE);
    if (r != KA_OK) return r;

    KaCommHeader header{};
    header.u4Kind = KA_COMM_KIND_REQUEST;
    header.u4Length = len;
    // The payload always sits right after the fixed-size header.
    header.u4Offset = KA_COMM_HEADER_SIZE;
    r = KaShmLockInfinite(channel->section);
    if (r == KA_OK) {
        r = KaShmWrite(channel->section, 0, &header, sizeof(header));
        if (r == KA_OK) r = KaShmWrite(channel->section, KA_COMM_HEADER_SIZE, request, len);
        KaShmUnlock(channel->section);
    }
    if (r == KA_OK) {
        // The response event is reset before request is signalled, so an old response is not taken
        // for this request's reply.
        KaResetEvent(channel->response);
        KaSetEvent(channel->request);
        if (WaitConnected(*channel, KA_COMM_LIVENESS_MS) != KA_OK) r = KA_E_NO_CONNECTION;
    }
    // There is no overall time limit. The loop ends on a response, on any wait error other than a
    // timeout, or when the service fails to set connected within one liveness window.
    while (r == KA_OK) {
        KaResult waited = KaWaitEvent(channel->response, KA_COMM_SLICE_MS);
        if (waited == KA_OK) {
            // With a null reply the response is accepted without reading anything.
            if (reply != nullptr) r = ReadReply(*channel, reply, capacity);
            break;
        }
        if (waited != KA_E_TIMEOUT) {
            r = waited;
            break;
        }
        if (WaitConnected(*channel, KA_COMM_LIVENESS_MS) != KA_OK) r = KA_E_NO_CONNECTION;
    }
    KaReleaseMutex(channel->mutex);
    return r;
}

// Guards only creation and deletion of the instance.
std::mutex g_instanceLock;
CKaShmCommunication* g_instance = nullptr;

}  // namespace

KaResult KaCommunicationInit() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    // A second Init keeps the existing instance.
    if (g_instance != nullptr) return KA_OK;
    g_instance = new (std::nothrow) CKaShmCommunication;
    if (g_instance == nullptr) {
        KA_LOG(LOG_LEVEL_FAILURE, "KaCommunicationInit error to new object CKaShmCommunication");
        return KA_E_NO_MEMORY;
    }
    return KA_OK;
}

KaResult KaCommunicationFinal() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    // Handles obtained from the deleted instance are gone with it.
    delete g_instance;
    g_instance = nullptr;
    return KA_OK;
}

KaResult KaCommConnect(const KaCommParams* params, uint32_t timeoutMs, uint32_t* handleOut) {
    if (g_instance == nullptr) return KA_E_NOT_INITIALIZED;
    if (params == nullptr || handleOut == nullptr) return KA_E_INVALID_PARAM;
    // Exceptions from the map, string or make_shared, such as std::bad_alloc, become
    // KA_E_EXCEPTION instead of leaving the call.
    try {
        return g_instance->Connect(*params, timeoutMs, handleOut);
    } catch (...) {
        KA_LOG(LOG_LEVEL_FAILURE, "KaCommConnect catch exception!!!");
        return KA_E_EXCEPTION;
    }
}

KaResult KaCommDisconnect(uint32_t handle) {
    if (g_instance == nullptr) return KA_E_NOT_INITIALIZED;
    try {
        return g_instance->Disconnect(handle);
    } catch (...) {
        KA_LOG(LOG_LEVEL_FAILURE, "KaCommDisconnect catch exception!!!");
        return KA_E_EXCEPTION;
    }
}

KaResult KaCommCommit(uint32_t handle, const uint8_t* request, uint32_t len, uint8_t* reply,
                      uint32_t replyCapacity) {
    if (g_instance == nullptr) return KA_E_NOT_INITIALIZED;
    try {
        return g_instance->Commit(handle, request, len, reply, replyCapacity);
    } catch (...) {
        KA_LOG(LOG_LEVEL_FAILURE, "KaCommCommit catch exception!!!");
        return KA_E_EXCEPTION;
    }
}
