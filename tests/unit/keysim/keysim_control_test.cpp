// The simulator's command language and its sockets.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "Control.h"
#include "Simulator.h"
#include "UnixSocket.h"

namespace {

class ControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tw-keysim-ctl-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        sim = std::make_unique<keysim::Simulator>(dir);
    }
    void TearDown() override {
        sim.reset();
        std::string command = "rm -rf '" + dir + "'";
        (void)!std::system(command.c_str());
    }
    std::string Run(const std::string& line) { return keysim::RunControlCommand(*sim, line); }
    bool IsError(const std::string& line) { return Run(line).compare(0, 6, "error ") == 0; }
    keysim::Faults FaultsOf(const std::string& name) {
        keysim::Faults copy;
        sim->Key(name)->WithFaults([&](keysim::Faults& f) { copy = f; });
        return copy;
    }

    std::string dir;
    std::unique_ptr<keysim::Simulator> sim;
};

TEST_F(ControlTest, CommandsPlugFaultPressDumpAndUnplug) {
    EXPECT_EQ(Run("plug a fido20"), "ok");
    EXPECT_TRUE(IsError("plug a fido20"));
    EXPECT_TRUE(IsError("plug b nosuchmodel"));
    struct stat st {};
    EXPECT_EQ(stat((dir + "/3a5b-0010-00-a.sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(Run("press a"), "error nothing waits for a touch");
    std::string dump = Run("dump");
    EXPECT_NE(dump.find("\"name\":\"a\""), std::string::npos);
    EXPECT_NE(dump.find("\"model\":\"fido20\""), std::string::npos);
    EXPECT_NE(dump.find("\"interleaved\":0"), std::string::npos);
    EXPECT_EQ(Run("unplug a"), "ok");
    EXPECT_NE(stat((dir + "/3a5b-0010-00-a.sock").c_str(), &st), 0);
    EXPECT_EQ(Run("dump"), "{\"keys\":[]}");
}

TEST_F(ControlTest, EveryFaultIsTakenWithItsValue) {
    ASSERT_EQ(Run("plug a"), "ok");
    ASSERT_EQ(Run("fault a busy=2 delay=-1 delayMs=30 foreignCid=1 foreignNonce=1 short=1 "
                  "silent=1 nextCid=00abcdef featureErrors=5 resend=1 badMark=3 badSeq=1 "
                  "cardChunk=16 cardShort=1 forceSw=6982 pullAfter=2"),
              "ok");
    keysim::Faults f = FaultsOf("a");
    EXPECT_EQ(f.busy, 2);
    EXPECT_EQ(f.delay, -1);
    EXPECT_EQ(f.delayMs, 30u);
    EXPECT_EQ(f.foreignCid, 1);
    EXPECT_EQ(f.foreignNonce, 1);
    EXPECT_EQ(f.shortReport, 1);
    EXPECT_EQ(f.silent, 1);
    EXPECT_EQ(f.nextCid.value_or(0), 0x00ABCDEFu);
    EXPECT_EQ(f.featureErrors, 5);
    EXPECT_EQ(f.resend, 1);
    EXPECT_EQ(f.badMark, 3);
    EXPECT_EQ(f.badSeq, 1);
    EXPECT_EQ(f.cardChunk, 16);
    EXPECT_EQ(f.cardShort, 1);
    EXPECT_EQ(f.forceSw, 1);
    EXPECT_EQ(f.forcedSw, 0x6982);
    EXPECT_EQ(f.pullAfter.value_or(-1), 2);
}

TEST_F(ControlTest, BadWordsAreRefusedAndNothingOfTheLineIsApplied) {
    ASSERT_EQ(Run("plug a"), "ok");
    const char* bad[] = {
        "fault a busy=1 bogus=2",  // the good half is not applied either
        "fault a busy=abc",
        "fault a busy=3x",
        "fault a busy=-2",
        "fault a nextCid=0",
        "fault a nextCid=ffffffff",
        "fault a nextCid=12345678z",
        "fault a forceSw=69",
        "fault a cardChunk=257",
        "fault a delayMs=1e3",
        "fault a pullAfter=-1",
        "fault a",
        "fault nokey busy=1",
        "timeout a abc",
        "timeout a -5",
        "timeout a",
        "txtimeout a 10ms",
        "card c fido21 0",
        "card c fido21 70000",
        "card c fido21 12ab",
        "card c fido21 4000 3b8zz",
        "card c fido21 4000 3b8",
        "plug b fido21 minPin=abc",
        "plug b fido21 minPin",
        "plug b fido21 minPin=3",
        "plug b fido21 minPin=256",
        "unplug",
        "dump now",
        "",
    };
    for (const char* line : bad) EXPECT_TRUE(IsError(line)) << line;
    keysim::Faults f = FaultsOf("a");
    EXPECT_EQ(f.busy, 0);
    EXPECT_FALSE(f.nextCid.has_value());
    EXPECT_EQ(f.forceSw, 0);
    EXPECT_FALSE(f.pullAfter.has_value());
    EXPECT_EQ(sim->Key("b"), nullptr);
    EXPECT_EQ(sim->Key("c"), nullptr);
}

TEST_F(ControlTest, SeedPutsCredentialsOnTheKeyAndDumpShowsThem) {
    ASSERT_EQ(Run("plug k fido21 capacity=60 pin=1234"), "ok");
    EXPECT_EQ(Run("seed k rp=example.com rpname=Example%20Inc user=alice display=Alice idlen=255"),
              "ok");
    EXPECT_EQ(Run("seed k rp=site.example user=u count=5 rps=10"), "ok");
    EXPECT_EQ(Run("seed k rp=full.example count=10"), "error the key holds 9 more");  // nothing
    const char* bad[] = {"seed k",
                         "seed k user=x",
                         "seed k rp=a idlen=256",
                         "seed k rp=a count=0",
                         "seed k rp=a userid=zz",
                         "seed k rp=a protect=4",
                         "seed nokey rp=a",
                         "seed k rp=a what=1"};
    for (const char* line : bad) EXPECT_TRUE(IsError(line)) << line;
    keysim::KeyState s;
    sim->Key("k")->WithState([&](keysim::KeyState& state) { s = state; });
    ASSERT_EQ(s.fido.credentials.size(), 51u);
    const keysim::Credential& first = s.fido.credentials[0];
    EXPECT_EQ(first.rpName, "Example Inc");
    EXPECT_EQ(first.id.size(), 255u);
    EXPECT_EQ(first.userId, (std::vector<uint8_t>{'a', 'l', 'i', 'c', 'e'}));
    EXPECT_EQ(s.fido.credentials[1].rpId, "1.site.example");
    EXPECT_EQ(s.fido.credentials[1].userName, "u-1");
    EXPECT_EQ(s.fido.credentials[50].rpId, "10.site.example");
    EXPECT_EQ(s.fido.credentials[50].userName, "u-5");
    const std::string dump = Run("dump k");
    EXPECT_EQ(dump.find(R"({"name":"k")"), 0u) << dump;
    for (const char* part :
         {R"("pinSet":true)", R"("pinRetries":8)", R"("remaining":9)", R"("minPinLength":4)",
          R"("alwaysUv":null)", R"("rpId":"example.com","rpName":"Example Inc")",
          R"("userName":"alice","displayName":"Alice")"})
        EXPECT_NE(dump.find(part), std::string::npos) << part;
    EXPECT_TRUE(IsError("dump nokey"));
}

TEST_F(ControlTest, ReplugKeepsTheFlashAndMovesTheResetWindow) {
    ASSERT_EQ(Run("plug k fido21 pin=1234"), "ok");
    sim->Key("k")->WithState([](keysim::KeyState& s) { s.fido.pinFailsInARow = 3; });
    EXPECT_EQ(Run("uptime k 11000"), "ok");
    EXPECT_EQ(Run("resetwindow k 20000"), "ok");
    keysim::KeyState s;
    sim->Key("k")->WithState([&](keysim::KeyState& state) { s = state; });
    EXPECT_GE(keysim::Clock::now() - s.fido.powerUp, std::chrono::milliseconds(11000));
    EXPECT_EQ(s.fido.resetWindow, std::chrono::milliseconds(20000));
    EXPECT_EQ(Run("replug k"), "ok");
    sim->Key("k")->WithState([&](keysim::KeyState& state) { s = state; });
    EXPECT_EQ(s.fido.pinFailsInARow, 0);
    EXPECT_TRUE(s.fido.pinSet);
    EXPECT_LT(keysim::Clock::now() - s.fido.powerUp, std::chrono::milliseconds(5000));
    struct stat st {};
    EXPECT_EQ(stat((dir + "/3a5b-0010-00-k.sock").c_str(), &st), 0);  // served again
    EXPECT_TRUE(IsError("uptime k soon"));
    EXPECT_TRUE(IsError("replug nokey"));
}

// matchage moves the last finger match back in time: the key honours it
// for 30 s from the match, so a match 31 s old no longer spares a command
// its authorisation; without a match there is nothing to move.
TEST_F(ControlTest, MatchAgeMovesTheLastFingerMatch) {
    ASSERT_EQ(Run("plug k fido21-fp pin=1234"), "ok");
    EXPECT_EQ(Run("matchage k 1000"), "error no finger has matched");
    sim->Key("k")->WithState(
        [](keysim::KeyState& s) { s.fingerprints.matchedAt = keysim::Clock::now(); });
    const struct {
        const char* age;
        bool honoured;
    } cases[] = {{"29000", true}, {"31000", false}, {"0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        EXPECT_EQ(Run(std::string("matchage k ") + c.age), "ok");
        const std::string dump = Run("dump k");
        EXPECT_NE(dump.find(std::string("\"verifiedLately\":") + (c.honoured ? "true" : "false")),
                  std::string::npos)
            << dump;
    }
    EXPECT_TRUE(IsError("matchage k soon"));
    EXPECT_TRUE(IsError("matchage nokey 1000"));
    // A power cycle forgets the match.
    EXPECT_EQ(Run("replug k"), "ok");
    EXPECT_EQ(Run("matchage k 1000"), "error no finger has matched");
}

// A key's name goes into its socket file's name, the dump's JSON and the
// answers: plug and card take only whole UTF-8 names without a NUL.
TEST_F(ControlTest, KeyNamesMustBeUtf8WithoutANul) {
    const struct {
        std::string name;
        const char* why;
    } bad[] = {
        {"a\xff", "not UTF-8"},
        {"\xc3", "not UTF-8"},              // a lead byte without its follower
        {"a\x80", "not UTF-8"},             // a follower without its lead byte
        {"\xc0\xaf", "not UTF-8"},          // an overlong '/'
        {"\xe0\x80\xaf", "not UTF-8"},      // another one
        {"\xed\xa0\x80", "not UTF-8"},      // a surrogate
        {"\xf4\x90\x80\x80", "not UTF-8"},  // above U+10FFFF
        {"\xe9\x8d", "not UTF-8"},          // a character cut short
        {std::string("a\0b", 3), "it holds a NUL byte"},
        {std::string("\0", 1), "it holds a NUL byte"},
        {"a/b", "it holds a '/'"},
    };
    for (const auto& c : bad) {
        EXPECT_EQ(Run("plug " + c.name + " fido20"), std::string("error bad key name: ") + c.why)
            << c.why;
        EXPECT_EQ(Run("card " + c.name + " fido21 1"), std::string("error bad key name: ") + c.why)
            << c.why;
    }
    EXPECT_EQ(Run("dump"), "{\"keys\":[]}");
    EXPECT_EQ(Run("plug k fido20"), "ok");
    EXPECT_EQ(Run("plug k fido20"), "error key k is plugged already");
    EXPECT_EQ(Run("unplug k"), "ok");

    const std::string good[] = {
        "k", "key-1_x.y", "Schl\xc3\xbcssel", "\xe9\x8d\xb5", "\xf0\x9f\x94\x91", "\xef\xbf\xbd"};
    for (const std::string& name : good) {
        EXPECT_EQ(Run("plug " + name + " fido20"), "ok") << name;
        struct stat st {};
        EXPECT_EQ(stat((dir + "/3a5b-0010-00-" + name + ".sock").c_str(), &st), 0) << name;
        EXPECT_EQ(Run("card c-" + name + " fido21 1"), "ok") << name;
        EXPECT_NE(Run("dump " + name).find("\"name\":\"" + name + "\""), std::string::npos) << name;
        EXPECT_EQ(Run("unplug " + name), "ok") << name;
        EXPECT_EQ(Run("unplug c-" + name), "ok") << name;
    }
}

// A socket file left by a simulator that died is taken over; one that a
// live process serves is not.
TEST_F(ControlTest, StaleSocketsAreTakenOverLiveOnesAreNot) {
    const std::string path = dir + "/3a5b-0010-00-k.sock";
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        int dead = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        close(dead);  // the file stays, nobody listens
    }
    EXPECT_EQ(Run("plug k"), "ok");
    std::string error;
    EXPECT_EQ(keysim::ListenUnix(path, SOCK_SEQPACKET, 0, &error), -1);
    EXPECT_NE(error.find("another process serves it"), std::string::npos) << error;
    // A file that is not a socket is never removed.
    const std::string plain = dir + "/plain";
    FILE* f = std::fopen(plain.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(keysim::ListenUnix(plain, SOCK_STREAM, 0, &error), -1);
    struct stat st {};
    EXPECT_EQ(stat(plain.c_str(), &st), 0);
}

// The control socket served as the keysim program serves it.
class ControlSocketTest : public ControlTest {
  protected:
    void SetUp() override {
        ControlTest::SetUp();
        control = dir + "/control";
        server =
            std::thread([this] { served = keysim::ServeControl(*sim, control, &never, &error); });
        // The socket exists once the server listens.
        for (int i = 0; i < 500 && access(control.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void TearDown() override {
        CloseClients();  // an idle one must not keep the server
        if (server.joinable()) {
            Ask("quit");
            server.join();
        }
        CloseClients();
        ControlTest::TearDown();
    }
    void CloseClients() {
        for (int fd : clients) close(fd);
        clients.clear();
    }
    // A connected client (kept open until the test ends), or -1.
    int Connect() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, control.c_str(), sizeof(addr.sun_path) - 1);
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            close(fd);
            return -1;
        }
        clients.push_back(fd);
        return fd;
    }
    // Everything the server sends until it closes the connection; what came
    // so far when it stays silent for half a minute (so that a server held
    // up fails the test instead of hanging it).
    static std::string Answer(int fd) {
        std::string reply;
        char buf[4096];
        for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 30000) == 1;) {
            ssize_t n = read(fd, buf, sizeof(buf));
            if (n <= 0) break;
            reply.append(buf, static_cast<size_t>(n));
        }
        return reply;
    }
    // One command on a connection of its own and its answer.
    std::string Ask(const std::string& line) {
        int fd = Connect();
        if (fd < 0) return "cannot connect";
        const std::string text = line + "\n";
        if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
            return "cannot send";
        return Answer(fd);
    }

    std::string control;
    std::string error;
    bool never = false;  // the server ends by quit
    bool served = false;
    std::thread server;
    std::vector<int> clients;
};

TEST_F(ControlSocketTest, AnIdleClientHoldsUpNoOther) {
    const int idle = Connect();
    ASSERT_GE(idle, 0);
    const char partial[] = "plug x";  // and never the rest of the line
    ASSERT_EQ(send(idle, partial, sizeof(partial) - 1, MSG_NOSIGNAL), 6);
    ASSERT_EQ(Ask("plug k fido20"), "ok\n");
    struct stat st {};
    EXPECT_EQ(stat((dir + "/3a5b-0010-00-k.sock").c_str(), &st), 0);
    EXPECT_EQ(Ask("unplug k"), "ok\n");
    EXPECT_NE(stat((dir + "/3a5b-0010-00-k.sock").c_str(), &st), 0);
    EXPECT_EQ(Ask("dump"), "{\"keys\":[]}\n");
    // Stopping does not wait for the idle client: it is told, and its half
    // line is not run.
    EXPECT_EQ(Ask("quit"), "ok\n");
    server.join();
    EXPECT_TRUE(served) << error;
    EXPECT_EQ(Answer(idle), "error the simulator stops\n");
    EXPECT_EQ(sim->Key("x"), nullptr);
    EXPECT_NE(access(control.c_str(), F_OK), 0);
}

// A line is run whole or not at all: one too long to read is refused, never
// run cut short.
TEST_F(ControlSocketTest, ALineTooLongIsRefusedWhole) {
    ASSERT_EQ(Ask("plug k"), "ok\n");
    const std::string line = "fault k busy=1" + std::string(5000, ' ') + "bogus=1";
    EXPECT_EQ(Ask(line), "error command longer than 4096 bytes\n");
    EXPECT_EQ(FaultsOf("k").busy, 0);
    // A line of exactly the most it takes is run.
    const std::string longest = "fault k busy=2" + std::string(4096 - 14, ' ');
    ASSERT_EQ(longest.size(), 4096u);
    EXPECT_EQ(Ask(longest), "ok\n");
    EXPECT_EQ(FaultsOf("k").busy, 2);
}

// The control client the tools and the window tests share: one line out,
// the server's one line back.
TEST_F(ControlSocketTest, TheClientSendsALineAndReadsItsAnswer) {
    std::string answer, error;
    ASSERT_TRUE(keysim::SendControlLine(control, "plug k fido20", &answer, &error)) << error;
    EXPECT_EQ(answer, "ok\n");
    ASSERT_TRUE(keysim::SendControlLine(control, "press k", &answer, &error)) << error;
    EXPECT_EQ(answer, "error nothing waits for a touch\n");
    // Without its newline for a caller that compares answers.
    EXPECT_EQ(keysim::AskControl(control, "press k"), "error nothing waits for a touch");
    EXPECT_EQ(keysim::AskControl(control, "unplug k"), "ok");
    EXPECT_EQ(keysim::AskControl(control, "dump"), "{\"keys\":[]}");

    const std::string nobody = dir + "/nobody.ctl";
    EXPECT_FALSE(keysim::SendControlLine(nobody, "dump", &answer, &error));
    EXPECT_EQ(error, std::string("control socket: ") + std::strerror(ENOENT));
    EXPECT_EQ(keysim::AskControl(nobody, "dump"), "error no control socket");
}

// A path too long for a socket address is refused, never cut to the path of
// a socket another simulator serves.
TEST_F(ControlTest, TheClientRefusesAPathTooLongForASocket) {
    const size_t most = sizeof(sockaddr_un::sun_path) - 1;
    const std::string folder = dir + "/" + std::string(most - dir.size() - 1 - 8, 'd');
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string live = folder + "/control";
    ASSERT_EQ(live.size(), most);
    const bool never = false;
    std::thread server([&] { keysim::ServeControl(*sim, live, &never, nullptr); });
    for (int i = 0; i < 500 && access(live.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const std::string tooLong = live + "x";
    std::string answer, error;
    EXPECT_FALSE(keysim::SendControlLine(tooLong, "plug k fido20", &answer, &error));
    EXPECT_EQ(error,
              "control socket path longer than " + std::to_string(most) + " bytes: " + tooLong);
    EXPECT_EQ(keysim::AskControl(tooLong, "plug k fido20"), "error no control socket");
    EXPECT_EQ(sim->Key("k"), nullptr);  // the live simulator was never asked
    EXPECT_EQ(keysim::AskControl(live, "quit"), "ok");
    server.join();
}

}  // namespace
