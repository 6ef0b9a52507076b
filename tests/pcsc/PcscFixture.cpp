/*
 * Starts a private pcscd for each test on a random loopback port pair and points the process's
 * PC/SC clients and TW_KEYSIM_DIR at the test's temporary folder. SetUp waits until that pcscd
 * lists a reader and then creates the simulator. InsertCard and RemoveCard change the card through
 * the simulator and block in WaitForCard until pcscd reports the new presence. TearDown works in
 * reverse: it drops the simulator, stops and reaps pcscd, points clients at nothing and deletes
 * the folder.
 */
#include "PcscFixture.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <winscard.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "CardFront.h"
#include "PcscSocket.h"

// Passed to posix_spawn so that pcscd inherits the test's environment.
extern char** environ;

namespace {

// The port counts as free when a bind to it on loopback succeeds; a failed socket call makes bind
// fail, which yields false.
bool PortFree(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

// A port pair nobody uses, for the reader's two slots.
uint16_t FreePortPair() {
    // Picks from 20000 to 60000, so p + 1 (at most 60001) still fits in uint16_t; 200 misses
    // return 0, which SetUp rejects.
    std::random_device seed;
    std::mt19937 gen(seed());
    std::uniform_int_distribution<int> pick(20000, 60000);
    for (int i = 0; i < 200; ++i) {
        uint16_t p = static_cast<uint16_t>(pick(gen));
        if (PortFree(p) && PortFree(static_cast<uint16_t>(p + 1))) return p;
    }
    return 0;
}

}  // namespace

void PcscFixture::SetUp() {
    char tmpl[] = "/tmp/tw-pcsc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    port = FreePortPair();
    ASSERT_NE(port, 0);
    std::string portText = std::to_string(port);
    std::string log = dir + "/pcscd.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // pcscd's stdout goes to pcscd.log, and stderr is duplicated onto it.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {const_cast<char*>(TW_PCSCD_PRIVATE), const_cast<char*>(dir.c_str()),
                    const_cast<char*>(portText.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&pcscd, TW_PCSCD_PRIVATE, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Clients reach the socket this pcscd makes under dir/run.
    pcsctest::UsePcscd(dir + "/run/pcscd.comm");
    setenv("TW_KEYSIM_DIR", dir.c_str(), 1);
    // Ready once a context can be made and the reader is listed.
    bool ready = false;
    // Polls up to 200 times, 25 ms apart, for about 5 s in all.
    for (int i = 0; i < 200 && !ready; ++i) {
        SCARDCONTEXT ctx = 0;
        if (access((dir + "/run/pcscd.comm").c_str(), F_OK) == 0 &&
            SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx) == SCARD_S_SUCCESS) {
            DWORD size = 0;
            // The multi-string size counts its terminators, so a size above 2 means at least one
            // non-empty reader name.
            ready = SCardListReaders(ctx, nullptr, nullptr, &size) == SCARD_S_SUCCESS && size > 2;
            SCardReleaseContext(ctx);
        }
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(ready) << "private pcscd did not start";
    sim = std::make_unique<keysim::Simulator>(dir);
}

void PcscFixture::TearDown() {
    // The simulator goes first, while pcscd is still running.
    sim.reset();
    if (pcscd > 0) {
        kill(pcscd, SIGTERM);
        int status = 0;
        waitpid(pcscd, &status, 0);
    }
    // Later PC/SC calls in the process then reach no pcscd instead of a dead one.
    pcsctest::UsePcscd("");
    std::string command = "rm -rf '" + dir + "'";
    (void)!std::system(command.c_str());
}

void PcscFixture::InsertCard(const std::string& name, const std::string& modelName,
                             std::vector<uint8_t> atr) {
    keysim::KeyModel model;
    ASSERT_TRUE(keysim::ModelByName(modelName, &model));
    if (atr.empty()) atr = keysim::DefaultCardAtr();
    ASSERT_TRUE(sim->PlugCard(name, model, port, atr));
    ASSERT_TRUE(WaitForCard(true));
}

void PcscFixture::RemoveCard(const std::string& name) {
    ASSERT_TRUE(sim->Unplug(name));
    ASSERT_TRUE(WaitForCard(false));
}

bool PcscFixture::WaitForCard(bool present) {
    SCARDCONTEXT ctx = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx) != SCARD_S_SUCCESS)
        return false;
    SCARD_READERSTATE state{};
    state.szReader = reader.c_str();
    // UNAWARE makes the first call return the current state at once.
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    bool reached = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!reached && std::chrono::steady_clock::now() < deadline) {
        // Each call waits at most 1 s, and the 10 s deadline bounds the loop; any other error ends
        // it with false.
        LONG rv = SCardGetStatusChange(ctx, 1000, &state, 1);
        if (rv != SCARD_S_SUCCESS && rv != static_cast<LONG>(SCARD_E_TIMEOUT)) break;
        // Feeding back the seen state without CHANGED makes the next call wait for a real change.
        state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
        bool has = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
        reached = has == present;
    }
    SCardReleaseContext(ctx);
    return reached;
}
