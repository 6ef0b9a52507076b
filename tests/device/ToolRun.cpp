/*
 * Runs a tool through a descriptor opened while the tool is still reachable. ToolDescriptor caches
 * one read-only descriptor per path for the life of the process. RunTool spawns /proc/self/fd/N
 * and polls for its end. RunToolAsOwnUser does this in a forked process that first becomes
 * kOwnUser and plugs a simulated key.
 */
#include "ToolRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "../unit/log/forked_process.h"
#include "PrivateSpace.h"
#include "Simulator.h"

extern char** environ;

int ToolDescriptor(const char* path) {
    static std::map<std::string, int> opened;
    auto found = opened.find(path);
    // A failed open is stored as -1 too and never retried.
    if (found == opened.end()) found = opened.emplace(path, open(path, O_RDONLY)).first;
    return found->second;
}

int RunTool(const char* path, const std::vector<std::string>& args) {
    const std::string tool = "/proc/self/fd/" + std::to_string(ToolDescriptor(path));
    // argv[0] stays the real path, so the tool sees its own name rather than the /proc path.
    std::vector<char*> argv{const_cast<char*>(path)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 91;
    // 600 polls 100 ms apart give the 60 s bound; after SIGKILL the child is reaped.
    for (int tenths = 0; tenths < 600; ++tenths) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 92;
        usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const char* name = strrchr(path, '/');
    std::fprintf(stderr, "%s hung\n", name != nullptr ? name + 1 : path);
    return 93;
}

namespace {

int UserRunsTool(const char* path, const std::vector<std::string>& args, const char* serial) {
    // The user switch comes first, so the simulator's files and everything the tool does belong to
    // kOwnUser. 90 and 94 mark a failed switch or a failed key setup.
    if (!BecomeUser(kOwnUser)) return 90;
    setenv("HOME", kOwnHome, 1);
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TW_KEYSIM_DIR", kOwnKeys, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    keysim::Simulator sim(kOwnKeys);
    keysim::KeyModel model;
    if (!keysim::ModelByName("fido21", &model) ||
        !keysim::ApplyModelSetting(&model, "serial", serial) || !sim.Plug("k", model))
        return 94;
    // The tool's own output goes to our stderr, which the caller reads.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    return RunTool(path, args);
}

}  // namespace

int RunToolAsOwnUser(const char* path, const std::vector<std::string>& args, const char* serial,
                     std::string* said) {
    Forked user;
    if (!user.Start([&](const auto&, const auto&) { return UserRunsTool(path, args, serial); }))
        return -1;
    return user.Finish(said);
}
