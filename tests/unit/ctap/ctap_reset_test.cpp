// authenticatorReset against a key played by the test: the request, and
// which replies are a success.
#include <gtest/gtest.h>

#include "ScriptLink.h"
#include "device/DevTypes.h"
#include "device/ctap/CtapReset.h"

namespace {

TEST(CtapReset, OnlyTheStatusByteZeroAloneIsASuccess) {
    struct Case {
        Bytes reply;
        uint32_t result;
    } cases[] = {
        {{0x00}, 0},
        {{0x00, 0x00}, DEV_ERR_BAD_REPLY},
        {{0x00, 0xA0}, DEV_ERR_BAD_REPLY},
        {{0x00, 0x90, 0x00}, DEV_ERR_BAD_REPLY},
        {{0x2F}, DEV_ERR_RESET_TIMEOUT},
        {{0x30}, DEV_ERR_RESET_NOT_ALLOWED},
        {{0x2D}, DEV_ERR_KEY_REFUSED},
        {{0x2F, 0x00}, DEV_ERR_RESET_TIMEOUT},
        {{}, 31},  // the link's own failure
    };
    for (const Case& c : cases) {
        ScriptLink link;
        link.onCtap = [&](const Bytes&) { return c.reply; };
        EXPECT_EQ(CtapResetKey(link), c.result) << ::testing::PrintToString(c.reply);
        ASSERT_EQ(link.requests.size(), 1u);
        EXPECT_EQ(link.requests[0], Bytes{CTAP_RESET});
    }
}

}  // namespace
