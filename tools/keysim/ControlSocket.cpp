// The control socket. Every connection is served on a thread of its own, so
// a client that connects and says nothing, or reads its answer slowly, holds
// up no other client; the commands themselves still run one at a time.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <list>
#include <mutex>
#include <thread>

#include "Control.h"
#include "UnixSocket.h"

namespace keysim {
namespace {

constexpr size_t MAX_COMMAND_LINE = 4096;

// One command line, to the newline or the end of the stream; false when it
// runs past MAX_COMMAND_LINE bytes (a cut line is never run: its end could
// be what makes it wrong).
bool ReadLine(int fd, std::string* line) {
    char c;
    for (;;) {
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1 || c == '\n') return true;
        if (line->size() == MAX_COMMAND_LINE) return false;
        *line += c;
    }
}

class ControlServer {
  public:
    explicit ControlServer(Simulator& sim) : m_sim(sim) {}
    ~ControlServer() { Close(); }
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Serves an accepted connection on its own thread.
    void Take(int fd) {
        Connection& c = m_connections.emplace_back();
        c.fd = fd;
        c.thread = std::thread([this, &c] { Serve(c); });
    }
    // Joins the threads whose connection is over.
    void Reap() {
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (!it->done) {
                ++it;
                continue;
            }
            it->thread.join();
            it = m_connections.erase(it);
        }
    }
    // Ends every connection: a client still writing its line is told that
    // the simulator stops; one whose command runs still gets its answer.
    void Close() {
        m_closing = true;
        {
            std::lock_guard<std::mutex> guard(m_fdLock);
            for (Connection& c : m_connections)
                if (c.fd >= 0) shutdown(c.fd, SHUT_RD);
        }
        for (Connection& c : m_connections) c.thread.join();
        m_connections.clear();
    }
    bool quitAsked() const { return m_quit; }

  private:
    struct Connection {
        int fd = -1;  // under m_fdLock once the thread runs
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void Serve(Connection& c) {
        std::string line;
        const bool whole = ReadLine(c.fd, &line);
        bool quit = false;
        std::string reply;
        if (m_closing) {
            reply = "error the simulator stops";
        } else if (!whole) {
            reply = "error command longer than " + std::to_string(MAX_COMMAND_LINE) + " bytes";
        } else if (line == "quit") {
            quit = true;
            reply = "ok";
        } else {
            std::lock_guard<std::mutex> guard(m_commandLock);
            reply = m_closing ? "error the simulator stops" : RunControlCommand(m_sim, line);
        }
        reply += '\n';
        // A client that went away must not take the simulator with it.
        (void)!send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        // Only after the answer went out, so that stopping cannot cut it off.
        if (quit) m_quit = true;
        {
            std::lock_guard<std::mutex> guard(m_fdLock);
            close(c.fd);
            c.fd = -1;
        }
        c.done = true;
    }

    Simulator& m_sim;
    std::mutex m_commandLock;             // the simulator serves one command at a time
    std::mutex m_fdLock;                  // a connection's fd is not closed while Close shuts it
    std::list<Connection> m_connections;  // only the accepting thread changes the list
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_quit{false};
};

}  // namespace

bool ServeControl(Simulator& sim, const std::string& socketPath, const volatile bool* stop,
                  std::string* error) {
    int listener = ListenUnix(socketPath, SOCK_STREAM, SOCK_CLOEXEC, error);
    if (listener < 0) return false;
    {
        ControlServer server(sim);
        while (!server.quitAsked() && !*stop) {
            server.Reap();
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) server.Take(fd);
        }
    }
    close(listener);
    unlink(socketPath.c_str());
    return true;
}

}  // namespace keysim
