// What the program does with each kind of object it shares with other local
// users, step by step, so that a test can let another user tamper with the
// object between the steps. Each step answers "" when it worked, else what
// it got ("open 00000006", "damaged", ...).
#pragma once
#include <memory>
#include <string>
#include <vector>

enum class ObjectKind {
    KeyLock,      // the per-device lock taken around every exchange with a key
    LoggerLocks,  // the ring's, the ring section's and the file log's named mutexes
    Event,        // a named event
    Ring,         // the log ring's section
    FileLog,      // the file log (its mapped header)
};

class ObjectUse {
  public:
    virtual ~ObjectUse() = default;
    virtual std::string Open() = 0;
    virtual std::string Use() = 0;
    virtual std::string Close() = 0;
};

// Runs in the program's process, as its user.
std::unique_ptr<ObjectUse> MakeObjectUse(ObjectKind kind);
// The files of the kind another local user can reach, named as the program
// names them.
std::vector<std::string> FilesOf(ObjectKind kind);
// The folders the uses need; made by root in the private /tmp.
bool PrepareUseFolders();
