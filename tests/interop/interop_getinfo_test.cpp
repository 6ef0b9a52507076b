// python-fido2 and libfido2 read the simulated key's getInfo over its HID
// socket: the key is checked by host stacks that are not ours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "InteropRun.h"
#include "Simulator.h"

namespace {

// Each instance gets a fresh temporary directory with its own simulator and a key named "k" of the
// parameter's model, and exposes that key's socket path. The two tests run external readers
// against that socket and compare the fields they print with the model's values.
class InteropTest : public ::testing::TestWithParam<const char*> {
  protected:
    // mkdtemp replaces the XXXXXX in tmpl with a unique name, so parallel instances never share a
    // socket directory. The ASSERTs end the test before it runs if the directory, the model name
    // or the plug fails.
    void SetUp() override {
        char tmpl[] = "/tmp/tw-interop-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        sim = std::make_unique<keysim::Simulator>(dir);
        ASSERT_TRUE(keysim::ModelByName(GetParam(), &model));
        std::string error;
        ASSERT_TRUE(sim->Plug("k", model, &error)) << error;
        socket = dir + "/" + keysim::Simulator::SocketName("k", model);
    }
    // The simulator is destroyed before rmdir, which removes only an empty directory.
    void TearDown() override {
        sim.reset();
        rmdir(dir.c_str());
    }

    // FIDO 2.1 models add "FIDO_2_1" to the two versions every model reports.
    std::string Versions() const {
        return model.fido21 ? "FIDO_2_0,FIDO_2_1_PRE,FIDO_2_1" : "FIDO_2_0,FIDO_2_1_PRE";
    }

    std::string dir;
    std::string socket;
    keysim::KeyModel model;
    std::unique_ptr<keysim::Simulator> sim;
};

TEST_P(InteropTest, PythonFido2ReadsGetInfoThroughCborAndTheApdu) {
    int status = 0;
    // The adjacent literals join at compile time before socket is appended. Stderr is merged into
    // the reader's output, and the exit status lands in status.
    auto f = RunReader("/usr/bin/python3 " TW_PYFIDO2_GETINFO " " + socket + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(f["versions"], Versions());
    EXPECT_EQ(f["aaguid"], Hex(std::vector<uint8_t>(model.aaguid.begin(), model.aaguid.end())));
    EXPECT_EQ(f["max_msg_size"], "1200");
    EXPECT_EQ(f["pin_uv_protocols"], model.fido21 ? "2,1" : "1");
    // CTAPHID capability bits WINK 0x01, CBOR 0x04 and NMSG 0x08 add up to 13. The NMSG bit says
    // the key has no U2F MSG.
    EXPECT_EQ(f["capabilities"], "13");  // WINK, CBOR, no U2F MSG
    // The pass-through APDU carries the same answer.
    for (const char* key : {"versions", "aaguid", "options", "max_msg_size", "pin_uv_protocols"})
        EXPECT_EQ(f[std::string("apdu_") + key], f[key]) << key;
    if (model.fido21) {
        EXPECT_EQ(f["min_pin_length"], std::to_string(model.minPinLength));
        EXPECT_EQ(f["firmware_version"], std::to_string(model.firmware));
        // A fingerprint model without ctap21Bio still reports uv:0 but no bioEnroll or
        // userVerificationMgmtPreview.
        const bool bio = model.fingerprint && model.info.ctap21Bio;
        // python-fido2's options come out in ASCII order, so credMgmt precedes
        // credentialMgmtPreview, and each conditional entry is spliced into its sorted place.
        EXPECT_EQ(f["options"], std::string("authnrCfg:1,") + (bio ? "bioEnroll:0," : "") +
                                    "clientPin:0,credMgmt:1,credentialMgmtPreview:1,"
                                    "makeCredUvNotRqd:1,pinUvAuthToken:1,plat:0,rk:1,"
                                    "setMinPINLength:1,up:1" +
                                    (bio ? ",userVerificationMgmtPreview:0" : "") +
                                    (model.fingerprint ? ",uv:0" : ""));
    } else {
        EXPECT_EQ(f["options"], "clientPin:0,credentialMgmtPreview:1,plat:0,rk:1,up:1");
    }
}

TEST_P(InteropTest, Libfido2ReadsGetInfo) {
    int status = 0;
    auto f = RunReader(std::string(TW_LIBFIDO2_GETINFO) + " " + socket + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(f["is_fido2"], "1");
    EXPECT_EQ(f["versions"], Versions());
    EXPECT_EQ(f["aaguid"], Hex(std::vector<uint8_t>(model.aaguid.begin(), model.aaguid.end())));
    EXPECT_EQ(f["max_msg_size"], "1200");
    EXPECT_EQ(f["pin_uv_protocols"], model.fido21 ? "2,1" : "1");
    // libfido2 reports 0 for fields a FIDO 2.0 key does not send.
    EXPECT_EQ(f["min_pin_length"], model.fido21 ? std::to_string(model.minPinLength) : "0");
    EXPECT_EQ(f["firmware_version"], model.fido21 ? std::to_string(model.firmware) : "0");
    // Options in the key's canonical order.
    std::string options = model.fingerprint ? "rk:1,up:1,uv:0,plat:0," : "rk:1,up:1,plat:0,";
    if (model.fido21) options += "credMgmt:1,authnrCfg:1,";
    const bool bio = model.fingerprint && model.info.ctap21Bio;
    if (bio) options += "bioEnroll:0,";
    options += model.fido21 ? "clientPin:0,pinUvAuthToken:1,setMinPINLength:1,makeCredUvNotRqd:1,"
                            : "clientPin:0,";
    options += "credentialMgmtPreview:1";
    if (bio) options += ",userVerificationMgmtPreview:0";
    EXPECT_EQ(f["options"], options);
    // Nothing in the framing went astray.
    EXPECT_EQ(sim->Key("k")->Stats().interleaved, 0u);
}

INSTANTIATE_TEST_SUITE_P(Models, InteropTest,
                         ::testing::Values("fido20", "fido21", "fido21-bio", "fido21-fp"));

}  // namespace
