// Another process that holds a key's lock (the per-device lock the driver
// takes around every exchange), as another program in a long exchange with
// the key would, until the test lets it go.
#pragma once
#include <sys/types.h>

#include <string>

class KeyLockHolder {
  public:
    KeyLockHolder() = default;
    // Lets go (if still holding) and waits for the process.
    ~KeyLockHolder();
    KeyLockHolder(const KeyLockHolder&) = delete;
    KeyLockHolder& operator=(const KeyLockHolder&) = delete;

    // Takes the lock of the key at `path`; true once the other process holds
    // it. It lets go on its own after `maxSeconds`.
    bool Hold(const std::string& path, int maxSeconds = 60);
    // Lets go; true when the other process held the lock until now (it did
    // not let go on its own time).
    bool LetGo();

  private:
    pid_t m_pid = -1;
    int m_toHolder = -1;
    int m_fromHolder = -1;
};
