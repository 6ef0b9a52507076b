// The keysim program itself: served keys, its command line and socket, and
// how it survives clients that hang up and simulators that died.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "InteropRun.h"

namespace {

class KeysimProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tw-keysim-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir + "'";
        (void)!std::system(command.c_str());
    }
    bool Exists(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0;
    }
    std::string dir;
};

TEST_F(KeysimProgram, ServesKeysAndObeysItsCommandLine) {
    KeysimProcess keysim(dir, {"k:fido20"});
    ASSERT_TRUE(keysim.Start());
    const std::string socket = dir + "/3a5b-0010-00-k.sock";
    int status = 0;
    auto f = RunReader("/usr/bin/python3 " TW_PYFIDO2_GETINFO " " + socket + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(f["versions"], "FIDO_2_0,FIDO_2_1_PRE");
    EXPECT_EQ(keysim.Ctl("press k").second, "error nothing waits for a touch\n");
    auto dump = keysim.Ctl("dump");
    EXPECT_EQ(dump.first, 0);
    EXPECT_NE(dump.second.find("\"requests\":3"), std::string::npos) << dump.second;
    EXPECT_EQ(keysim.Ctl("plug m fido21").second, "ok\n");
    EXPECT_EQ(keysim.Ctl("unplug k").second, "ok\n");
    EXPECT_FALSE(Exists(socket));
    EXPECT_EQ(keysim.Ctl("quit").second, "ok\n");
    int exitStatus = keysim.Wait();
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0);
    // Stopping unplugs every key.
    EXPECT_FALSE(Exists(dir + "/3a5b-0010-00-m.sock"));
}

TEST_F(KeysimProgram, AClientThatHangsUpEarlyLeavesItServing) {
    KeysimProcess keysim(dir, {"k"});
    ASSERT_TRUE(keysim.Start());
    for (int i = 0; i < 20; ++i) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, keysim.control().c_str(), sizeof(addr.sun_path) - 1);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        const char line[] = "dump\n";
        ASSERT_EQ(send(fd, line, sizeof(line) - 1, MSG_NOSIGNAL), 5);
        close(fd);  // gone before the answer
    }
    EXPECT_EQ(keysim.Ctl("dump").first, 0);
    EXPECT_EQ(keysim.Stop(SIGTERM), 0);
}

// A control socket path too long for a socket address is refused, never cut
// to one that may belong to another simulator.
TEST_F(KeysimProgram, CtlRefusesAPathTooLongForASocket) {
    // A live simulator whose control socket takes the longest path there is.
    const std::string longest = dir + "/" + std::string(107 - dir.size() - 1 - 8, 'd');
    ASSERT_EQ(mkdir(longest.c_str(), 0700), 0);
    KeysimProcess keysim(longest, {});
    ASSERT_EQ(keysim.control().size(), 107u);
    ASSERT_TRUE(keysim.Start());
    int status = 0;
    std::string out;
    RunReader(std::string(TW_KEYSIM) + " ctl " + keysim.control() + "x dump 2>&1", &status, &out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    EXPECT_NE(out.find("keysim: control socket path longer than 107 bytes"), std::string::npos)
        << out;
    EXPECT_EQ(keysim.Ctl("dump").second, "{\"keys\":[]}\n");
}

TEST_F(KeysimProgram, ANewServeTakesOverWhatADeadOneLeft) {
    {
        KeysimProcess dead(dir, {"k"});
        ASSERT_TRUE(dead.Start());
        int status = dead.Stop(SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    ASSERT_TRUE(Exists(dir + "/3a5b-0010-00-k.sock"));  // left behind
    KeysimProcess next(dir, {"k"});
    ASSERT_TRUE(next.Start());
    // A second serve of the same folder does not steal the live one's
    // sockets: neither a key's nor the control socket.
    for (const std::vector<std::string>& plugs : {std::vector<std::string>{"k"}, {}}) {
        KeysimProcess intruder(dir, plugs);
        ASSERT_TRUE(intruder.Spawn());
        int status = intruder.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << plugs.size();
    }
    EXPECT_EQ(next.Ctl("dump").first, 0);
    EXPECT_TRUE(Exists(dir + "/3a5b-0010-00-k.sock"));
}

}  // namespace
