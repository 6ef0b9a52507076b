// python-fido2 and libfido2 read the simulated key's getInfo over its HID
// socket: the key is checked by host stacks that are not ours.
#include <dirent.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "Simulator.h"

extern char** environ;

namespace {

std::map<std::string, std::string> RunReader(const std::string& command, int* status) {
    std::map<std::string, std::string> fields;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return fields;
    }
    std::array<char, 512> line{};
    while (std::fgets(line.data(), line.size(), pipe) != nullptr) {
        std::string text(line.data());
        if (!text.empty() && text.back() == '\n') text.pop_back();
        size_t eq = text.find('=');
        if (eq != std::string::npos) fields[text.substr(0, eq)] = text.substr(eq + 1);
    }
    *status = pclose(pipe);
    return fields;
}

std::string Hex(const std::array<uint8_t, 16>& bytes) {
    std::string s;
    char b[3];
    for (uint8_t x : bytes) {
        std::snprintf(b, sizeof(b), "%02x", x);
        s += b;
    }
    return s;
}

class InteropTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tw-interop-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        sim = std::make_unique<keysim::Simulator>(dir);
        ASSERT_TRUE(keysim::ModelByName(GetParam(), &model));
        std::string error;
        ASSERT_TRUE(sim->Plug("k", model, &error)) << error;
        socket = dir + "/" + keysim::Simulator::SocketName("k", model);
    }
    void TearDown() override {
        sim.reset();
        rmdir(dir.c_str());
    }

    std::string Versions() const { return model.fido21 ? "FIDO_2_0,FIDO_2_1" : "FIDO_2_0"; }

    std::string dir;
    std::string socket;
    keysim::KeyModel model;
    std::unique_ptr<keysim::Simulator> sim;
};

TEST_P(InteropTest, PythonFido2ReadsGetInfoThroughCborAndTheApdu) {
    int status = 0;
    auto f = RunReader("/usr/bin/python3 " TW_PYFIDO2_GETINFO " " + socket + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(f["versions"], Versions());
    EXPECT_EQ(f["aaguid"], Hex(model.aaguid));
    EXPECT_EQ(f["max_msg_size"], "1200");
    EXPECT_EQ(f["pin_uv_protocols"], model.fido21 ? "2,1" : "1");
    EXPECT_EQ(f["capabilities"], "13");  // WINK, CBOR, no U2F MSG
    // The pass-through APDU carries the same answer.
    for (const char* key : {"versions", "aaguid", "options", "max_msg_size", "pin_uv_protocols"})
        EXPECT_EQ(f[std::string("apdu_") + key], f[key]) << key;
    if (model.fido21) {
        EXPECT_EQ(f["min_pin_length"], std::to_string(model.minPinLength));
        EXPECT_EQ(f["firmware_version"], std::to_string(model.firmware));
        EXPECT_EQ(f["options"], std::string("authnrCfg:1,") +
                                    (model.fingerprint ? "bioEnroll:0," : "") +
                                    "clientPin:0,credMgmt:1,pinUvAuthToken:1,plat:0,rk:1,up:1");
    } else {
        EXPECT_EQ(f["options"], "clientPin:0,plat:0,rk:1,up:1");
    }
}

TEST_P(InteropTest, Libfido2ReadsGetInfo) {
    int status = 0;
    auto f = RunReader(std::string(TW_LIBFIDO2_GETINFO) + " " + socket + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(f["is_fido2"], "1");
    EXPECT_EQ(f["versions"], Versions());
    EXPECT_EQ(f["aaguid"], Hex(model.aaguid));
    EXPECT_EQ(f["max_msg_size"], "1200");
    EXPECT_EQ(f["pin_uv_protocols"], model.fido21 ? "2,1" : "1");
    EXPECT_EQ(f["min_pin_length"], model.fido21 ? std::to_string(model.minPinLength) : "0");
    EXPECT_EQ(f["firmware_version"], model.fido21 ? std::to_string(model.firmware) : "0");
    // Options in the key's canonical order.
    std::string options = "rk:1,up:1,plat:0,";
    if (model.fido21) options += "credMgmt:1,authnrCfg:1,";
    if (model.fingerprint) options += "bioEnroll:0,";
    options += model.fido21 ? "clientPin:0,pinUvAuthToken:1" : "clientPin:0";
    EXPECT_EQ(f["options"], options);
    // Nothing in the framing went astray.
    EXPECT_EQ(sim->Key("k")->Stats().interleaved, 0u);
}

// The keysim program itself: served keys, the command line and its socket.
TEST(KeysimProgram, ServesKeysAndObeysItsCommandLine) {
    char tmpl[] = "/tmp/tw-keysim-cli-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string control = dir + "/control";
    std::string socket = dir + "/3a5b-0010-00-k.sock";
    char* argv[] = {const_cast<char*>(TW_KEYSIM),
                    const_cast<char*>("serve"),
                    const_cast<char*>("--dir"),
                    const_cast<char*>(dir.c_str()),
                    const_cast<char*>("--control"),
                    const_cast<char*>(control.c_str()),
                    const_cast<char*>("--plug"),
                    const_cast<char*>("k:fido20"),
                    nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, TW_KEYSIM, nullptr, nullptr, argv, environ), 0);
    struct stat st {};
    for (int i = 0; i < 200 && stat(control.c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int status = 0;
    auto f = RunReader("/usr/bin/python3 " TW_PYFIDO2_GETINFO " " + socket + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(f["versions"], "FIDO_2_0");
    auto ctl = [&](const std::string& words) {
        int s = 0;
        std::string out;
        FILE* pipe = popen((std::string(TW_KEYSIM) + " ctl " + control + " " + words).c_str(), "r");
        std::array<char, 4096> buf{};
        while (pipe != nullptr && std::fgets(buf.data(), buf.size(), pipe) != nullptr)
            out += buf.data();
        s = pipe != nullptr ? pclose(pipe) : -1;
        return std::make_pair(s, out);
    };
    EXPECT_EQ(ctl("press k").second, "error nothing waits for a touch\n");
    auto dump = ctl("dump");
    EXPECT_EQ(dump.first, 0);
    EXPECT_NE(dump.second.find("\"requests\":3"), std::string::npos) << dump.second;
    EXPECT_EQ(ctl("plug m fido21").second, "ok\n");
    EXPECT_EQ(ctl("unplug k").second, "ok\n");
    EXPECT_NE(stat(socket.c_str(), &st), 0);
    EXPECT_EQ(ctl("quit").second, "ok\n");
    int exitStatus = 0;
    waitpid(pid, &exitStatus, 0);
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0);
    // Stopping unplugs every key.
    EXPECT_NE(stat((dir + "/3a5b-0010-00-m.sock").c_str(), &st), 0);
    rmdir(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(Models, InteropTest, ::testing::Values("fido20", "fido21", "fido21-bio"));

}  // namespace
