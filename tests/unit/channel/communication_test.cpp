// The channel client against a stand-in service in its own process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "channel_test_util.h"
#include "runtime/channel/KaCommunication.h"

namespace {

KaCommParams Params(const std::string& channel) {
    // Value-initialising zeroes the struct, so copying at most one byte less than the field keeps
    // the name terminated and cuts a longer one short.
    KaCommParams params{};
    params.u4Type = KA_COMM_TYPE_SERVICE;
    std::strncpy(params.szChannelName, channel.c_str(), sizeof(params.szChannelName) - 1);
    params.u4ChannelSize = 8192;
    params.u4UseGlobal = 1;
    return params;
}

class Channel : public ::testing::Test {
  protected:
    // Each test initialises the library afresh and finalises it afterwards, which the round-trip
    // test relies on when it expects its first handle to be 1.
    void SetUp() override { ASSERT_EQ(KaCommunicationInit(), KA_OK); }
    void TearDown() override { KaCommunicationFinal(); }
};

}  // namespace

TEST(ChannelLifecycle, CallsFailBeforeInitialisation) {
    // Not a fixture test: it finalises first, so the calls meet an uninitialised library whatever
    // ran before.
    KaCommunicationFinal();
    KaCommParams params = Params("x");
    uint32_t handle = 0;
    EXPECT_EQ(KaCommConnect(&params, 10, &handle), KA_E_NOT_INITIALIZED);
    EXPECT_EQ(KaCommDisconnect(1), KA_E_NOT_INITIALIZED);
    uint8_t byte = 0;
    EXPECT_EQ(KaCommCommit(1, &byte, 1, nullptr, 0), KA_E_NOT_INITIALIZED);
}

TEST_F(Channel, ConnectFailsWithoutAService) {
    uint32_t handle = 0;
    KaCommParams params = Params(PrivateName("absent"));
    // An unused private name only has to fail in some way, while an empty name and null parameters
    // each have their own code.
    EXPECT_NE(KaCommConnect(&params, 100, &handle), KA_OK);
    KaCommParams empty = Params("");
    EXPECT_EQ(KaCommConnect(&empty, 100, &handle), KA_E_FAIL);
    EXPECT_EQ(KaCommConnect(nullptr, 100, &handle), KA_E_INVALID_PARAM);
}

TEST_F(Channel, RequestsRoundTripAndHandlesAreSmallSequentialIds) {
    std::string name = PrivateName("echo");
    StandInService service;
    ASSERT_TRUE(service.Start(name, {"--mode", "echo"}));
    KaCommParams params = Params(name);
    uint32_t first = 0, second = 0;
    ASSERT_EQ(KaCommConnect(&params, 1000, &first), KA_OK);
    ASSERT_EQ(KaCommConnect(&params, 1000, &second), KA_OK);
    // A second connect to the same channel returns the same handle, and it takes one disconnect
    // per connect to close it.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, 1u);

    for (const std::string text : {"hello", "a second, longer request"}) {
        std::vector<uint8_t> reply(64, 0);
        ASSERT_EQ(KaCommCommit(first, reinterpret_cast<const uint8_t*>(text.data()),
                               static_cast<uint32_t>(text.size()), reply.data(),
                               static_cast<uint32_t>(reply.size())),
                  KA_OK);
        // The reply buffer is zero-filled and larger than each text, so the echo reads back as a
        // terminated string.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(reply.data())), text);
    }
    // A reply larger than the caller's buffer is not copied.
    std::string text(100, 'r');
    std::vector<uint8_t> small(10, 0);
    // The 100-byte echo does not fit in 10 bytes, so the commit reports KA_E_BUFFER_TOO_SMALL.
    EXPECT_EQ(
        KaCommCommit(first, reinterpret_cast<const uint8_t*>(text.data()), 100, small.data(), 10),
        KA_E_BUFFER_TOO_SMALL);

    EXPECT_EQ(KaCommDisconnect(first), KA_OK);
    EXPECT_EQ(KaCommDisconnect(second), KA_OK);  // the channel closes here
    EXPECT_EQ(KaCommDisconnect(second), KA_E_NO_CONNECTION);
    uint32_t third = 0;
    ASSERT_EQ(KaCommConnect(&params, 1000, &third), KA_OK);
    // Handle 1 is not reused after closing; the next channel gets 2.
    EXPECT_EQ(third, 2u);
    EXPECT_EQ(KaCommDisconnect(third), KA_OK);
}

TEST_F(Channel, RequestMayFillTheSectionButNotOneByteMore) {
    std::string name = PrivateName("limit");
    StandInService service;
    ASSERT_TRUE(service.Start(name, {"--mode", "echo", "--size", "8192"}));
    KaCommParams params = Params(name);
    uint32_t handle = 0;
    ASSERT_EQ(KaCommConnect(&params, 1000, &handle), KA_OK);
    std::vector<uint8_t> request(8192 + 1);
    // Multiplying by 31 and truncating to a byte gives a varied pattern, so a misplaced byte in
    // the echo would show in memcmp.
    for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<uint8_t>(i * 31);
    std::vector<uint8_t> reply(8192, 0);
    // Exactly 8192 bytes fills the section and is echoed whole; one byte more is refused as too
    // large.
    ASSERT_EQ(KaCommCommit(handle, request.data(), 8192, reply.data(), 8192), KA_OK);
    EXPECT_EQ(std::memcmp(reply.data(), request.data(), 8192), 0);
    EXPECT_EQ(KaCommCommit(handle, request.data(), 8193, reply.data(), 8192), KA_E_TOO_LARGE);
    // A null request is refused whether its length is 0 or 5.
    EXPECT_EQ(KaCommCommit(handle, nullptr, 0, reply.data(), 8192), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaCommCommit(handle, nullptr, 5, reply.data(), 8192), KA_E_INVALID_PARAM);
    // An id far past any issued handle has no connection.
    EXPECT_EQ(KaCommCommit(handle + 100, request.data(), 5, reply.data(), 8192),
              KA_E_NO_CONNECTION);
    // Without a reply buffer the request still goes through.
    EXPECT_EQ(KaCommCommit(handle, request.data(), 5, nullptr, 0), KA_OK);
    KaCommDisconnect(handle);
}

TEST_F(Channel, ReplyOffsetsAndLengthsFromTheServiceAreChecked) {
    struct Case {
        const char* mode;
        KaResult expected;
    } cases[] = {{"bad-offset", KA_E_OFFSET_RANGE}, {"bad-length", KA_E_LENGTH_RANGE}};
    for (const Case& c : cases) {
        std::string name = PrivateName("badreply");
        StandInService service;
        ASSERT_TRUE(service.Start(name, {"--mode", c.mode}));
        KaCommParams params = Params(name);
        uint32_t handle = 0;
        ASSERT_EQ(KaCommConnect(&params, 1000, &handle), KA_OK);
        // The 64 KiB reply buffer is large enough that the error comes from checking the offset or
        // length the service reports, not from the caller's buffer.
        std::vector<uint8_t> reply(1 << 16, 0);
        uint8_t request[4] = {1, 2, 3, 4};
        EXPECT_EQ(
            KaCommCommit(handle, request, 4, reply.data(), static_cast<uint32_t>(reply.size())),
            c.expected)
            << c.mode;
        KaCommDisconnect(handle);
    }
}

TEST_F(Channel, ServiceThatStopsShowingLifeEndsTheRequest) {
    std::string name = PrivateName("silent");
    StandInService service;
    ASSERT_TRUE(service.Start(name, {"--mode", "silent"}));
    KaCommParams params = Params(name);
    uint32_t handle = 0;
    ASSERT_EQ(KaCommConnect(&params, 1000, &handle), KA_OK);
    uint8_t request[4] = {1, 2, 3, 4};
    uint8_t reply[16];
    // The silent service stops showing life, so the pending commit ends with KA_E_NO_CONNECTION,
    // and the service prints that it went silent.
    EXPECT_EQ(KaCommCommit(handle, request, 4, reply, sizeof(reply)), KA_E_NO_CONNECTION);
    std::string line;
    ASSERT_TRUE(service.ReadLine(&line));
    EXPECT_EQ(line, "went silent");

    // A connect that now times out leaves the channel we still hold alone.
    uint32_t again = 0;
    EXPECT_EQ(KaCommConnect(&params, 200, &again), KA_E_TIMEOUT);
    // The handle still held closes once, and a second disconnect finds no connection.
    EXPECT_EQ(KaCommDisconnect(handle), KA_OK);
    EXPECT_EQ(KaCommDisconnect(handle), KA_E_NO_CONNECTION);
}

TEST_F(Channel, ConnectTimesOutWhenTheServiceShowsNoLife) {
    std::string name = PrivateName("nobeat");
    StandInService service;
    ASSERT_TRUE(service.Start(name, {"--no-heartbeat"}));
    KaCommParams params = Params(name);
    uint32_t handle = 77;
    // Without heartbeats the connect gives up after the timeout of 200 and reports KA_E_TIMEOUT.
    EXPECT_EQ(KaCommConnect(&params, 200, &handle), KA_E_TIMEOUT);
    // A failed connect leaves the output untouched, so the preset 77 remains.
    EXPECT_EQ(handle, 77u);
}
