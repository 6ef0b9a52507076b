// One copy of the program per user: a lock file held with flock for the life
// of the process, in a folder no other user can write to: the user's runtime
// folder ($XDG_RUNTIME_DIR) when it is the user's own and closed to others,
// else $HOME/.cache/tokenwarden (made 0700). Never in a folder every user
// writes to, such as /tmp, where another user could take the name first and
// so let a second copy start. The system releases the lock when the process
// ends, however it ends.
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
    // Where the lock lives for this user (its folder may not exist yet).
    static QString LockPath();

  private:
    int m_fd = -1;
};
