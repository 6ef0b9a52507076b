// Fingerprints through the device API and the real HID transports, on keys
// whose sensor is driven by the maker's commands: a CTAPHID key
// (FidoDevManager) and a feature-report key (GmDevManager).
#include <gtest/gtest.h>

#include "DevApiSim.h"
#include "FpScenario.h"
#include "device/DevApi.h"

namespace {

struct Kind {
    const char* model;
    std::vector<std::string> settings;
};

void PrintTo(const Kind& k, std::ostream* os) {
    *os << k.model;
}

class DevApiFp : public DevApiSimTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(DevApiFp, VendorFingerprints) {
    std::vector<std::string> settings = GetParam().settings;
    settings.push_back("fpEnrolled=1");
    const std::string path = PlugWith("k", GetParam().model, settings);
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
    RunVendorFingerprintScenario(h, Key("k"));
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST_P(DevApiFp, BioEnrolment) {
    // The same kinds of key with CTAP 2.1 bio enrolment instead.
    const bool ctaphid = std::string(GetParam().model) == "fido21-fp";
    std::vector<std::string> settings = GetParam().settings;
    if (!ctaphid) settings.push_back("ctap21Bio=1");
    const std::string path = PlugWith("k", ctaphid ? "fido21-bio" : GetParam().model, settings);
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
    RunBioFingerprintScenario(h, Key("k"));
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

INSTANTIATE_TEST_SUITE_P(Hid, DevApiFp,
                         ::testing::Values(Kind{"fido21-fp", {}},
                                           Kind{"feature21", {"fingerprint=1"}}),
                         [](const auto& info) {
                             std::string n = info.param.model;
                             return n == "fido21-fp" ? std::string("ctaphid")
                                                     : std::string("feature");
                         });

}  // namespace
