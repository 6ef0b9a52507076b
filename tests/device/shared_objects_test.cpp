// Every object the program shares with other local users, tampered with by
// another user: cut short, grown back, its name taken first by a FIFO, a
// dangling link or a closed file of that user, the objects lock held, the
// ring's indices rewritten without end. The program lives on, and what it
// does with the object completes or fails with a clear result; nothing
// waits for ever (an operation that did would never return, and the case
// would end by its alarm instead of with an outcome). Each case runs in a
// private /dev/shm and /tmp, so the real objects of this machine are never
// touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "../unit/log/forked_process.h"
#include "PrivateSpace.h"
#include "SharedObjectUse.h"
#include "runtime/log/KaLockfreeQueue.h"

namespace {

enum class Act {
    CutToNothing,
    CutToOnePage,
    GrowBack,              // cut to nothing, then grown back to its size (all zero)
    Fifo,                  // before the program opens it
    DanglingLink,          // before the program opens it
    OtherUsersClosedFile,  // a 0600 file of the other user, before the program opens it
    ObjectsLockHeld,       // a flock on /dev/shm/ka.objects.lock while the program opens
    IndicesRewritten,      // the ring's indices, in a loop, while the program writes
};

bool BeforeOpen(Act act) {
    return act == Act::Fifo || act == Act::DanglingLink || act == Act::OtherUsersClosedFile;
}

// The texts the program says on stderr, once each.
constexpr char kLockDamaged[] = "A shared lock had its name taken";
constexpr char kEventDamaged[] = "A shared event was cut short, overwritten or had its name taken";
constexpr char kRingDamaged[] = "The log ring was cut short, overwritten or had its name taken";
constexpr char kRingSpun[] = "The log ring's indices keep being rewritten";
constexpr char kFileLogDamaged[] = "The file log was cut short";
constexpr char kLockHeld[] = "has held the shared objects lock";

struct Case {
    const char* name;
    ObjectKind kind;
    Act act;
    const char* outcome;  // what the program's steps came to
    const char* notice;   // said once on stderr, or null: nothing said
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

constexpr char kTimedOut[] = "open E060000B";  // the objects lock's wait ran out

const Case kCases[] = {
    {"KeyLockCutToNothing", ObjectKind::KeyLock, Act::CutToNothing, "ok", nullptr},
    {"KeyLockCutToOnePage", ObjectKind::KeyLock, Act::CutToOnePage, "ok", nullptr},
    {"KeyLockGrownBack", ObjectKind::KeyLock, Act::GrowBack, "ok", nullptr},
    {"KeyLockFifo", ObjectKind::KeyLock, Act::Fifo, "ok", kLockDamaged},
    {"KeyLockDanglingLink", ObjectKind::KeyLock, Act::DanglingLink, "ok", kLockDamaged},
    {"KeyLockOtherUsersFile", ObjectKind::KeyLock, Act::OtherUsersClosedFile, "ok", kLockDamaged},
    {"KeyLockObjectsLockHeld", ObjectKind::KeyLock, Act::ObjectsLockHeld, kTimedOut, kLockHeld},

    {"LoggerLocksCutToNothing", ObjectKind::LoggerLocks, Act::CutToNothing, "ok", nullptr},
    {"LoggerLocksCutToOnePage", ObjectKind::LoggerLocks, Act::CutToOnePage, "ok", nullptr},
    {"LoggerLocksGrownBack", ObjectKind::LoggerLocks, Act::GrowBack, "ok", nullptr},
    {"LoggerLocksFifo", ObjectKind::LoggerLocks, Act::Fifo, "ok", kLockDamaged},
    {"LoggerLocksDanglingLink", ObjectKind::LoggerLocks, Act::DanglingLink, "ok", kLockDamaged},
    {"LoggerLocksOtherUsersFile", ObjectKind::LoggerLocks, Act::OtherUsersClosedFile, "ok",
     kLockDamaged},
    {"LoggerLocksObjectsLockHeld", ObjectKind::LoggerLocks, Act::ObjectsLockHeld, kTimedOut,
     kLockHeld},

    {"EventCutToNothing", ObjectKind::Event, Act::CutToNothing, "set 00000006", kEventDamaged},
    {"EventCutToOnePage", ObjectKind::Event, Act::CutToOnePage, "ok", nullptr},
    {"EventGrownBack", ObjectKind::Event, Act::GrowBack, "set 00000006", kEventDamaged},
    {"EventFifo", ObjectKind::Event, Act::Fifo, "open 00000006", kEventDamaged},
    {"EventDanglingLink", ObjectKind::Event, Act::DanglingLink, "open 00000006", kEventDamaged},
    {"EventOtherUsersFile", ObjectKind::Event, Act::OtherUsersClosedFile, "open 00000005",
     kEventDamaged},
    {"EventObjectsLockHeld", ObjectKind::Event, Act::ObjectsLockHeld, kTimedOut, kLockHeld},

    {"RingCutToNothing", ObjectKind::Ring, Act::CutToNothing, "damaged", kRingDamaged},
    {"RingCutToOnePage", ObjectKind::Ring, Act::CutToOnePage, "damaged", kRingDamaged},
    {"RingGrownBack", ObjectKind::Ring, Act::GrowBack, "damaged", kRingDamaged},
    {"RingFifo", ObjectKind::Ring, Act::Fifo, "open 00000006", kRingDamaged},
    {"RingDanglingLink", ObjectKind::Ring, Act::DanglingLink, "open 00000006", kRingDamaged},
    {"RingOtherUsersFile", ObjectKind::Ring, Act::OtherUsersClosedFile, "open 00000005",
     kRingDamaged},
    {"RingObjectsLockHeld", ObjectKind::Ring, Act::ObjectsLockHeld, kTimedOut, kLockHeld},
    {"RingIndicesRewritten", ObjectKind::Ring, Act::IndicesRewritten, "damaged", kRingSpun},

    {"FileLogCutToNothing", ObjectKind::FileLog, Act::CutToNothing, "write 00000006",
     kFileLogDamaged},
    {"FileLogCutToOnePage", ObjectKind::FileLog, Act::CutToOnePage, "ok", nullptr},
    {"FileLogGrownBack", ObjectKind::FileLog, Act::GrowBack, "ok", nullptr},
    {"FileLogFifo", ObjectKind::FileLog, Act::Fifo, "open E0600014", nullptr},
    {"FileLogDanglingLink", ObjectKind::FileLog, Act::DanglingLink, "open E0600014", nullptr},
    {"FileLogOtherUsersFile", ObjectKind::FileLog, Act::OtherUsersClosedFile, "open E0600014",
     nullptr},
    {"FileLogObjectsLockHeld", ObjectKind::FileLog, Act::ObjectsLockHeld, kTimedOut, kLockHeld},
};

// The other user's acts, on every file of the object.
bool TakeNames(Act act, const std::vector<std::string>& files) {
    const Squat squat = act == Act::Fifo           ? Squat::Fifo
                        : act == Act::DanglingLink ? Squat::DanglingLink
                                                   : Squat::ClosedFile;
    for (const std::string& file : files)
        if (!TakeName(squat, file)) return false;
    return true;
}

bool Reshape(Act act, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        struct stat st {};
        if (stat(file.c_str(), &st) != 0) return false;
        const off_t size = act == Act::CutToOnePage ? 4096 : 0;
        if (truncate(file.c_str(), size) != 0) return false;
        if (act == Act::GrowBack && truncate(file.c_str(), st.st_size) != 0) return false;
    }
    return true;
}

// Keeps a reservation open whose index never holds still, and the ring
// never full: a writer that waits for the reservation to settle waits for
// ever.
void RewriteIndices(const std::string& file, const std::function<void()>& underWay) {
    const int fd = open(file.c_str(), O_RDWR);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return;
    void* map =
        mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return;
    // The ring's header follows the section's size word.
    auto* header = reinterpret_cast<KaRingHeader*>(static_cast<char*>(map) + 4);
    underWay();
    for (uint32_t i = 0;; ++i) {
        const uint32_t commit = KaRingLoad(&header->u4Commit);
        __atomic_store_n(&header->u4Read, commit, __ATOMIC_SEQ_CST);
        __atomic_store_n(&header->u4Reserve, commit + 1 + (i & 7), __ATOMIC_SEQ_CST);
    }
}

// The program: opens, lets the other user act, uses and closes; says what
// came of it on stderr as "outcome: ...".
int Program(ObjectKind kind, const std::function<void()>& ready, const std::function<void()>& go) {
    if (!BecomeUser(kOwnUser)) return 90;
    alarm(60);  // an endless wait ends the case as a signal
    setenv("HOME", kOwnHome, 1);
    unsetenv("XDG_RUNTIME_DIR");
    std::unique_ptr<ObjectUse> use = MakeObjectUse(kind);
    std::string outcome = use->Open();
    ready();
    go();
    if (outcome.empty()) {
        outcome = use->Use();
        const std::string closed = use->Close();
        if (outcome.empty()) outcome = closed;
    }
    std::fprintf(stderr, "outcome: %s\n", outcome.empty() ? "ok" : outcome.c_str());
    return 0;
}

std::string OutcomeIn(const std::string& said) {
    const std::string mark = "outcome: ";
    const size_t at = said.rfind(mark);
    if (at == std::string::npos) return "(none)";
    const size_t end = said.find('\n', at);
    return said.substr(at + mark.size(), end - at - mark.size());
}

std::string RunCase(const Case& c) {
    if (!PrepareUseFolders()) return "the folders could not be made";
    const std::vector<std::string> files = FilesOf(c.kind);
    UserLoop other;
    if (BeforeOpen(c.act) && !AsUser(kOtherUser, [&] { return TakeNames(c.act, files); }))
        return "the other user could not take the names";
    if (c.act == Act::ObjectsLockHeld && !other.Start(kOtherUser, HoldObjectsLock))
        return "the other user could not hold the objects lock";

    Forked program;
    if (!program.Start(
            [&](const auto& ready, const auto& go) { return Program(c.kind, ready, go); }))
        return "the program could not start";
    std::string said;
    if (!program.AwaitReady()) {
        const int status = program.Finish(&said);
        return "the program ended before it was ready: " + Describe(status) + "\n" + said;
    }
    bool acted = true;
    if (c.act == Act::CutToNothing || c.act == Act::CutToOnePage || c.act == Act::GrowBack)
        acted = AsUser(kOtherUser, [&] { return Reshape(c.act, files); });
    else if (c.act == Act::IndicesRewritten)
        acted = other.Start(kOtherUser,
                            [&](const auto& underWay) { RewriteIndices(files.front(), underWay); });
    if (!acted || !program.Go()) return "the other user could not act";
    const int status = program.Finish(&said);
    other.Stop();

    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the program did not live on: " + Describe(status) + "\n" + said;
    std::string problem;
    const std::string outcome = OutcomeIn(said);
    if (outcome != c.outcome)
        problem += "outcome \"" + outcome + "\", wanted \"" + c.outcome + "\"\n";
    if (c.notice != nullptr && Occurrences(said, c.notice) != 1)
        problem += std::string("not said once: ") + c.notice + "\n";
    if (c.notice == nullptr && Occurrences(said, "\n") != 1)
        problem += "said more than its outcome\n";
    if (!problem.empty()) problem += "stderr:\n" + said;
    return problem;
}

class OtherUserTampers : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "switching users and mounting need root";
    }
};

TEST_P(OtherUserTampers, TheProgramLivesAndItsOperationCompletesOrFailsClearly) {
    const std::string problem = InPrivateSpace([] { return RunCase(GetParam()); });
    if (problem == kNoPrivateSpace) GTEST_SKIP() << "no private /dev/shm and /tmp here";
    EXPECT_EQ(problem, "") << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Objects, OtherUserTampers, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
