// A named object damaged by another process while this one holds it: the
// process goes on (an event or a section answers a clear error; a lock
// keeps nothing in its file to damage), and the damage is said once on
// stderr and once in the log, however often the object is used afterwards.
// Each case runs in a forked process, which a fault that is not absorbed
// would end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "../device/LogCapture.h"
#include "../log/forked_process.h"
#include "runtime/KaObjectNames.h"
#include "runtime/KaSync.h"
#include "runtime/KaWinError.h"
#include "runtime/channel/KaShm.h"

namespace {

std::string ObjectFile(const std::string& fullName, const char* kindTag) {
    char posix[256] = {};
    KaPosixObjectName(fullName.c_str(), kindTag, posix, sizeof(posix));
    return std::string("/dev/shm") + posix;
}

std::string TestName(const char* kind) {
    return std::string("{KaTestDamaged-") + kind + "-" + std::to_string(getpid()) + "}";
}

// A named event whose file another process overwrote (its first word
// zeroed): every call answers that the handle is no good.
int OverwrittenEvent() {
    const std::string name = TestName("event");
    KaHandle event = nullptr;
    bool created = false;
    if (KaCreateEvent(nullptr, name.c_str(), &created, &event) != KA_OK) return 10;
    char full[KA_OBJECT_NAME_CAPACITY] = {};
    KaEventName(0, name.c_str(), full, sizeof(full));
    const int fd = open(ObjectFile(full, "evt").c_str(), O_RDWR);
    const uint32_t zero = 0;
    if (fd < 0 || pwrite(fd, &zero, sizeof(zero), 0) != sizeof(zero)) return 11;
    close(fd);
    for (int i = 0; i < 3; ++i) {
        if (KaSetEvent(event) != KA_ERROR_INVALID_HANDLE) return 12;
        if (KaWaitEvent(event, 10) != KA_ERROR_INVALID_HANDLE) return 13;
        if (KaResetEvent(event) != KA_ERROR_INVALID_HANDLE) return 14;
    }
    KaCloseEvent(event);
    return 0;
}

// A section cut to nothing: reads and writes answer that the handle is no
// good.
int CutSection() {
    const std::string name = TestName("section");
    KaShm* section = nullptr;
    if (KaShmCreateOrOpen(nullptr, 0, name.c_str(), 4096, &section) != KA_OK) return 10;
    char full[KA_OBJECT_NAME_CAPACITY] = {};
    KaSectionName(0, name.c_str(), full, sizeof(full));
    if (truncate(ObjectFile(full, "sec").c_str(), 0) != 0) return 11;
    uint8_t bytes[16] = {};
    for (int i = 0; i < 3; ++i) {
        if (KaShmRead(section, 100, bytes, sizeof(bytes)) != KA_ERROR_INVALID_HANDLE) return 12;
        if (KaShmWrite(section, 100, bytes, sizeof(bytes)) != KA_ERROR_INVALID_HANDLE) return 13;
    }
    if (!KaShmIsDamaged(section)) return 14;
    KaShmClose(section);
    return 0;
}

struct Case {
    const char* name;
    int (*body)();
    const char* notice;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const Case kCases[] = {
    {"EventOverwritten", OverwrittenEvent, KA_SHARED_EVENT_DAMAGED_NOTICE},
    {"SectionCutToNothing", CutSection, KA_SHARED_SECTION_DAMAGED_NOTICE},
};

class DamagedObject : public ::testing::TestWithParam<Case> {};

TEST_P(DamagedObject, ProcessGoesOnAndSaysItOnceOnStderrAndInTheLog) {
    const Case& c = GetParam();
    const std::string line = std::string(c.notice).substr(0, std::string(c.notice).size() - 1);
    Forked process;
    ASSERT_TRUE(process.Start([&](const auto&, const auto&) {
        alarm(60);  // an endless wait ends as a signal
        LogCapture log;
        const int result = c.body();
        if (result != 0) return result;
        return log.Containing(line) == 1 ? 0 : 30;
    }));
    std::string said;
    const int status = process.Finish(&said);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status) << "\n" << said;
    EXPECT_EQ(Occurrences(said, c.notice), 1u) << said;
}

INSTANTIATE_TEST_SUITE_P(Objects, DamagedObject, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
