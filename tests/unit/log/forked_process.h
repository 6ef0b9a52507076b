// A forked process with its stderr captured and a pipe each way for taking
// turns, and the helpers tests read its outcome with.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

// The child leaves by _exit with what its body returns; one still running
// when the object goes is killed.
class Forked {
  public:
    ~Forked() {
        for (int fd : {err_, toParent_, toChild_})
            if (fd >= 0) close(fd);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // body(ready, go): ready() tells the parent, go() waits for its word.
    bool Start(const std::function<int(const std::function<void()>&, const std::function<void()>&)>&
                   body) {
        int err[2], up[2], down[2];
        if (pipe(err) != 0 || pipe(up) != 0 || pipe(down) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            dup2(err[1], STDERR_FILENO);
            for (int fd : {err[0], err[1], up[0], down[1]}) close(fd);
            auto ready = [&] {
                if (write(up[1], "r", 1) != 1) _exit(100);
            };
            auto go = [&] {
                char c;
                if (read(down[0], &c, 1) != 1) _exit(101);
            };
            _exit(body(ready, go));
        }
        for (int fd : {err[1], up[1], down[0]}) close(fd);
        err_ = err[0];
        toParent_ = up[0];
        toChild_ = down[1];
        return true;
    }

    bool AwaitReady() {
        char c;
        return read(toParent_, &c, 1) == 1;
    }
    bool Go() { return write(toChild_, "g", 1) == 1; }

    // Everything the child said on stderr, then its wait status.
    int Finish(std::string* said) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(err_, buffer, sizeof(buffer))) > 0)
            said->append(buffer, static_cast<size_t>(n));
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_ = -1;
    int err_ = -1;
    int toParent_ = -1;
    int toChild_ = -1;
};

inline size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

inline std::string Describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}
