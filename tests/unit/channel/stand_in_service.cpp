// A small stand-in for the middleware service, for the channel tests: it
// creates a channel, keeps its "connected" event set while alive and answers
// requests in one of several modes. It prints "ready" once it serves and one
// line per request it handled.
//
//   ka_test_stand_in_service --channel NAME [--global 0|1] [--size N]
//       [--mode requests|echo|silent|bad-offset|bad-length] [--no-heartbeat]
//       [--echo-cmd N] [--present 0|1] [--result X] [--handle X]
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/KaSync.h"
#include "runtime/KaSystem.h"
#include "runtime/channel/KaCommunication.h"
#include "runtime/channel/KaSerializer.h"
#include "runtime/channel/KaServiceRequests.h"
#include "runtime/channel/KaShm.h"

namespace {

// Set by OnSignal so the main loop can end and close its events and section.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

// Command-line settings. present, result and handle are copied into create replies, and echoCmd
// overrides the command echoed in every reply.
struct Options {
    std::string channel;
    uint32_t global = 1;
    uint32_t size = KA_SERVICE_CHANNEL_SIZE;
    std::string mode = "requests";
    bool heartbeat = true;
    long echoCmd = -1;  // -1: echo the command received
    uint32_t present = 1;
    uint32_t result = 0;
    uint64_t handle = 0x1122334455667788ull;
};

// Every option except --no-heartbeat takes the next argument as its value, and a missing value or
// an unknown option fails. Numbers are parsed with base 0, so hex such as 0xE0600002 is accepted.
bool Parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--no-heartbeat") {
            o->heartbeat = false;
            continue;
        }
        if (i + 1 >= argc) return false;
        std::string v = argv[++i];
        if (a == "--channel")
            o->channel = v;
        else if (a == "--global")
            o->global = std::strtoul(v.c_str(), nullptr, 0);
        else if (a == "--size")
            o->size = std::strtoul(v.c_str(), nullptr, 0);
        else if (a == "--mode")
            o->mode = v;
        else if (a == "--echo-cmd")
            o->echoCmd = std::strtol(v.c_str(), nullptr, 0);
        else if (a == "--present")
            o->present = std::strtoul(v.c_str(), nullptr, 0);
        else if (a == "--result")
            o->result = std::strtoul(v.c_str(), nullptr, 0);
        else if (a == "--handle")
            o->handle = std::strtoull(v.c_str(), nullptr, 0);
        else
            return false;
    }
    // The channel name is the one required option.
    return !o->channel.empty();
}

// Builds the reply of the two service requests: packed length, then items.
std::vector<uint8_t> AnswerRequest(const Options& o, const std::vector<uint8_t>& payload) {
    ServiceRequestHeader header{};
    // The request payload begins with a ServiceRequestHeader, and what follows it is a serialized
    // item buffer.
    if (payload.size() < sizeof(header)) return {};
    std::memcpy(&header, payload.data(), sizeof(header));
    CSerializer in;
    if (!in.SetBuffer(payload.data() + sizeof(header),
                      static_cast<uint32_t>(payload.size() - sizeof(header)))) {
        std::printf("bad request\n");
        return {};
    }
    // When --echo-cmd is given it replaces the received command in the reply, so the client can be
    // sent a reply for another command.
    uint32_t echo = o.echoCmd >= 0 ? static_cast<uint32_t>(o.echoCmd) : header.u4Command;
    CSerializer out;
    bool packed = false;
    // Any command other than create is handled as close, which carries one 64-bit handle.
    if (header.u4Command == KA_SERVICE_CMD_CREATE_SECTION) {
        uint32_t size = 0;
        char* name = nullptr;
        const KaUnpackTarget targets[] = {KaUnpackValue(size), KaUnpackPointer(name)};
        if (!in.Unpack(targets, 2) || name == nullptr) {
            std::printf("bad arguments\n");
            return {};
        }
        std::printf("create pid=%u size=%u name=%s\n", header.u4ProcessId, size, name);
        // Reply items for create are the process id, the command, the result, the present flag and
        // the 64-bit handle, in that order.
        packed = out.Pack("in,v,4;in,v,4;in,v,4;in,v,4;in,v,8", &header.u4ProcessId, &echo,
                          &o.result, &o.present, &o.handle);
    } else {
        uint64_t handle = 0;
        const KaUnpackTarget targets[] = {KaUnpackValue(handle)};
        if (!in.Unpack(targets, 1)) {
            std::printf("bad arguments\n");
            return {};
        }
        std::printf("close pid=%u handle=%llx\n", header.u4ProcessId,
                    static_cast<unsigned long long>(handle));
        packed = out.Pack("in,v,4;in,v,4;in,v,4", &header.u4ProcessId, &echo, &o.result);
    }
    uint32_t length = 0;
    if (!packed || !out.GetBuffer(nullptr, &length)) return {};
    // The reply is a 4-byte length in host byte order, followed by the packed bytes.
    std::vector<uint8_t> reply(4 + length);
    std::memcpy(reply.data(), &length, 4);
    out.GetBuffer(reply.data() + 4, &length);
    return reply;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, &o)) {
        std::fprintf(stderr, "usage: see the source\n");
        return 2;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    // Line buffering flushes each printed line at once, so a reader waiting for "ready" or a
    // request line does not stall.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    uint32_t global = o.global;
    // A global value of 0 passes a null scope to event creation.
    const uint32_t* scope = global != 0 ? &global : nullptr;
    KaShm* section = nullptr;
    KaHandle request = nullptr, response = nullptr, connected = nullptr;
    bool created = false;
    // The side that creates the section adds room for the message header.
    if (KaShmCreateOrOpen(nullptr, global, o.channel.c_str(), o.size + KA_COMM_HEADER_SIZE,
                          &section) != KA_OK ||
        KaCreateEvent(scope, (o.channel + KA_COMM_REQUEST_SUFFIX).c_str(), &created, &request) !=
            KA_OK ||
        KaCreateEvent(scope, (o.channel + KA_COMM_RESPONSE_SUFFIX).c_str(), &created, &response) !=
            KA_OK ||
        KaCreateEvent(scope, (o.channel + KA_COMM_CONNECTED_SUFFIX).c_str(), &created,
                      &connected) != KA_OK) {
        std::fprintf(stderr, "stand-in service: cannot create the channel\n");
        return 1;
    }
    // beat sets the connected event every 20 ms until running is cleared; silent mode turns
    // heartbeat off.
    std::atomic<bool> heartbeat{o.heartbeat};
    std::atomic<bool> running{true};
    std::thread beat([&] {
        while (running.load()) {
            if (heartbeat.load()) KaSetEvent(connected);
            KaSleep(20);
        }
    });
    std::printf("ready\n");

    const uint32_t capacity = KaShmGetCapacity(section);
    while (g_stop == 0) {
        // The 100 ms timeout lets the loop notice g_stop even when no request arrives.
        if (KaWaitEvent(request, 100) != KA_OK) continue;
        // The event is reset before handling, so the next wait blocks until a new request sets it.
        KaResetEvent(request);
        // The section stays locked from reading the request until the reply header and body are
        // written.
        KaShmLockInfinite(section);
        KaCommHeader header{};
        KaShmRead(section, 0, &header, sizeof(header));
        // The header's offset and length locate the request payload. A failed read leaves readOk
        // false, and requests mode then answers with an empty reply.
        std::vector<uint8_t> payload(header.u4Length);
        bool readOk = KaShmRead(section, header.u4Offset, payload.data(), header.u4Length) == KA_OK;
        std::vector<uint8_t> reply;
        KaCommHeader answer{};
        // Replies always start right after the header.
        answer.u4Offset = KA_COMM_HEADER_SIZE;
        // Silent mode unlocks without a reply or response event and stops the heartbeat, so the
        // client sees the service go away.
        if (o.mode == "silent") {
            heartbeat.store(false);
            std::printf("went silent\n");
            KaShmUnlock(section);
            continue;
        }
        if (o.mode == "echo")
            reply = payload;
        else if (o.mode == "requests" && readOk)
            reply = AnswerRequest(o, payload);
        answer.u4Length = static_cast<uint32_t>(reply.size());
        // These two modes write a header whose range runs past the section: either an offset at
        // the capacity with 4 bytes, or a length of the whole capacity starting after the header.
        if (o.mode == "bad-offset") {
            answer.u4Offset = capacity;
            answer.u4Length = 4;
        } else if (o.mode == "bad-length") {
            answer.u4Length = capacity;
        }
        // The header is written even for an empty reply, so a length of 0 tells the client there
        // is no body.
        KaShmWrite(section, 0, &answer, sizeof(answer));
        if (!reply.empty()) {
            KaShmWrite(section, KA_COMM_HEADER_SIZE, reply.data(),
                       static_cast<uint32_t>(reply.size()));
        }
        KaShmUnlock(section);
        // Signalled only after unlocking, so the client can take the lock at once.
        KaSetEvent(response);
    }
    // The heartbeat thread is stopped and joined before the event it sets is closed.
    running.store(false);
    beat.join();
    KaCloseEvent(connected);
    KaCloseEvent(response);
    KaCloseEvent(request);
    KaShmClose(section);
    return 0;
}
