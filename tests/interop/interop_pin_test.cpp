// Client PIN on the simulated key through python-fido2 and libfido2: what
// they do and what the key then holds agree.
#include <gtest/gtest.h>

#include "CtapStatus.h"
#include "InteropRun.h"
#include "SimKeyFixture.h"

namespace {

using Results = std::vector<std::string>;

struct PinCase {
    const char* model;
    int protocol;  // asked of python-fido2; 0: its choice
    int expectedProtocol;
    size_t tokenLength;
    const char* powerCycle;  // how getPINRetries reports it: "0" or "-" (not at all)
};

void PrintTo(const PinCase& c, std::ostream* os) {
    *os << c.model << "/" << c.protocol;
}

class PythonClientPin : public SimKeyFixture, public ::testing::WithParamInterface<PinCase> {};

TEST_P(PythonClientPin, SetChangeTokenRetriesAndBlocking) {
    const PinCase c = GetParam();
    PlugKey(c.model);
    Results r = Python(c.protocol, {"retries", "set:1234", "change:0000:5678", "retries",
                                    "change:1234:5678", "set:1111", "token:5678"});
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0], std::string("ok 8 ") + c.powerCycle) << output;
    EXPECT_EQ(r[1], "ok") << output;
    EXPECT_EQ(r[2], "ctap 0x31") << output;
    EXPECT_EQ(r[3], std::string("ok 7 ") + c.powerCycle) << output;
    EXPECT_EQ(r[4], "ok") << output;
    EXPECT_EQ(r[5], "ctap 0x33") << output;  // a PIN is set already
    // The token python-fido2 decrypted is the one the key holds.
    keysim::KeyState s = State();
    const auto& token = s.fido.protocols[c.expectedProtocol - 1].token;
    EXPECT_EQ(r[6], "ok " + std::to_string(c.expectedProtocol) + " " +
                        std::to_string(c.tokenLength) + " " + Hex(token))
        << output;
    EXPECT_TRUE(s.fido.pinSet);
    EXPECT_EQ(s.fido.pinCodePoints, 4u);
    EXPECT_EQ(s.fido.pinRetries, 8);

    // Three wrong in a row: blocked until the key is plugged again.
    r = Python(c.protocol, {"token:0000", "token:0000", "token:0000", "token:5678", "retries"});
    EXPECT_EQ(r[0], "ctap 0x31") << output;
    EXPECT_EQ(r[1], "ctap 0x31") << output;
    EXPECT_EQ(r[2], "ctap 0x34") << output;
    EXPECT_EQ(r[3], "ctap 0x34") << output;
    EXPECT_EQ(r[4].substr(0, 4), "ok 5") << output;
    std::string error;
    ASSERT_TRUE(Key().Replug(&error)) << error;
    r = Python(c.protocol, {"token:5678", "retries"});
    EXPECT_EQ(r[0].substr(0, 3), "ok ") << output;
    EXPECT_EQ(r[1], std::string("ok 8 ") + c.powerCycle) << output;
}

INSTANTIATE_TEST_SUITE_P(Models, PythonClientPin,
                         ::testing::Values(PinCase{"fido21", 1, 1, 32, "0"},
                                           PinCase{"fido21", 2, 2, 32, "0"},
                                           PinCase{"fido20", 0, 1, 16, "-"}));

using InteropPin = SimKeyFixture;

TEST_F(InteropPin, Libfido2SetsChangesAndCountsThePin) {
    PlugKey("fido21", {"minPin=6"});
    Results r = Libfido2({"retries", "setpin:12345", "setpin:123456", "changepin:000000:654321",
                          "retries", "changepin:123456:654321", "setpin:111111", "retries"});
    EXPECT_EQ(r[0], "ok 8") << output;
    EXPECT_EQ(r[1], "fido FIDO_ERR_PIN_POLICY_VIOLATION") << output;  // under minPINLength
    EXPECT_EQ(r[2], "ok") << output;
    EXPECT_EQ(r[3], "fido FIDO_ERR_PIN_INVALID") << output;
    EXPECT_EQ(r[4], "ok 7") << output;
    EXPECT_EQ(r[5], "ok") << output;
    EXPECT_EQ(r[6], "fido FIDO_ERR_PIN_AUTH_INVALID") << output;
    EXPECT_EQ(r[7], "ok 8") << output;
    keysim::KeyState s = State();
    EXPECT_TRUE(s.fido.pinSet);
    EXPECT_EQ(s.fido.pinCodePoints, 6u);
    // The PIN the key holds now is the changed one.
    r = Python(0, {"token:654321"});
    EXPECT_EQ(r[0].substr(0, 3), "ok ") << output;
}

}  // namespace
