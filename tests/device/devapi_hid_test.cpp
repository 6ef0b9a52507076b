// The device API against simulated keys through the real HID transports:
// a CTAPHID key (FidoDevManager) and a feature-report key (GmDevManager).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Control.h"
#include "DevApiSim.h"
#include "device/DevApi.h"

namespace {

// One transport under test: the simulator's model name, the connection type FidoGetDevInfo should
// report for it, and whether it goes through the CTAPHID manager, which several expectations
// depend on.
struct Kind {
    const char* model;
    uint8_t connType;
    bool ctaphid;
};

// Lets gtest print a parameter by its model name.
void PrintTo(const Kind& k, std::ostream* os) {
    *os << k.model;
}

class DevApiHid : public DevApiSimTest, public ::testing::WithParamInterface<Kind> {};

// Simulator settings, one "name=value" each; the first test checks each one against a field of the
// information block.
const std::vector<std::string> kRichKey = {
    "serial=TW-0123456789",
    "appearance=0x86010004",
    "firmware=2.7.19",
    "pinSet=1",
    "minPin=6",
    "complexPin=1",
    "disabledIf=4",
    "hotpConfigured=1",
    "numericKeypad=1",
    "proVariant=1",
    "alwaysUv=1",
};

TEST_P(DevApiHid, ConnectReadsTheDeviceInformationFieldByField) {
    const Kind kind = GetParam();
    const std::string path = PlugWith("k", kind.model, kRichKey);
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
    ASSERT_NE(h, 0u);

    DevInfoBlock info{};
    ASSERT_EQ(FidoGetDevInfo(h, &info), 0u);
    EXPECT_EQ(info.m_u1ConnType, kind.connType);
    EXPECT_EQ(std::string(info.m_szDevPath, info.m_u4DevPathLen), path);
    EXPECT_EQ(info.m_u2Vid, Key("k").model().vid);
    EXPECT_EQ(info.m_u2Pid, Key("k").model().pid);
    EXPECT_EQ(std::string(info.m_szDevSn, info.m_u4DevSnLen), "TW-0123456789");
    // Each firmware part takes one byte: 2, 7 and 19 (0x13) give 0x020713.
    EXPECT_EQ(info.m_u4FwVersion, 0x020713u);  // 2.7.19
    EXPECT_EQ(info.m_u4Appearance, 0x86010004u);
    // CCID switched off, but the key offers the switch.
    EXPECT_EQ(info.m_u1EnabledIf, DEV_IF_FIDO | DEV_IF_OTP);
    EXPECT_EQ(info.m_u1FidoEnabled, 1);
    EXPECT_EQ(info.m_u1OtpEnabled, 1);
    EXPECT_EQ(info.m_u1CcidEnabled, 0x80);
    EXPECT_EQ(info.m_u1FpSensor, 0);
    EXPECT_EQ(info.m_u1Ctap21Bio, 0);
    EXPECT_EQ(info.m_u1FpEnrolled, 0);
    EXPECT_EQ(info.m_u1NumericKeypad, 1);
    EXPECT_EQ(info.m_u1ProVariant, 1);
    EXPECT_EQ(info.m_u1HotpConfigured, 1);
    EXPECT_EQ(info.m_u1PinSet, 1);
    EXPECT_EQ(info.m_u1PinBlocked, 0);
    EXPECT_EQ(info.m_u1VendorFlagA, 1);
    EXPECT_EQ(info.m_u1VendorFlagB, 0);
    EXPECT_EQ(info.m_u4Fido21, 1u);
    // Only the CTAPHID manager reads getInfo's options.
    EXPECT_EQ(info.m_u1AlwaysUv, kind.ctaphid ? 0x81 : 0);

    // 99 is a marker: on the feature-report key the call refuses and must leave it untouched.
    uint32_t minLen = 99;
    uint8_t complex = 0;
    if (kind.ctaphid) {
        EXPECT_EQ(FidoGetMinPinLen(h, &minLen), 0u);
        EXPECT_EQ(minLen, 6u);
    } else {
        EXPECT_EQ(FidoGetMinPinLen(h, &minLen), DEV_ERR_NOT_SUPPORTED);
        EXPECT_EQ(minLen, 99u);
    }
    // Both managers answer the complex-PIN status, which follows complexPin=1.
    EXPECT_EQ(KaFidoGetComplexPinStatus(h, &complex), 0u);
    EXPECT_EQ(complex, 1);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST_P(DevApiHid, PresenceFollowsThePlugAndDisconnectAnswersZeroThenOne) {
    const std::string path = PlugWith("k", GetParam().model);
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
    uint32_t present = 0;
    EXPECT_EQ(FidoHIDCheckState(h, &present), 0u);
    EXPECT_EQ(present, 1u);
    ASSERT_TRUE(sim->Unplug("k"));
    // Presence is polled because the unplug shows up on the handle only after a while; once the
    // key is gone, its information can no longer be read.
    EXPECT_TRUE(WaitFor([&] { return FidoHIDCheckState(h, &present) == 0 && present == 0; }));
    DevInfoBlock info{};
    EXPECT_NE(FidoGetDevInfo(h, &info), 0u);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
    // The first disconnect frees the handle, so the second finds it unknown.
    EXPECT_EQ(FidoHIDDisConnect(h), DEV_ERR_UNKNOWN_HANDLE);
    // CheckState on the freed handle still answers 0, and present is set to 5 first to show it is
    // written back as 0.
    present = 5;
    EXPECT_EQ(FidoHIDCheckState(h, &present), 0u);
    EXPECT_EQ(present, 0u);
}

TEST_P(DevApiHid, DefaultsOfAPlainKey) {
    // With no serial set, the simulator's default serial appears. The expectations read
    // disabledIf=2 with ccidSwitch=0 as OTP off and CCID on.
    const std::string path = PlugWith("k", GetParam().model, {"disabledIf=2", "ccidSwitch=0"});
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
    DevInfoBlock info{};
    ASSERT_EQ(FidoGetDevInfo(h, &info), 0u);
    EXPECT_EQ(std::string(info.m_szDevSn, info.m_u4DevSnLen), "SIM0000000001");
    EXPECT_EQ(info.m_u1EnabledIf, DEV_IF_FIDO | DEV_IF_CCID);
    EXPECT_EQ(info.m_u1OtpEnabled, 0);
    EXPECT_EQ(info.m_u1CcidEnabled, 1);
    // With OTP off the vendor flag is dropped.
    EXPECT_EQ(info.m_u1VendorFlagA, 0);
    EXPECT_EQ(info.m_u1PinSet, 0);
    EXPECT_EQ(info.m_u1AlwaysUv, 0);
    uint8_t complex = 7;
    EXPECT_EQ(KaFidoGetComplexPinStatus(h, &complex), 0u);
    EXPECT_EQ(complex, 0);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

// Lengths in a key's reply are checked against what arrived: a serial
// longer than the record's field is refused rather than cut, and a length
// byte that claims more than was sent is not believed.
TEST_P(DevApiHid, SerialLengthsAreChecked) {
    const Kind kind = GetParam();
    // The two managers refuse a serial longer than the field with different codes.
    const uint32_t refused = kind.ctaphid ? DEV_ERR_REPLY_MISMATCH : DEV_ERR_BAD_REPLY;
    const std::string longSerial(40, 'L');
    const std::string path = PlugWith("long", kind.model, {"serial=" + longSerial});
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
    DevInfoBlock info{};
    EXPECT_EQ(FidoGetDevInfo(h, &info), refused);
    // On refusal the serial field is left empty rather than holding a cut copy.
    EXPECT_EQ(info.m_u4DevSnLen, 0u);
    EXPECT_EQ(info.m_szDevSn[0], 0);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);

    // A CTAPHID key's serial is measured by its frame, the others' by the
    // length byte.
    const std::string liar = PlugWith("liar", kind.model, {"serial=LIAR", "serialLengthLie=1"});
    ASSERT_EQ(FidoHIDConnect(liar.c_str(), &h), 0u);
    DevInfoBlock info2{};
    if (kind.ctaphid) {
        EXPECT_EQ(FidoGetDevInfo(h, &info2), 0u);
        EXPECT_EQ(std::string(info2.m_szDevSn, info2.m_u4DevSnLen), "LIAR");
    } else {
        // Here the length byte claims more than arrived, so the reply is refused and no serial is
        // stored.
        EXPECT_EQ(FidoGetDevInfo(h, &info2), DEV_ERR_BAD_REPLY);
        EXPECT_EQ(info2.m_u4DevSnLen, 0u);
    }
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, DevApiHid,
                         ::testing::Values(Kind{"fido21", 2, true}, Kind{"feature21", 1, false}),
                         [](const ::testing::TestParamInfo<Kind>& i) {
                             // Test names end in Ctaphid or FeatureReports rather than an index.
                             return std::string(i.param.ctaphid ? "Ctaphid" : "FeatureReports");
                         });

using DevApiCtaphid = DevApiSimTest;

// With oddVendorInfo, the serial, path length, vendor id, FIDO 2.1 flag and connection type still
// come through, while appearance, firmware and the interface fields stay zero.
TEST_F(DevApiCtaphid, AnOddInformationReplyLeavesTheVendorFieldsZero) {
    const std::string path = PlugWith("k", "fido21", {"oddVendorInfo=1", "serial=ODD1"});
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
    DevInfoBlock info{};
    ASSERT_EQ(FidoGetDevInfo(h, &info), 0u);
    EXPECT_EQ(std::string(info.m_szDevSn, info.m_u4DevSnLen), "ODD1");
    EXPECT_EQ(info.m_u4DevPathLen, path.size());
    // The same vendor id as "vid_3a5b" in the hand-built path of
    // ConnectToAMissingKeyFailsAndRegistersNothing.
    EXPECT_EQ(info.m_u2Vid, 0x3A5B);
    EXPECT_EQ(info.m_u4Fido21, 1u);
    EXPECT_EQ(info.m_u1ConnType, 2);
    EXPECT_EQ(info.m_u4Appearance, 0u);
    EXPECT_EQ(info.m_u4FwVersion, 0u);
    EXPECT_EQ(info.m_u1EnabledIf, 0);
    EXPECT_EQ(info.m_u1FidoEnabled, 0);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST_F(DevApiCtaphid, TheSerialComesFromTheOlderVendorCommandWhenTheFirstRefuses) {
    const std::string path = PlugWith("k", "fido21", {"serialOnAltCommand=1", "serial=ALT-77"});
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
    DevInfoBlock info{};
    ASSERT_EQ(FidoGetDevInfo(h, &info), 0u);
    EXPECT_EQ(std::string(info.m_szDevSn, info.m_u4DevSnLen), "ALT-77");
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST_F(DevApiCtaphid, AlwaysUvAbsentFalseTrue) {
    const std::pair<const char*, uint8_t> cases[] = {
        {"alwaysUv=absent", 0}, {"alwaysUv=0", 0x80}, {"alwaysUv=1", 0x81}};
    int n = 0;
    for (const auto& c : cases) {
        // A fresh name per case, so each case plugs its own key k0, k1 or k2.
        const std::string name = "k" + std::to_string(n++);
        const std::string path = PlugWith(name, "fido21", {c.first});
        uint32_t h = 0;
        ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
        DevInfoBlock info{};
        ASSERT_EQ(FidoGetDevInfo(h, &info), 0u);
        EXPECT_EQ(info.m_u1AlwaysUv, c.second) << c.first;
        EXPECT_EQ(FidoHIDDisConnect(h), 0u);
    }
}

TEST_F(DevApiCtaphid, ACtap20KeyHasNoMinimumPinLengthAndIsNotFido21) {
    const std::string path = PlugWith("k", "fido20");
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
    DevInfoBlock info{};
    ASSERT_EQ(FidoGetDevInfo(h, &info), 0u);
    // A CTAP 2.0 key reports 2 here where fido21 keys report 1, and FidoGetMinPinLen succeeds with
    // 0 instead of refusing.
    EXPECT_EQ(info.m_u4Fido21, 2u);
    uint32_t minLen = 99;
    EXPECT_EQ(FidoGetMinPinLen(h, &minLen), 0u);
    EXPECT_EQ(minLen, 0u);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST_F(DevApiCtaphid, AFingerprintKeyWithCtap21BiometricsNeedsNoList) {
    const std::string path = PlugWith("k", "fido21-bio", {"fpEnrolled=1"});
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
    DevInfoBlock info{};
    ASSERT_EQ(FidoGetDevInfo(h, &info), 0u);
    EXPECT_EQ(info.m_u1FpSensor, 1);
    EXPECT_EQ(info.m_u1Ctap21Bio, 1);
    EXPECT_EQ(info.m_u1FpEnrolled, 1);
    // With CTAP 2.1 bio enrolment the key reports an enrolled sensor while FpList stays empty.
    EXPECT_EQ(info.FpList.count, 0);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST_F(DevApiCtaphid, TwoConnectsGiveTwoHandles) {
    const std::string path = PlugWith("k", "fido21");
    uint32_t a = 0, b = 0;
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &a), 0u);
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &b), 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(FidoHIDDisConnect(a), 0u);
    DevInfoBlock info{};
    // Disconnecting one handle leaves the other connection to the same key usable.
    EXPECT_EQ(FidoGetDevInfo(b, &info), 0u);
    EXPECT_EQ(FidoHIDDisConnect(b), 0u);
}

TEST_F(DevApiCtaphid, ConnectToAMissingKeyFailsAndRegistersNothing) {
    uint32_t h = 12345;
    // A well-formed path whose socket was never made in dir.
    const std::string path = "hid#vid_3a5b&pid_0010&mi_00#sim:" + dir + "/missing.sock";
    EXPECT_NE(FidoHIDConnect(path.c_str(), &h), 0u);
    // h keeps 12345, which shows that a failed connect writes no handle.
    EXPECT_EQ(h, 12345u);
}

TEST_F(DevApiCtaphid, ADeniedInterfaceIsListedButRefusesToOpenUntilAllowed) {
    const std::string path = PlugWith("k", "fido21", {"pid=0xF801", "iface=1"});
    // The pid and iface settings show up in the path in lower-case hex, as "pid_f801&mi_01".
    EXPECT_NE(path.find("pid_f801&mi_01"), std::string::npos) << path;
    ASSERT_EQ(keysim::RunControlCommand(*sim, "deny k"), "ok");
    char list[8320];
    uint32_t len = sizeof(list);
    DevFilterTable maker{};  // every product id of the maker
    // The high 16 bits of the value hold the vendor id and the mask keeps only those bits, so any
    // product id of that vendor matches.
    maker.pairs[0] = {static_cast<uint32_t>(DEV_MAKER_VID) << 16, 0xFFFF0000};
    ASSERT_EQ(EnumDevices(maker, list, &len), 0u);
    // A denied key is still enumerated, and its path is the whole list.
    EXPECT_EQ(std::string(list), path);  // still attached

    uint32_t h = 0;
    // While the key is denied, connect returns 5 and leaves h at 0; after "deny k off" the same
    // path connects.
    EXPECT_EQ(FidoHIDConnect(path.c_str(), &h), 5u);  // access denied
    EXPECT_EQ(h, 0u);
    ASSERT_EQ(keysim::RunControlCommand(*sim, "deny k off"), "ok");
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

}  // namespace
