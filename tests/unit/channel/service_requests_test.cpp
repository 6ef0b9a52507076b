// The two service requests against the stand-in service: the bytes it
// receives, the replies it gives, and a service that is not there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <string>

#include "channel_test_util.h"
#include "runtime/channel/KaCommunication.h"
#include "runtime/channel/KaServiceRequests.h"

namespace {

class ServiceRequests : public ::testing::Test {
  protected:
    // Each test runs between its own KaCommunicationInit and KaCommunicationFinal.
    void SetUp() override { ASSERT_EQ(KaCommunicationInit(), KA_OK); }
    void TearDown() override { KaCommunicationFinal(); }
};

}  // namespace

TEST_F(ServiceRequests, CreateSendsSizeAndNameAndReturnsTheHandle) {
    std::string name = PrivateName("svc");
    StandInService service;
    ASSERT_TRUE(service.Start(name, {"--handle", "0x1122334455667788"}));
    uint64_t handle = 0;
    ASSERT_EQ(ServiceCreateSharedMemory(name.c_str(), 4100, "SectionX", &handle), KA_OK);
    EXPECT_EQ(handle, 0x1122334455667788ull);
    std::string line;
    ASSERT_TRUE(service.ReadLine(&line));
    EXPECT_EQ(line, "create pid=" + std::to_string(getpid()) + " size=4100 name=SectionX");

    // The handle is passed as its low half, then its high half; the service's line shows them
    // joined back into 0x1122334455667788.
    ASSERT_EQ(ServiceCloseSharedMemory(name.c_str(), 0x55667788u, 0x11223344u), KA_OK);
    ASSERT_TRUE(service.ReadLine(&line));
    EXPECT_EQ(line, "close pid=" + std::to_string(getpid()) + " handle=1122334455667788");
}

TEST_F(ServiceRequests, ReplyFieldsDecideTheOutcome) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        KaResult result;
        uint64_t handle;
    } cases[] = {
        {"absent handle", {"--present", "0"}, KA_OK, 0},
        {"other command echoed", {"--echo-cmd", "2"}, KA_OK, 0xAAAA},
        {"service error", {"--result", "0xE0600002"}, KA_E_NO_MEMORY, 0xAAAA},
    };
    // Each case starts with handle 0xAAAA so the test can tell whether the call wrote it. An
    // echoed command other than the one sent, or an error result, leaves it alone, while an absent
    // handle succeeds and yields 0.
    for (const Case& c : cases) {
        std::string name = PrivateName("reply");
        StandInService service;
        ASSERT_TRUE(service.Start(name, c.args)) << c.what;
        uint64_t handle = 0xAAAA;
        EXPECT_EQ(ServiceCreateSharedMemory(name.c_str(), 16, "S", &handle), c.result) << c.what;
        EXPECT_EQ(handle, c.handle) << c.what;
    }
    std::string name = PrivateName("closeerr");
    StandInService service;
    ASSERT_TRUE(service.Start(name, {"--result", "0xE0600007"}));
    // The close request turns the service's error result into a library code, as create does.
    EXPECT_EQ(ServiceCloseSharedMemory(name.c_str(), 1, 0), KA_E_INVALID_PARAM);
}

TEST_F(ServiceRequests, ServiceThatIsNotRunning) {
    std::string name = PrivateName("none");
    // Release: one attempt, at once.
    EXPECT_NE(ServiceCloseSharedMemory(name.c_str(), 1, 0), KA_OK);
    // Create: ten attempts with a pause after each.
    uint64_t handle = 0x5;
    EXPECT_NE(ServiceCreateSharedMemory(name.c_str(), 16, "S", &handle), KA_OK);
    // A failed create leaves the caller's handle untouched.
    EXPECT_EQ(handle, 0x5u);
}
