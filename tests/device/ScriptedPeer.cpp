/*
 * Plays a key's side of a SOCK_SEQPACKET socket. The constructor binds and listens, then a thread
 * serves one connection, records each incoming packet under a mutex and sends back whatever the
 * script returns for it. Received copies those records under the same mutex. The destructor's stop
 * flag is seen within one 20 ms poll, and the socket file is unlinked after the thread ends.
 */
#include "ScriptedPeer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

ScriptedPeer::ScriptedPeer(const std::string& socketPath, Script script)
    : m_path(socketPath), m_script(std::move(script)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, m_path.c_str(), sizeof(addr.sun_path) - 1);
    m_listen = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    EXPECT_EQ(bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    EXPECT_EQ(listen(m_listen, 4), 0);
    m_thread = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
    m_stop = true;
    m_thread.join();
    close(m_listen);
    unlink(m_path.c_str());
}

std::vector<Packet> ScriptedPeer::Received() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_received;
}

// Serves one data connection at a time; the first byte a client sends names
// its role and is not a packet.
void ScriptedPeer::Run() {
    int conn = -1;
    while (!m_stop) {
        // The 20 ms timeout lets the loop check m_stop. Once the client closes (recv answers 0),
        // the loop ends and no later connection is served.
        pollfd p{conn < 0 ? m_listen : conn, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        if (conn < 0) {
            conn = accept(m_listen, nullptr, nullptr);
            char role;
            recv(conn, &role, 1, 0);
            continue;
        }
        uint8_t buf[128];
        ssize_t n = recv(conn, buf, sizeof(buf), 0);
        if (n <= 0) break;
        Packet packet(buf + 1, buf + n);  // without the report id
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_received.push_back(packet);
        }
        for (const Packet& out : m_script(packet)) send(conn, out.data(), out.size(), 0);
    }
    if (conn >= 0) close(conn);
}

Packet PeerFrame(uint32_t cid, uint8_t cmd, uint16_t bcnt, const std::vector<uint8_t>& data) {
    Packet p(64, 0);
    // The header is big-endian, e.g. cid 0x01020304 gives bytes 01 02 03 04. BCNT is written as
    // given, apart from data's length, so a frame can claim more than it carries.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(cid >> (24 - 8 * i));
    p[4] = cmd;
    p[5] = static_cast<uint8_t>(bcnt >> 8);
    p[6] = static_cast<uint8_t>(bcnt);
    std::copy(data.begin(), data.begin() + std::min<size_t>(data.size(), 57), p.begin() + 7);
    return p;
}
