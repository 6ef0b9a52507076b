/*
 * Runs one simulated key: its state, a HID-like data path and a control path over a Unix seqpacket
 * socket, an optional card front end, and user actions that release waits. A single thread in Loop
 * polls the listening socket, a self-pipe for wakeups and every client connection, and runs the
 * engine's timers. That thread and every public method share m_state and the engines under m_lock.
 * A new connection must first send one byte naming its role: data connections then carry 64-byte
 * packets and receive every packet the engine broadcasts, while control connections carry feature
 * reports. Replug is Stop, a power cycle and Start.
 */
#include "SimKey.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "CardFront.h"
#include "FeatureEngine.h"
#include "Fingerprints.h"
#include "HotpSlot.h"
#include "InterfaceSettings.h"
#include "OtpApplet.h"
#include "StateJson.h"
#include "UnixSocket.h"

namespace keysim {

// m_engine hands its outgoing packets to Broadcast, which fans them out to every data connection.
SimKey::SimKey(std::string name, KeyModel model, std::string socketPath)
    : m_name(std::move(name)),
      m_socketPath(std::move(socketPath)),
      m_apdus(m_authenticator),
      m_engine(m_state, m_authenticator, m_apdus,
               [this](const uint8_t* p, size_t n) { Broadcast(p, n); }) {
    // m_feature is made last because it takes the engine's fault settings.
    m_state.Load(model);
    m_feature = std::make_unique<FeatureEngine>(m_state, m_apdus, m_engine.faults());
}

SimKey::~SimKey() {
    // Stop stops the card and returns early when no socket is listening, so this works whether or
    // not Start ran.
    Stop();
}

void SimKey::AttachCard(uint16_t port, std::vector<uint8_t> atr) {
    m_state.card = true;
    // The card front end shares m_lock and starts with the current touch timeout.
    m_card = std::make_unique<CardFront>(m_lock, m_state, m_authenticator, m_apdus,
                                         m_engine.faults(), std::move(atr), port);
    m_card->SetTouchTimeout(m_touchTimeout);
    m_card->Start();
}

CardStats SimKey::Card() {
    std::lock_guard<std::mutex> guard(m_lock);
    // A default CardStats when no card was attached.
    return m_card ? m_card->Snapshot() : CardStats{};
}

bool SimKey::Start(std::string* error) {
    // With no socket path the key has no HID side, and Start succeeds without a thread.
    if (m_socketPath.empty()) return true;
    m_listen = ListenUnix(m_socketPath, SOCK_SEQPACKET, SOCK_CLOEXEC | SOCK_NONBLOCK, error);
    if (m_listen < 0) return false;
    // The self-pipe lets Stop wake poll in Loop; without it the listener and its path are removed
    // again and Start fails.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) < 0) {
        if (error) *error = std::string("pipe: ") + std::strerror(errno);
        close(m_listen);
        unlink(m_socketPath.c_str());
        m_listen = -1;
        return false;
    }
    m_stop = false;
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void SimKey::Stop() {
    if (m_card) m_card->Stop();
    if (m_listen < 0) return;
    // The socket goes first: from now on the key is not there.
    unlink(m_socketPath.c_str());
    // m_stop is set before the wake byte, so Loop, woken from poll, sees it and leaves.
    m_stop = true;
    char c = 0;
    (void)!write(m_wake[1], &c, 1);
    // Joined before taking m_lock, since Loop takes the same lock each round.
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& conn : m_connections) close(conn.fd);
    m_connections.clear();
    close(m_listen);
    close(m_wake[0]);
    close(m_wake[1]);
    m_listen = -1;
}

bool SimKey::Replug(std::string* error) {
    Stop();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The reset runs with the socket closed and under the lock, so no packet lands between the
        // engines' power cycle and PowerUp.
        m_engine.PowerCycle();
        m_feature->PowerCycle();
        PowerUp(m_state, Clock::now());
    }
    // A key whose CCID interface is off no longer shows up as a card.
    if (m_card && !CcidSwitchedOff(m_state)) m_card->Start();
    // A failure here leaves the key unplugged, with error set.
    return Start(error);
}

void SimKey::WithState(const std::function<void(KeyState&)>& f) {
    std::lock_guard<std::mutex> guard(m_lock);
    f(m_state);
}

namespace {

// What the kernel charges a data connection for one unread report (a
// report's bytes and their bookkeeping), as SIOCOUTQ counts it; 0 when it
// cannot be told, and then only the socket's own buffer bounds the queue.
int ReportCharge() {
    // Measured once: one 64-byte report is sent over a fresh socket pair and SIOCOUTQ read back.
    // If the pair, the send or the ioctl fails, 0 is kept and the full-queue check is off.
    static const int charge = [] {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return 0;
        const uint8_t report[64] = {};
        int queued = 0;
        if (send(pair[0], report, sizeof(report), MSG_DONTWAIT | MSG_NOSIGNAL) !=
                static_cast<ssize_t>(sizeof(report)) ||
            ioctl(pair[0], SIOCOUTQ, &queued) != 0)
            queued = 0;
        close(pair[0]);
        close(pair[1]);
        return queued;
    }();
    return charge;
}

// Reports an open hidraw handle keeps unread: its ring of 64 keeps one slot
// free. Those that come while it is full are lost to that handle alone.
constexpr int kHandleQueue = 63;

bool HandleQueueFull(int fd) {
    const int charge = ReportCharge();
    int queued = 0;
    // Queued bytes divided by the charge per report estimate the unread reports; with a charge of
    // 768, 48384 queued bytes make 63 and the handle is full.
    return charge > 0 && ioctl(fd, SIOCOUTQ, &queued) == 0 && queued / charge >= kHandleQueue;
}

}  // namespace

void SimKey::Broadcast(const uint8_t* packet, size_t len) {
    // A HID device's input report reaches every open handle, as hidraw
    // gives it to each; a handle that does not read loses the reports that
    // come once it holds as many as hidraw keeps.
    for (const auto& conn : m_connections) {
        // Control connections, and connections that have not yet named a role, get nothing.
        if (conn.role != ROLE_DATA) continue;
        // A full handle or a failed non-blocking send loses the packet for that connection alone
        // and counts it in m_dropped; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        if (HandleQueueFull(conn.fd) || send(conn.fd, packet, len, MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
            ++m_dropped;
    }
}

// Answers with a 4-byte status, followed by 65 feature bytes only after a successful get; an
// unknown op, a too-short message or no feature engine gives STATUS_NOT_SUPPORTED.
void SimKey::HandleControl(int fd, const uint8_t* msg, size_t len, Clock::time_point now) {
    uint8_t reply[4 + 65] = {};
    size_t replyLen = 4;
    uint32_t status = STATUS_NOT_SUPPORTED;
    if (len >= 1 && msg[0] == OP_SET_FEATURE && m_feature) {
        status = m_feature->SetFeature(msg + 1, len - 1, now);
    } else if (len >= 2 && msg[0] == OP_GET_FEATURE && m_feature) {
        status = m_feature->GetFeature(msg[1], reply + 4, 65, now);
        if (status == 0) replyLen += 65;
    }
    // Little-endian: status 0x00000102 goes out as 02 01 00 00.
    for (int i = 0; i < 4; ++i) reply[i] = static_cast<uint8_t>(status >> (8 * i));
    send(fd, reply, replyLen, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void SimKey::Loop() {
    while (!m_stop) {
        // Rebuilt every round under the lock as connections come and go; index 0 is the wake pipe
        // and 1 the listener, so clients start at 2.
        std::vector<pollfd> fds;
        int timeoutMs = -1;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            fds.push_back({m_wake[0], POLLIN, 0});
            fds.push_back({m_listen, POLLIN, 0});
            for (const auto& conn : m_connections) fds.push_back({conn.fd, POLLIN, 0});
            if (auto next = m_engine.NextDeadline()) {
                auto wait =
                    std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now());
                // duration_cast truncates, so one millisecond is added: 2.4 ms left becomes 2,
                // then 3, and poll never wakes before the deadline. A passed deadline polls
                // without waiting; no deadline waits without limit.
                timeoutMs = wait.count() < 0 ? 0 : static_cast<int>(wait.count()) + 1;
            }
        }
        // poll runs without the lock, so other threads can act meanwhile.
        int rc = poll(fds.data(), fds.size(), timeoutMs);
        // EINTR only starts another round; any other error ends the thread.
        if (rc < 0 && errno != EINTR) break;
        if (m_stop) break;
        auto now = Clock::now();
        std::lock_guard<std::mutex> guard(m_lock);
        if (fds[0].revents & POLLIN) {
            char drain[16];
            // Drained fully so the pipe does not stay readable and spin the loop.
            while (read(m_wake[0], drain, sizeof(drain)) > 0) {
            }
        }
        if (fds[1].revents & POLLIN) {
            int fd;
            // Accepts every pending connection until the non-blocking accept4 fails; each starts
            // with role 0, unnamed.
            while ((fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0)
                m_connections.push_back({fd, 0});
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            int fd = fds[i].fd;
            auto conn = std::find_if(m_connections.begin(), m_connections.end(),
                                     [fd](const Connection& c) { return c.fd == fd; });
            // Looked up by fd because erasing a connection shifts the ones after it in
            // m_connections.
            if (conn == m_connections.end()) continue;
            uint8_t msg[512];
            ssize_t n = recv(fd, msg, sizeof(msg), MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // Zero bytes means the peer closed; any error other than EAGAIN or EINTR closes it
            // too.
            if (n <= 0) {
                close(fd);
                m_connections.erase(conn);
                continue;
            }
            if (conn->role == 0) {
                // The first message must be exactly one role byte; anything else closes the
                // connection.
                if (n == 1 && (msg[0] == ROLE_DATA || msg[0] == ROLE_CONTROL)) {
                    conn->role = static_cast<char>(msg[0]);
                } else {
                    close(fd);
                    m_connections.erase(conn);
                }
                continue;
            }
            if (conn->role == ROLE_DATA) {
                // Output reports carry the report id 0 in front.
                if (n == 65 && msg[0] == 0) {
                    // Both framings hand the engine the same 64-byte packet, with the leading
                    // report id 0 stripped from a 65-byte message; any other length is dropped
                    // without reply.
                    m_engine.OnPacket(msg + 1, 64, now);
                } else if (n == 64) {
                    m_engine.OnPacket(msg, 64, now);
                }
            } else {
                HandleControl(fd, msg, static_cast<size_t>(n), now);
            }
        }
        // Timers run after every round, whether poll woke for input, for a deadline or for the
        // wake pipe.
        m_engine.OnTimer(Clock::now());
    }
}

bool SimKey::Press() {
    std::lock_guard<std::mutex> guard(m_lock);
    // A press that no wait takes falls through to TypeHotpCode.
    return ActLocked(UserAction::Press, Clock::now()) || TypeHotpCode(m_state);
}

bool SimKey::Act(UserAction action) {
    std::lock_guard<std::mutex> guard(m_lock);
    return ActLocked(action, Clock::now());
}

bool SimKey::ActLocked(UserAction action, Clock::time_point now) {
    // Offered in order to the HID engine, the feature engine and the card; the first that takes it
    // stops the chain, so one action releases at most one wait.
    return m_engine.Act(action, now) || m_feature->Act(action, now) ||
           (m_card && m_card->Act(action, now));
}

void SimKey::WithFaults(const std::function<void(Faults&)>& f) {
    std::lock_guard<std::mutex> guard(m_lock);
    f(m_engine.faults());
}

void SimKey::SetTouchTimeout(std::chrono::milliseconds t) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Kept in m_touchTimeout so that a card attached later starts with it too.
    m_touchTimeout = t;
    m_engine.SetTouchTimeout(t);
    m_feature->SetTouchTimeout(t);
    if (m_card) m_card->SetTouchTimeout(t);
}

void SimKey::SetTransactionTimeout(std::chrono::milliseconds t) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_engine.SetTransactionTimeout(t);
}

EngineStats SimKey::Stats() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_engine.Snapshot();
}

FeatureStats SimKey::Feature() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_feature->Snapshot();
}

uint64_t SimKey::Touches() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state.touches;
}

std::string SimKey::DumpJson() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Built under one hold of the lock, so every figure in the dump comes from the same moment.
    EngineStats s = m_engine.Snapshot();
    FeatureStats fs = m_feature->Snapshot();
    std::ostringstream j;
    j << "{\"name\":" << JsonString(m_name) << ",\"model\":" << JsonString(m_state.model.name)
      << ",\"socket\":" << JsonString(m_socketPath)
      << ",\"fido21\":" << (m_state.model.fido21 ? "true" : "false")
      << ",\"requests\":" << s.requests << ",\"inits\":" << s.inits << ",\"cancels\":" << s.cancels
      << ",\"busyReplies\":" << s.busyReplies << ",\"interleaved\":" << s.interleaved
      << ",\"keepalives\":" << s.keepalives << ",\"replies\":" << s.replies
      << ",\"dropped\":" << m_dropped << ",\"touches\":" << m_state.touches
      << ",\"waitingTouch\":" << (s.waitingTouch ? "true" : "false")
      << ",\"processing\":" << (s.processing ? "true" : "false")
      << ",\"lastCommand\":" << static_cast<int>(s.lastCommand)
      << ",\"lastRequest\":" << JsonHex(s.lastRequest) << ",\"feature\":{\"sets\":" << fs.sets
      << ",\"gets\":" << fs.gets << ",\"commands\":" << fs.commands << ",\"cancels\":" << fs.cancels
      << ",\"waitFrames\":" << fs.waitFrames << ",\"lastRequest\":" << JsonHex(fs.lastRequest)
      << "},\"fido\":" << FidoJson(m_state) << ",\"applets\":" << AppletsJson(m_state)
      << ",\"vendor\":" << VendorJson(m_state) << ",\"channels\":[";
    // Channel numbers as a comma-separated JSON array.
    for (size_t i = 0; i < s.channels.size(); ++i) j << (i ? "," : "") << s.channels[i];
    j << "]";
    j << ",\"otp\":" << OtpJson(m_state) << ",\"hotp\":" << HotpJson(m_state)
      << ",\"interfaces\":" << InterfacesJson(m_state)
      << ",\"fingerprints\":" << FingerprintsJson(m_state);
    j << "}";
    return j.str();
}

}  // namespace keysim
