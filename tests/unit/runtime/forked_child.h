// A forked child process that runs a function and exits with its result, with
// two pipes so that parent and child can take turns. The child leaves by
// _exit: objects it opened must be closed inside the function.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

struct Child {
    pid_t pid = -1;
    int toParent[2] = {-1, -1};
    int toChild[2] = {-1, -1};

    ~Child() {
        for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
            if (fd >= 0) close(fd);
    }
    template <typename F>
    void Start(F body) {
        ASSERT_EQ(pipe(toParent), 0);
        ASSERT_EQ(pipe(toChild), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) _exit(body(*this));
    }
    void Signal(int fd) { ASSERT_EQ(write(fd, "x", 1), 1); }
    bool Await(int fd) {
        char c;
        return read(fd, &c, 1) == 1;
    }
    // The exit code, or -1 when the child did not exit normally.
    int Wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};
