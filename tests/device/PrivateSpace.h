// Two local users and the shared objects between them, without touching any
// other process: a case runs in a forked process with a private /dev/shm and
// /tmp (a mount namespace of its own), and its users are forked processes
// that switch uid.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>

// The user whose program runs, and another local user who tampers with what
// they share. Neither is root, so file modes bind both.
constexpr uid_t kOwnUser = 65533;
constexpr uid_t kOtherUser = 65534;

// The home and the folder of simulated keys of the program's user, in the
// private /tmp.
constexpr char kOwnHome[] = "/tmp/home";
constexpr char kOwnKeys[] = "/tmp/keys";

// The lock every process takes while it opens shared objects.
constexpr char kObjectsLock[] = "/dev/shm/ka.objects.lock";

// Answered by InPrivateSpace when no namespace could be made here.
constexpr char kNoPrivateSpace[] = "skip";

// Runs body in a forked process whose /dev/shm and /tmp are fresh private
// tmpfs mounts; body answers "" when all went as it should, else what went
// wrong.
std::string InPrivateSpace(const std::function<std::string()>& body);

// Switches this process to uid (and its group) for good.
bool BecomeUser(uid_t uid);

// Runs act as uid in a forked process and waits for it.
bool AsUser(uid_t uid, const std::function<bool()>& act);

// An act that goes on until stopped (a lock held, a loop of writes), run as
// uid in a forked process at a raised priority, so that it keeps going on a
// busy machine. Start returns once act has said it is under way by calling
// the function it is given.
class UserLoop {
  public:
    ~UserLoop() { Stop(); }
    bool Start(uid_t uid, const std::function<void(const std::function<void()>& underWay)>& act);
    // Ends the act and reaps its process.
    void Stop();

  private:
    pid_t pid_ = -1;
};

// A folder owned by uid with the given mode.
bool MakeFolder(const std::string& path, uid_t uid, mode_t mode);
// kOwnHome and kOwnKeys, the program's user's alone.
bool MakeOwnFolders();

// How another user takes a name before the program: a FIFO, a dangling link
// or a closed 0600 file of that user.
enum class Squat { Fifo, DanglingLink, ClosedFile };
bool TakeName(Squat squat, const std::string& path);

// A UserLoop act: holds kObjectsLock (made open to all) until stopped.
void HoldObjectsLock(const std::function<void()>& underWay);
