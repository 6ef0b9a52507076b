// One copy of the program per user: a lock file held with flock for the life
// of the process, in the user's runtime folder ($XDG_RUNTIME_DIR), else in
// /tmp with the user's id in its name. The system releases it when the
// process ends, however it ends.
#pragma once
#include <QString>

class SingleInstance {
  public:
    enum Result {
        kOnlyCopy,     // the lock is ours
        kAlreadyRuns,  // another copy holds it
        kLockFailed,   // no lock could be made: start as if this were the only copy
    };

    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Result Acquire();
    // Where the lock lives for this user.
    static QString LockPath();

  private:
    int m_fd = -1;
};
