// Starts a helper program with its output captured, for tests that need a
// second process (a ring reader, a stand-in service).
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

extern char** environ;

class TestProcess {
  public:
    ~TestProcess() { Stop(); }

    // withStderr: the program's stderr comes through the same pipe as its
    // output, in the order it was written.
    bool Start(const std::vector<std::string>& args, bool withStderr = false) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (withStderr) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            pid_ = -1;
            return false;
        }
        out_ = fds[0];
        return true;
    }

    // Reads all output until the program closes it, then reaps it.
    std::string ReadAllAndWait(int* status = nullptr) {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while (out_ >= 0 && (n = read(out_, buffer, sizeof(buffer))) != 0) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            text.append(buffer, static_cast<size_t>(n));
        }
        int st = Wait();
        if (status != nullptr) *status = st;
        return text;
    }

    // Reads one line of output (without its newline); false at end of output.
    bool ReadLine(std::string* line) {
        line->clear();
        char c;
        while (out_ >= 0) {
            ssize_t n = read(out_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return !line->empty();
            if (c == '\n') return true;
            *line += c;
        }
        return false;
    }

    int Wait() {
        int status = -1;
        if (pid_ > 0) {
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        if (out_ >= 0) close(out_);
        out_ = -1;
        return status;
    }

    void Stop() {
        if (pid_ > 0) kill(pid_, SIGTERM);
        Wait();
    }

    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
