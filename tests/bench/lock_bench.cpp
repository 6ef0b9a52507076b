// Named locks: what an uncontended take and release costs, and how long a
// lock that another process held takes to reach a process waiting for it
// (from the holder's release to the waiter holding it).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/KaSync.h"

namespace {

std::string PrivateName(const char* tag) {
    return std::string("{KaBench-") + tag + "-" + std::to_string(getpid()) + "}";
}

long long NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool Put(int fd, const void* data, size_t size) {
    return write(fd, data, size) == static_cast<ssize_t>(size);
}

bool Get(int fd, void* data, size_t size) {
    return read(fd, data, size) == static_cast<ssize_t>(size);
}

// One take and one release with the given wait (0: a try; 15: one slice of
// a stoppable wait; KA_INFINITE), nobody else wanting the lock.
void BM_NamedLockTakeRelease(benchmark::State& state) {
    const auto waitMs = static_cast<uint32_t>(state.range(0));
    KaHandle lock = nullptr;
    if (KaCreateMutex(nullptr, PrivateName("uncontended").c_str(), nullptr, &lock) != KA_OK) {
        state.SkipWithError("the lock did not open");
        return;
    }
    for (auto _ : state) {
        if (KaWaitObject(lock, waitMs) != KA_OK || KaReleaseMutex(lock) != KA_OK) {
            state.SkipWithError("take or release failed");
            break;
        }
    }
    KaCloseHandle(lock);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NamedLockTakeRelease)->Arg(0)->Arg(15)->Arg(KA_INFINITE);

// Another process takes the lock and holds it for range(0) ms while this
// one waits (with a bound, as the device layer does); each iteration's time
// is the hand-off alone. The median and the worst are printed as counters.
void BM_NamedLockHandOff(benchmark::State& state) {
    const auto holdMs = static_cast<unsigned>(state.range(0));
    const std::string name = PrivateName("handoff");
    KaHandle lock = nullptr;
    if (KaCreateMutex(nullptr, name.c_str(), nullptr, &lock) != KA_OK) {
        state.SkipWithError("the lock did not open");
        return;
    }
    int toChild[2], toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) {
        state.SkipWithError("no pipes");
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        // Per round: told to go, takes the lock, says so, holds it, lets go
        // and then says when it let go.
        close(toChild[1]);
        close(toParent[0]);
        KaHandle mine = nullptr;
        if (KaCreateMutex(nullptr, name.c_str(), nullptr, &mine) != KA_OK) _exit(1);
        char go = 0;
        while (Get(toChild[0], &go, 1)) {
            if (KaWaitObject(mine, 5000) != KA_OK) _exit(2);
            if (!Put(toParent[1], "h", 1)) _exit(3);
            const timespec hold{holdMs / 1000, static_cast<long>(holdMs % 1000) * 1000000L};
            nanosleep(&hold, nullptr);
            const long long released = NowNs();
            KaReleaseMutex(mine);
            if (!Put(toParent[1], &released, sizeof(released))) _exit(4);
        }
        KaCloseHandle(mine);
        _exit(0);
    }
    close(toChild[0]);
    close(toParent[1]);
    std::vector<double> delays;
    for (auto _ : state) {
        char held = 0;
        long long released = 0;
        if (!Put(toChild[1], "g", 1) || !Get(toParent[0], &held, 1)) {
            state.SkipWithError("the other process did not take the lock");
            break;
        }
        if (KaWaitObject(lock, 5000) != KA_OK) {
            state.SkipWithError("the lock never came");
            break;
        }
        const long long had = NowNs();
        KaReleaseMutex(lock);
        if (!Get(toParent[0], &released, sizeof(released))) {
            state.SkipWithError("the other process said nothing");
            break;
        }
        const double seconds = static_cast<double>(had - released) / 1e9;
        state.SetIterationTime(seconds);
        delays.push_back(seconds);
    }
    close(toChild[1]);
    close(toParent[0]);
    int status = 0;
    waitpid(child, &status, 0);
    KaCloseHandle(lock);
    if (delays.empty()) return;
    std::sort(delays.begin(), delays.end());
    state.counters["median_us"] = delays[delays.size() / 2] * 1e6;
    state.counters["worst_us"] = delays.back() * 1e6;
}
BENCHMARK(BM_NamedLockHandOff)
    ->Arg(1)
    ->Arg(30)
    ->Iterations(25)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
