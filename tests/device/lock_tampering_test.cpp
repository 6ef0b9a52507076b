// A named lock whose file another local user damages while the program
// holds it: cut to nothing, extended, rewritten byte by byte, unlinked, or
// replaced by a file of that user's. Whatever the file then holds, the
// holder's release succeeds, a second thread of its process or a second
// process never enters while it holds, enters once it lets go, and nothing
// crashes. The other user made the file first, as one who wants to unlink
// or replace it must (the folder is sticky). As root each case runs in a
// private /dev/shm with two unprivileged users; otherwise the damage is
// this user's own, on names of this test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>

#include "../unit/log/forked_process.h"
#include "PrivateSpace.h"
#include "runtime/KaObjectNames.h"
#include "runtime/KaSync.h"

namespace {

enum class Damage { CutToNothing, Extended, RewrittenByteByByte, Unlinked, Replaced };
enum class Contender { SecondThread, SecondProcess };
const char* const kDamageNames[] = {"CutToNothing", "Extended", "RewrittenByteByByte", "Unlinked",
                                    "Replaced"};
void PrintTo(Damage damage, std::ostream* out) {
    *out << kDamageNames[static_cast<int>(damage)];
}
void PrintTo(Contender contender, std::ostream* out) {
    *out << (contender == Contender::SecondThread ? "SecondThread" : "SecondProcess");
}

constexpr size_t kRewritten = 4096;

std::string LockName() {
    return "{KaTestTamperedLock-" + std::to_string(getpid()) + "}";
}

std::string LockFile(const std::string& name) {
    char full[KA_OBJECT_NAME_CAPACITY] = {};
    KaMutexName(0, name.c_str(), full, sizeof(full));
    char posix[256] = {};
    KaPosixObjectName(full, "mtx", posix, sizeof(posix));
    return std::string("/dev/shm") + posix;
}

// The file's bytes, or "(none)" when the name holds none.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "(none)";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool MakeOpenFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return false;
    const bool ok = fchmod(fd, 0666) == 0;
    close(fd);
    return ok;
}

bool Damaged(Damage damage, const std::string& path) {
    switch (damage) {
        case Damage::CutToNothing:
            return truncate(path.c_str(), 0) == 0;
        case Damage::Extended:
            return truncate(path.c_str(), 1 << 20) == 0;
        case Damage::RewrittenByteByByte: {
            const int fd = open(path.c_str(), O_RDWR);
            if (fd < 0) return false;
            bool ok = true;
            for (size_t at = 0; at < kRewritten && ok; ++at) {
                const char byte = static_cast<char>(0xA5 ^ at);
                ok = pwrite(fd, &byte, 1, static_cast<off_t>(at)) == 1;
            }
            close(fd);
            return ok;
        }
        case Damage::Unlinked:
            return unlink(path.c_str()) == 0;
        case Damage::Replaced:
            return unlink(path.c_str()) == 0 && MakeOpenFile(path) &&
                   truncate(path.c_str(), 4096) == 0;
    }
    return false;
}

// The two users: as root, two unprivileged ones; otherwise this one.
struct Users {
    bool separate;
    bool Become(uid_t uid) const { return !separate || BecomeUser(uid); }
    bool As(uid_t uid, const std::function<bool()>& act) const {
        return separate ? AsUser(uid, act) : act();
    }
};

std::string Hex(KaResult r) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", r);
    return text;
}

// What a step got when it wanted `wanted`: "" when it did.
std::string Step(const char* what, KaResult got, KaResult wanted) {
    return got == wanted ? "" : std::string(what) + " " + Hex(got) + "; ";
}

void Say(const std::string& outcome) {
    std::fprintf(stderr, "outcome: %s\n", outcome.empty() ? "ok" : outcome.c_str());
}

std::string OutcomeIn(const std::string& said) {
    const std::string mark = "outcome: ";
    const size_t at = said.rfind(mark);
    if (at == std::string::npos) return "(none) " + said;
    return said.substr(at + mark.size(), said.find('\n', at) - at - mark.size());
}

// The holder takes the lock and says so; after the damage a thread of its
// own tries to enter (when it is the contender), then the holder lets go.
int Holder(const Users& users, const std::string& name, Contender contender,
           const std::function<void()>& ready, const std::function<void()>& go) {
    if (!users.Become(kOwnUser)) return 90;
    alarm(60);  // an endless wait ends the case as a signal
    KaHandle lock = nullptr;
    if (KaCreateMutex(nullptr, name.c_str(), nullptr, &lock) != KA_OK) return 91;
    if (KaWaitObject(lock, KA_INFINITE) != KA_OK) return 92;
    ready();
    go();  // the file is damaged now; in the process case the contender has tried
    std::string outcome;
    if (contender == Contender::SecondThread) {
        std::thread([&] {
            KaHandle second = nullptr;
            outcome += Step("open", KaCreateMutex(nullptr, name.c_str(), nullptr, &second), KA_OK);
            outcome += Step("enter while held", KaWaitObject(second, 0), KA_E_TIMEOUT);
            outcome += Step("enter while held, waiting", KaWaitObject(second, 50), KA_E_TIMEOUT);
            KaCloseHandle(second);
        }).join();
    }
    outcome += Step("take again", KaWaitObject(lock, 0), KA_OK);
    outcome += Step("release", KaReleaseMutex(lock), KA_OK);
    outcome += Step("release", KaReleaseMutex(lock), KA_OK);
    if (contender == Contender::SecondThread) {
        std::thread([&] {
            KaHandle second = nullptr;
            KaCreateMutex(nullptr, name.c_str(), nullptr, &second);
            outcome += Step("enter once let go", KaWaitObject(second, 5000), KA_OK);
            outcome += Step("its release", KaReleaseMutex(second), KA_OK);
            KaCloseHandle(second);
        }).join();
    }
    ready();
    go();  // the file is looked at
    KaCloseHandle(lock);
    Say(outcome);
    return 0;
}

// A second process that opened the lock before the damage.
int SecondProcess(const Users& users, const std::string& name, const std::function<void()>& ready,
                  const std::function<void()>& go) {
    if (!users.Become(kOwnUser)) return 90;
    alarm(60);
    KaHandle lock = nullptr;
    if (KaCreateMutex(nullptr, name.c_str(), nullptr, &lock) != KA_OK) return 91;
    ready();
    go();  // damaged, still held
    std::string outcome = Step("enter while held", KaWaitObject(lock, 0), KA_E_TIMEOUT);
    outcome += Step("enter while held, waiting", KaWaitObject(lock, 50), KA_E_TIMEOUT);
    ready();
    go();  // let go by the holder
    outcome += Step("enter once let go", KaWaitObject(lock, 5000), KA_OK);
    outcome += Step("its release", KaReleaseMutex(lock), KA_OK);
    KaCloseHandle(lock);
    Say(outcome);
    return 0;
}

std::string Finished(Forked& process, const char* who) {
    std::string said;
    const int status = process.Finish(&said);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::string(who) + " did not live on: " + Describe(status) + "\n" + said;
    const std::string outcome = OutcomeIn(said);
    return outcome == "ok" ? "" : std::string(who) + ": " + outcome + "\n";
}

std::string RunCase(const Users& users, Damage damage, Contender contender) {
    const std::string name = LockName();
    const std::string path = LockFile(name);
    if (!users.As(kOtherUser, [&] { return MakeOpenFile(path); }))
        return "the other user could not make the lock's file";

    Forked holder, second;
    const bool withProcess = contender == Contender::SecondProcess;
    if (!holder.Start([&](const auto& ready, const auto& go) {
            return Holder(users, name, contender, ready, go);
        }) ||
        !holder.AwaitReady())
        return Finished(holder, "the holder") + "the holder did not take the lock";
    if (withProcess && (!second.Start([&](const auto& ready, const auto& go) {
            return SecondProcess(users, name, ready, go);
        }) || !second.AwaitReady()))
        return Finished(second, "the second process") + "it did not start";
    // Nothing of the holder's is in the file for the other user to read.
    std::string problem = Contents(path).empty() ? "" : "the holder wrote into the file\n";

    if (!users.As(kOtherUser, [&] { return Damaged(damage, path); }))
        return "the other user could not damage the file";
    const std::string damaged = Contents(path);
    if (withProcess && !(second.Go() && second.AwaitReady()))
        return Finished(second, "the second process");
    if (!(holder.Go() && holder.AwaitReady())) return Finished(holder, "the holder");
    // Taken, tried and let go since: nobody wrote the file (the holder's
    // handle is still open, so its name is still there).
    if (Contents(path) != damaged) problem += "the file changed after the damage\n";
    if (!holder.Go() || (withProcess && !second.Go())) return problem + "a process ended early";
    problem += Finished(holder, "the holder");
    if (withProcess) problem += Finished(second, "the second process");
    unlink(path.c_str());
    return problem;
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Damage, Contender>>& info) {
    const auto [damage, contender] = info.param;
    return std::string(kDamageNames[static_cast<int>(damage)]) +
           (contender == Contender::SecondThread ? "_SecondThread" : "_SecondProcess");
}

class LockFileTampered : public ::testing::TestWithParam<std::tuple<Damage, Contender>> {};

TEST_P(LockFileTampered, TheHolderKeepsItAloneAndLetsGoCleanly) {
    const auto [damage, contender] = GetParam();
    std::string problem;
    if (geteuid() == 0) {
        problem = InPrivateSpace([&] { return RunCase(Users{true}, damage, contender); });
        if (problem == kNoPrivateSpace) problem = RunCase(Users{false}, damage, contender);
    } else {
        problem = RunCase(Users{false}, damage, contender);
    }
    EXPECT_EQ(problem, "");
}

INSTANTIATE_TEST_SUITE_P(
    Locks, LockFileTampered,
    ::testing::Combine(::testing::Values(Damage::CutToNothing, Damage::Extended,
                                         Damage::RewrittenByteByByte, Damage::Unlinked,
                                         Damage::Replaced),
                       ::testing::Values(Contender::SecondThread, Contender::SecondProcess)),
    CaseName);

}  // namespace
