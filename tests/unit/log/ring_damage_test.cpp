// A ring that another local user damages: its section cut short under a
// writer (which must live on, so it runs in a process of its own), its
// indices set to values no writer produces. Bus errors that have nothing to
// do with the ring still end the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "forked_process.h"
#include "private_ring.h"
#include "runtime/log/KaLogRingReader.h"
#include "runtime/log/KaShmLogger.h"

namespace {

constexpr uint32_t kSlots = 256;

struct Cut {
    const char* name;
    off_t size;  // what the other user leaves of the section
};

void PrintTo(const Cut& c, std::ostream* out) {
    *out << c.name;
}

const Cut kCuts[] = {
    {"ToNothing", 0},
    {"ToOnePage", 4096},
    {"ToHalf", static_cast<off_t>(KaRingDataSize(kSlots) / 2)},
};

class RingCutShort : public ::testing::TestWithParam<Cut> {};

TEST_P(RingCutShort, TheWriterLivesOnStopsWritingToTheRingAndSaysSoOnce) {
    PrivateRing ring("cut", kSlots);
    Forked writer;
    ASSERT_TRUE(writer.Start([&](const auto& ready, const auto& go) {
        alarm(30);  // a hang ends as a signal, not as a stuck test
        CKaShmLogger logger(ring.params);
        if (!logger.Open(false)) return 10;
        for (uint32_t i = 0; i < 8; ++i)
            if (!logger.Write(NumberedRecord(i))) return 11;
        ready();
        go();
        // Round the whole ring twice, so every page is touched whatever
        // was left of the section.
        bool damaged = false;
        for (uint32_t i = 8; i < 8 + 2 * kSlots; ++i) {
            const bool written = logger.Write(NumberedRecord(i));
            if (logger.IsDamaged()) {
                if (written) return 12;  // a record claimed written into nothing
                damaged = true;
            } else if (damaged || !written) {
                return 13;
            }
        }
        if (!damaged) return 14;
        if (logger.Write(NumberedRecord(0))) return 15;
        return logger.Close() ? 0 : 16;
    }));
    ASSERT_TRUE(writer.AwaitReady());
    ASSERT_EQ(truncate(ring.File().c_str(), GetParam().size), 0) << ring.File();
    ASSERT_TRUE(writer.Go());
    std::string said;
    const int status = writer.Finish(&said);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status) << "\n" << said;
    EXPECT_EQ(Occurrences(said, KA_LOG_RING_DAMAGED_NOTICE), 1u) << said;
}

INSTANTIATE_TEST_SUITE_P(Sizes, RingCutShort, ::testing::ValuesIn(kCuts),
                         [](const ::testing::TestParamInfo<Cut>& info) {
                             return std::string(info.param.name);
                         });

// Opens of a ring that another user keeps cutting to nothing and growing
// back: the section's size word and the ring's header are read right after
// the mapping is made, and each open may fall between a cut and a regrowth.
TEST(RingCutAndRestored, EveryOpenReturnsAndTheProcessLivesOn) {
    constexpr int kOpens = 5000;
    PrivateRing ring("reopen", kSlots);
    Forked opener;
    ASSERT_TRUE(opener.Start([&](const auto& ready, const auto& go) {
        alarm(120);  // a hang ends as a signal, not as a stuck test
        // Held all along, so the cut section stays in use and is not made anew.
        CKaShmLogger holder(ring.params);
        if (!holder.Open(false)) return 10;
        ready();
        go();
        int opened = 0, refused = 0;
        std::vector<KaLogRecord> out(4);
        for (int i = 0; i < kOpens; ++i) {
            KaLogRingReader reader;
            if (reader.Open(ring.section.c_str(), false) == KA_OK) {
                reader.Read(out.data(), out.size());
                ++opened;
            } else {
                ++refused;
            }
            CKaShmLogger writer(ring.params);
            if (writer.Open(false)) {
                writer.Write(NumberedRecord(static_cast<uint32_t>(i)));
                writer.Close();
            }
        }
        std::fprintf(stderr, "opened %d, refused %d\n", opened, refused);
        return 0;
    }));
    ASSERT_TRUE(opener.AwaitReady());
    const off_t fullSize = static_cast<off_t>(KaRingDataSize(kSlots) + 4);
    Forked cutter;
    ASSERT_TRUE(cutter.Start([&](const auto& ready, const auto&) {
        ready();
        for (;;) {
            if (truncate(ring.File().c_str(), 0) != 0 ||
                truncate(ring.File().c_str(), fullSize) != 0)
                return 1;
        }
    }));
    ASSERT_TRUE(cutter.AwaitReady());
    ASSERT_TRUE(opener.Go());
    std::string said;
    const int status = opener.Finish(&said);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status) << "\n" << said;
}

enum class Elsewhere {
    FaultOnAnotherMapping,  // a shared file of our own cut short
    SignalSent,             // SIGBUS from kill, no fault at all
};

class BusErrorElsewhere : public ::testing::TestWithParam<Elsewhere> {};

TEST_P(BusErrorElsewhere, StillEndsTheProcessWhileTheRingIsGuarded) {
    PrivateRing ring("elsewhere", 16);
    Forked victim;
    ASSERT_TRUE(victim.Start([&](const auto&, const auto&) {
        alarm(30);  // a fault absorbed by mistake would repeat for ever
        CKaShmLogger logger(ring.params);
        if (!logger.Open(false) || !logger.Write(NumberedRecord(1))) return 10;
        if (GetParam() == Elsewhere::SignalSent) {
            kill(getpid(), SIGBUS);
            return 0;
        }
        char path[] = "/tmp/ka-bus-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) return 11;
        unlink(path);
        const size_t size = 2 * static_cast<size_t>(sysconf(_SC_PAGESIZE));
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) return 12;
        auto* bytes = static_cast<volatile char*>(
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        if (bytes == MAP_FAILED) return 13;
        if (ftruncate(fd, 0) != 0) return 14;
        bytes[size - 1] = 1;
        return 0;  // lived on: the fault was swallowed
    }));
    std::string said;
    const int status = victim.Finish(&said);
    // The default action, or the sanitizer's report ending in abort or exit.
    const bool ended =
        (WIFSIGNALED(status) && WTERMSIG(status) != SIGALRM && WTERMSIG(status) != SIGKILL) ||
        (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) < 10);
    EXPECT_TRUE(ended) << Describe(status) << "\n" << said;
    EXPECT_EQ(Occurrences(said, KA_LOG_RING_DAMAGED_NOTICE), 0u) << said;
    // The child died holding the ring. What nobody holds counts as absent:
    // opening and closing it here lets its names go.
    CKaShmLogger sweep(ring.params);
    EXPECT_TRUE(sweep.Open(false));
}

INSTANTIATE_TEST_SUITE_P(Kinds, BusErrorElsewhere,
                         ::testing::Values(Elsewhere::FaultOnAnotherMapping, Elsewhere::SignalSent),
                         [](const ::testing::TestParamInfo<Elsewhere>& info) {
                             return info.param == Elsewhere::SignalSent ? "SignalSent"
                                                                        : "FaultOnAnotherMapping";
                         });

struct IndexCase {
    const char* name;
    uint32_t written;          // records in the ring before the reader looks
    bool damaged;              // whether the other user then sets the commit index
    uint32_t commitAfterRead;  // to this much past the read index
};

void PrintTo(const IndexCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr uint32_t kIndexSlots = 64;

const IndexCase kIndexCases[] = {
    {"FullRingIsReadWhole", kIndexSlots - 1, false, 0},
    {"CommitFarAhead", 3, true, 0x80000000u},
    {"CommitOneSlotMoreThanARingHolds", 3, true, kIndexSlots},
    {"ReadAheadOfCommit", 3, true, 0xFFFFFFFFu},
};

class RingIndices : public ::testing::TestWithParam<IndexCase> {};

// Indices no writer produces are not read round and round: the reader goes
// on from the newest record. A ring that holds all it can is read whole.
TEST_P(RingIndices, ReaderReadsNoMoreThanTheRingCanHold) {
    const IndexCase& c = GetParam();
    PrivateRing ring("indices", kIndexSlots);
    CKaShmLogger writer(ring.params);
    ASSERT_TRUE(writer.Open(false));
    KaLogRingReader reader;
    ASSERT_EQ(reader.Open(ring.section.c_str(), true), KA_OK);
    for (uint32_t i = 0; i < c.written; ++i) ASSERT_TRUE(writer.Write(NumberedRecord(i)));
    KaRingHeader* header = writer.Queue()->Header();
    if (c.damaged) {
        const uint32_t commit = header->u4Read + c.commitAfterRead;
        header->u4Commit = commit;
        header->u4Reserve = commit;  // no reservation left open
    }

    std::vector<KaLogRecord> out(4 * kIndexSlots);
    const size_t expected = c.damaged ? 0 : c.written;
    ASSERT_EQ(reader.Read(out.data(), out.size()), expected);
    for (size_t i = 0; i < expected; ++i) EXPECT_EQ(out[i].u4Line, i);
    EXPECT_EQ(reader.IndexRepairs(), c.damaged ? 1u : 0u);
    ASSERT_TRUE(writer.Write(NumberedRecord(77)));
    ASSERT_EQ(reader.Read(out.data(), out.size()), 1u);
    EXPECT_EQ(out[0].u4Line, 77u);
    EXPECT_EQ(reader.IndexRepairs(), c.damaged ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Indices, RingIndices, ::testing::ValuesIn(kIndexCases),
                         [](const ::testing::TestParamInfo<IndexCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
