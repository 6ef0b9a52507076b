// A failed exchange is logged by the link that made it, as the driver logs
// it; the applet resets and the configuration writes add no record of their
// own for it, wherever in their sequence it happens.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "../device/LogCapture.h"
#include "ScriptLink.h"
#include "device/ctap/AppletReset.h"
#include "device/ctap/AuthnrConfig.h"
#include "runtime/KaLog.h"

namespace {

constexpr uint32_t kFailed = 0x80100016;

// Fails its exchange number failAt and logs it there, as a manager's link
// does; every other exchange the card answers.
class FailingLink : public ScriptLink {
  public:
    size_t failAt = SIZE_MAX;
    uint32_t Apdu(const uint8_t* apdu, uint32_t len, bool secret, SecureBytes* reply) override {
        if (apdus.size() != failAt) return ScriptLink::Apdu(apdu, len, secret, reply);
        apdus.emplace_back(apdu, apdu + len);
        KA_LOG_RESULT(kFailed);
        return kFailed;
    }
};

// A card that accepts everything: a PIV challenge is well formed, an
// OpenPGP admin PIN is blocked at once, GET CHALLENGE gives 16 bytes.
Bytes Accepting(const Bytes& apdu) {
    const uint8_t ins = apdu[1];
    if (ins == 0x87 && apdu[4] == 0x04)
        return Concat({{0x7C, 0x0A, 0x81, 0x08}, Bytes(8, 0x11), {0x90, 0x00}});
    if (ins == 0x20) return {0x69, 0x83};
    if (ins == 0x84) return Concat({Bytes(16, 0x22), {0x90, 0x00}});
    return {0x90, 0x00};
}

TEST(LinkFailure, IsLoggedOnceWhereverItHappens) {
    const uint8_t item[6] = {0x80, 0xC5, 0x02, 0x04, 0x01, 0x01};
    const Bytes data = {'d', 'a', 't', 'a'};
    const struct {
        const char* what;
        std::function<uint32_t(ApduLink&)> call;
    } cases[] = {
        {"OpenPGP reset", [](ApduLink& l) { return ResetOpenPgpApplet(l); }},
        {"PIV reset", [](ApduLink& l) { return ResetPivApplet(l); }},
        {"config item", [&](ApduLink& l) { return WriteConfigItem(l, item, 6, 0xE0000001); }},
        {"item 07", [&](ApduLink& l) { return WriteItemSeven(l, 16, data.data(), 4, 1); }},
    };
    for (const auto& c : cases) {
        FailingLink whole;
        whole.onApdu = Accepting;
        ASSERT_EQ(c.call(whole), 0u) << c.what;
        for (size_t at = 0; at < whole.apdus.size(); ++at) {
            FailingLink link;
            link.onApdu = Accepting;
            link.failAt = at;
            LogCapture log;
            const uint32_t result = c.call(link);
            const std::string where = std::string(c.what) + ", exchange " + std::to_string(at);
            // Leaving the card OS's mode, and one authentication the PIV
            // reset tries before blocking, may fail without failing the call.
            if (result != 0) {
                EXPECT_EQ(result, kFailed) << where;
            }
            EXPECT_EQ(log.ResultRecords(kFailed), 1u) << where;
        }
    }
}

}  // namespace
