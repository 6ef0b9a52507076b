// Named objects made by one user and used by another: a mutex, an event and a
// section (with its own mutex and the machine-wide create lock underneath).
// Each case runs in a mount namespace of its own with a private /dev/shm, so
// it starts from an empty folder (the create lock included) and leaves
// nothing behind; the two users are forked processes that switch uid.
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>

#include "forked_child.h"
#include "runtime/KaSync.h"
#include "runtime/channel/KaShm.h"

namespace {

constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = 65534;
constexpr uid_t kOtherUser = 65533;
constexpr const char kMutex[] = "{KaTestUsersMutex}";
constexpr const char kEvent[] = "{KaTestUsersEvent}";
constexpr const char kSection[] = "{KaTestUsersSection}";
constexpr const char kFromCreator[] = "made by the creator";
constexpr const char kFromUser[] = "written by the other user";

enum class Rule {
    Kernel,          // whatever the kernel enforces (fs.protected_regular when it is on)
    NoReopenCreate,  // every O_CREAT open without O_EXCL refused
};

struct Case {
    const char* name;
    const char* story;
    uid_t creator;
    uid_t user;
    bool creatorCrashes;  // the creator exits without closing anything
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.story;
}

bool BecomeUser(uid_t uid) {
    if (uid == kRoot) return true;
    return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 &&
           setresuid(uid, uid, uid) == 0;
}

// Refuses every open(2) or openat(2) that asks for O_CREAT without O_EXCL,
// as fs.protected_regular does when the file exists and belongs to another
// user. Code that opens existing objects without O_CREAT and creates only
// with O_EXCL never meets the refusal.
bool RefuseReopenCreate() {
#if defined(__x86_64__)
    constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
#ifdef __NR_open
    constexpr uint32_t kOpen = __NR_open;
#else
    constexpr uint32_t kOpen = __NR_openat;
#endif
    constexpr uint32_t kFlagsArg1 = offsetof(seccomp_data, args) + 1 * sizeof(uint64_t);
    constexpr uint32_t kFlagsArg2 = offsetof(seccomp_data, args) + 2 * sizeof(uint64_t);
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsArg2),  // openat(dir, path, flags)
        BPF_JUMP(BPF_JMP | BPF_JA, 2, 0, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kOpen, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsArg1),  // open(path, flags)
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, O_CREAT | O_EXCL),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, O_CREAT, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof(program) / sizeof(program[0])), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Step numbers the processes exit with, so the parent can say what failed.
const char* StepName(int code) {
    switch (code) {
        case 0:
            return "nothing";
        case 10:
            return "namespace: unshare";
        case 11:
            return "namespace: private mounts";
        case 12:
            return "namespace: private /dev/shm";
        case 13:
            return "namespace: fork";
        case 20:
            return "creator: switch user";
        case 21:
            return "creator: create mutex";
        case 22:
            return "creator: create event";
        case 23:
            return "creator: create section";
        case 24:
            return "creator: write section";
        case 25:
            return "creator: event not set by the user";
        case 26:
            return "creator: section not written by the user";
        case 27:
            return "creator: mutex not released by the user";
        case 30:
            return "user: switch user";
        case 31:
            return "user: open mutex";
        case 32:
            return "user: lock mutex";
        case 33:
            return "user: open event";
        case 34:
            return "user: set event";
        case 35:
            return "user: open section";
        case 36:
            return "user: read section";
        case 37:
            return "user: write section";
        case 38:
            return "user: create mutex (as a second opener)";
        case 39:
            return "user: the refusing filter could not be installed";
        default:
            return code < 0 ? "a process died" : "unknown step";
    }
}

// The namespace with its private /dev/shm could not be made (a container
// without the right to mount): nothing about the objects was tried.
bool NoPrivateShm(int step) {
    return step >= 10 && step <= 12;
}

bool SectionHolds(KaShm* section, const char* text) {
    char read[64] = {};
    return KaShmRead(section, 0, read, sizeof(read)) == KA_OK && std::strcmp(read, text) == 0;
}

bool WriteSection(KaShm* section, const char* text) {
    char data[64] = {};
    std::strncpy(data, text, sizeof(data) - 1);
    return KaShmWrite(section, 0, data, sizeof(data)) == KA_OK;
}

// The objects one process holds, closed when it is done with them.
struct Held {
    KaHandle mutex = nullptr;
    KaHandle again = nullptr;  // a second handle to the same mutex
    KaHandle event = nullptr;
    KaShm* section = nullptr;
    ~Held() {
        if (section != nullptr) KaShmClose(section);
        if (event != nullptr) KaCloseEvent(event);
        if (again != nullptr) KaCloseHandle(again);
        if (mutex != nullptr) KaCloseHandle(mutex);
    }
};

// Creates the three objects and holds them (or drops them, crashing) until
// the user is done, then checks what the user did.
int Creator(Child& c, const Case& k) {
    alarm(10);  // a hang ends as a signal, not as a stuck test
    if (!BecomeUser(k.creator)) return 20;
    umask(077);  // objects must still be open to every user
    Held held;
    bool created = false;
    if (KaCreateMutex(nullptr, kMutex, &created, &held.mutex) != KA_OK || !created) return 21;
    if (KaCreateEvent(nullptr, kEvent, &created, &held.event) != KA_OK || !created) return 22;
    if (KaShmCreateOrOpen(nullptr, 0, kSection, 4096, &held.section, &created) != KA_OK || !created)
        return 23;
    if (!WriteSection(held.section, kFromCreator)) return 24;
    if (k.creatorCrashes) _exit(0);  // everything left open
    c.Signal(c.toParent[1]);
    c.Await(c.toChild[0]);
    if (KaWaitEvent(held.event, 0) != KA_OK) return 25;
    if (!SectionHolds(held.section, kFromUser)) return 26;
    if (KaWaitObject(held.mutex, 0) != KA_OK) return 27;
    KaReleaseMutex(held.mutex);
    return 0;
}

// Opens what the creator made (or, after its crash, makes it anew over its
// leftovers), locks, signals, reads and writes.
int User(const Case& k, Rule rule) {
    alarm(10);
    if (!BecomeUser(k.user)) return 30;
    if (rule == Rule::NoReopenCreate && !RefuseReopenCreate()) return 39;
    Held held;
    bool created = false;
    const bool fresh = k.creatorCrashes;  // nobody holds the leftovers
    if (fresh) {
        if (KaCreateMutex(nullptr, kMutex, &created, &held.mutex) != KA_OK || !created) return 31;
    } else if (KaOpenMutex(nullptr, kMutex, &held.mutex) != KA_OK) {
        return 31;
    }
    if (KaCreateMutex(nullptr, kMutex, &created, &held.again) != KA_OK || created) return 38;
    if (KaWaitObject(held.mutex, 2000) != KA_OK) return 32;
    KaReleaseMutex(held.mutex);
    if (KaCreateEvent(nullptr, kEvent, &created, &held.event) != KA_OK || created != fresh)
        return 33;
    if (KaSetEvent(held.event) != KA_OK || KaWaitEvent(held.event, 0) != KA_OK) return 34;
    if (KaShmCreateOrOpen(nullptr, 0, kSection, 4096, &held.section, &created) != KA_OK ||
        created != fresh)
        return 35;
    if (!fresh && !SectionHolds(held.section, kFromCreator)) return 36;
    if (!WriteSection(held.section, kFromUser) || !SectionHolds(held.section, kFromUser)) return 37;
    return 0;
}

// Runs creator then user in a private /dev/shm; returns the first failing
// step (0 when both did all they should).
int RunCase(const Case& k, Rule rule) {
    Child space;
    space.Start([&](Child&) {
        if (unshare(CLONE_NEWNS) != 0) return 10;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 11;
        if (mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) return 12;
        Child creator;
        creator.Start([&](Child& c) { return Creator(c, k); });
        if (creator.pid < 0) return 13;
        if (k.creatorCrashes) {
            int result = creator.Wait();
            if (result != 0) return result;
        } else if (!creator.Await(creator.toParent[0])) {
            return creator.Wait();
        }
        Child user;
        user.Start([&](Child&) { return User(k, rule); });
        if (user.pid < 0) return 13;
        int result = user.Wait();
        if (!k.creatorCrashes) {
            creator.Signal(creator.toChild[1]);
            int creatorResult = creator.Wait();
            if (result == 0) result = creatorResult;
        }
        return result;
    });
    return space.Wait();
}

const Case kCases[] = {
    {"RootAfterUser", "root (sudo) after a user", kNobody, kRoot, false},
    {"UserAfterRoot", "a user after root", kRoot, kNobody, false},
    {"SecondUser", "a second user after the first", kNobody, kOtherUser, false},
    {"SecondUserAfterCrash", "a second user after the first one crashed", kNobody, kOtherUser,
     true},
};

class ObjectUsers : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "switching users and mounting need root";
    }
};

}  // namespace

TEST_P(ObjectUsers, OpenLockWriteAndReadWithoutReopeningWithCreate) {
    const Case& k = GetParam();
    int step = RunCase(k, Rule::NoReopenCreate);
    if (NoPrivateShm(step)) GTEST_SKIP() << "no private /dev/shm here: " << StepName(step);
    EXPECT_EQ(step, 0) << k.story << ": failed at " << StepName(step);
}

TEST_P(ObjectUsers, OpenLockWriteAndReadUnderProtectedRegular) {
    std::ifstream setting("/proc/sys/fs/protected_regular");
    int level = 0;
    setting >> level;
    if (level == 0) {
        GTEST_SKIP() << "fs.protected_regular is 0 on this machine. It is one setting for the "
                        "whole machine (no namespace has its own), so the test does not change "
                        "it under every other process; the case that refuses O_CREAT reopens "
                        "stands in for it.";
    }
    const Case& k = GetParam();
    int step = RunCase(k, Rule::Kernel);
    if (NoPrivateShm(step)) GTEST_SKIP() << "no private /dev/shm here: " << StepName(step);
    EXPECT_EQ(step, 0) << k.story << " (fs.protected_regular " << level << "): failed at "
                       << StepName(step);
}

INSTANTIATE_TEST_SUITE_P(Users, ObjectUsers, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });
