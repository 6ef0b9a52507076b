// A named mutex another process holds until the test lets it go, as a copy
// of the program, a log viewer or another user may hold a log's lock.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "runtime/KaSync.h"

class HeldLock {
  public:
    // Returns once the other process holds `name` (false: it could not).
    bool Hold(const std::string& name) {
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            close(up[0]);
            close(down[1]);
            KaHandle mutex = nullptr;
            if (KaCreateMutex(nullptr, name.c_str(), nullptr, &mutex) != KA_OK ||
                KaWaitObject(mutex, 5000) != KA_OK || write(up[1], "h", 1) != 1)
                _exit(1);
            char c;
            _exit(read(down[0], &c, 1) == 1 ? 0 : 2);  // lets go as it ends
        }
        close(up[1]);
        close(down[0]);
        toChild_ = down[1];
        char c;
        const bool held = read(up[0], &c, 1) == 1;
        close(up[0]);
        return held;
    }
    // Lets go and waits until the process has gone.
    void LetGo() {
        if (pid_ <= 0) return;
        if (write(toChild_, "g", 1) != 1) kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(toChild_);
        pid_ = -1;
    }
    ~HeldLock() { LetGo(); }

  private:
    pid_t pid_ = -1;
    int toChild_ = -1;
};
