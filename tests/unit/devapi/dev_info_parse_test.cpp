// Mapping the vendor information onto the device-information record, the
// final flag rules, and the searches in a getInfo reply.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device/managers/DevInfoCommon.h"
#include "device/managers/DevManagerBase.h"

namespace {

// The info is padded with zeros to ten bytes, so a short initializer names only the leading bytes
// and the rest read as clear. The block starts zeroed, so only what DevInfoMapVendorInfo writes
// differs from 0.
DevInfoBlock Mapped(std::vector<uint8_t> info) {
    info.resize(10, 0);
    DevInfoBlock b{};
    DevInfoMapVendorInfo(info.data(), &b);
    return b;
}

// Byte 0 works as an off-switch per interface: bit 0 is FIDO, bit 1 is OTP and bit 2 is CCID.
// m_u1EnabledIf is the complement of those three bits. For example, 0x05 gives 0x02, with FIDO
// off, OTP on and CCID off.
TEST(DevInfoMap, InterfaceBitsSwitchInterfacesOff) {
    struct Case {
        uint8_t byte0;
        uint8_t enabledIf, fido, otp, ccid;
    };
    // Byte 1 bit 2 set so that the OTP keyboard is not overridden.
    const Case cases[] = {{0x00, 0x07, 1, 1, 1}, {0x01, 0x06, 0, 1, 1}, {0x02, 0x05, 1, 0, 1},
                          {0x04, 0x03, 1, 1, 0}, {0x07, 0x00, 0, 0, 0}, {0x05, 0x02, 0, 1, 0}};
    for (const Case& c : cases) {
        DevInfoBlock b = Mapped({c.byte0, 0x04});
        EXPECT_EQ(b.m_u1EnabledIf, c.enabledIf) << int(c.byte0);
        EXPECT_EQ(b.m_u1FidoEnabled, c.fido) << int(c.byte0);
        EXPECT_EQ(b.m_u1OtpEnabled, c.otp) << int(c.byte0);
        EXPECT_EQ(b.m_u1CcidEnabled, c.ccid) << int(c.byte0);
    }
}

TEST(DevInfoMap, EachFlagBitLandsInItsField) {
    struct Case {
        int byte;
        uint8_t bit;
        std::function<uint8_t(const DevInfoBlock&)> field;
        uint8_t whenSet, whenClear;
        const char* name;
    };
    // Each case sets one bit at one byte index and names the field it must set. VendorFlagB is
    // inverted: it is 1 when its bit is clear. OtpEnabled is 0 in the all-clear case even though
    // byte 0 leaves OTP on, so OTP also needs byte 1 bit 0x04. CcidEnabled is 0x01 when clear and
    // 0x81 with byte 9 bit 0x10, so that bit adds 0x80. Byte 9 bits 0x40 and 0x80 both feed
    // m_u1VendorOptionD, as 0x01 and 0x80.
    const Case cases[] = {
        {1, 0x02, [](const DevInfoBlock& b) { return b.m_u1PinSet; }, 1, 0, "PinSet"},
        {1, 0x01, [](const DevInfoBlock& b) { return b.m_u1VendorFlagB; }, 0, 1, "VendorFlagB"},
        {1, 0x04, [](const DevInfoBlock& b) { return b.m_u1OtpEnabled; }, 1, 0, "OtpEnabled"},
        {1, 0x08, [](const DevInfoBlock& b) { return b.m_u1FpSensor; }, 1, 0, "FpSensor"},
        {1, 0x10, [](const DevInfoBlock& b) { return b.m_u1ProVariant; }, 1, 0, "ProVariant"},
        {1, 0x20, [](const DevInfoBlock& b) { return b.m_u1VendorFlagC; }, 1, 0, "VendorFlagC"},
        {1, 0x40, [](const DevInfoBlock& b) { return b.m_u1PinBlocked; }, 1, 0, "PinBlocked"},
        {1, 0x80, [](const DevInfoBlock& b) { return b.m_u1HotpConfigured; }, 1, 0, "Hotp"},
        {9, 0x01, [](const DevInfoBlock& b) { return b.m_u1VendorFlagA; }, 1, 0, "VendorFlagA"},
        {9, 0x02, [](const DevInfoBlock& b) { return b.m_u1Ctap21Bio; }, 1, 0, "Ctap21Bio"},
        {9, 0x04, [](const DevInfoBlock& b) { return b.m_u1FpEnrolled; }, 1, 0, "FpEnrolled"},
        {9, 0x08, [](const DevInfoBlock& b) { return b.m_u1NumericKeypad; }, 1, 0, "Keypad"},
        {9, 0x10, [](const DevInfoBlock& b) { return b.m_u1CcidEnabled; }, 0x81, 0x01,
         "CcidSwitch"},
        {9, 0x40, [](const DevInfoBlock& b) { return b.m_u1VendorOptionD; }, 0x01, 0, "OptionD6"},
        {9, 0x80, [](const DevInfoBlock& b) { return b.m_u1VendorOptionD; }, 0x80, 0, "OptionD7"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> set(10, 0), clear(10, 0);
        // Only the one bit under test is set, and the clear vector is all zeros. A field that
        // depends on more than one bit therefore shows up in its clear value.
        set[c.byte] = c.bit;
        EXPECT_EQ(c.field(Mapped(set)), c.whenSet) << c.name << " set";
        EXPECT_EQ(c.field(Mapped(clear)), c.whenClear) << c.name << " clear";
    }
    // Setting both option bits (0xC0) gives 0x01 | 0x80 = 0x81, so the two bits combine rather
    // than one overriding the other.
    EXPECT_EQ(Mapped({0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0}).m_u1VendorOptionD, 0x81);
}

TEST(DevInfoMap, AppearanceAndFirmware) {
    // Bytes 2 to 5 form the appearance big-endian: 86 02 00 10 becomes 0x86020010. Bytes 6 to 8
    // give the firmware, one byte per part: 3, 14, 159 becomes 0x03, 0x0E, 0x9F, that is 0x030E9F.
    DevInfoBlock b = Mapped({0, 0, 0x86, 0x02, 0x00, 0x10, 3, 14, 159, 0});
    EXPECT_EQ(b.m_u4Appearance, 0x86020010u);
    EXPECT_EQ(b.m_u4FwVersion, 0x030E9Fu);
}

TEST(DevInfoFinish, VendorFlagFollowsOtpThenTwoModelsLoseOtp) {
    // OTP off: the vendor flag goes.
    DevInfoBlock b = Mapped({0x02, 0x04, 0, 0, 0, 1, 0, 0, 0, 0x01});
    // Byte 0 bit 1 turns OTP off, and byte 9 bit 0x01 sets VendorFlagA. DevInfoFinish clears the
    // flag because OTP is off.
    DevInfoFinish(&b);
    EXPECT_EQ(b.m_u1VendorFlagA, 0);
    // These two models never offer OTP, but keep the vendor flag.
    for (uint32_t appearance : {0x86020000u, 0x86030000u}) {
        // The appearance's top two bytes go into info bytes 2 and 3. Finish then drops OTP for the
        // 0x8602 and 0x8603 prefixes but keeps VendorFlagA. The 0x8604 case below shows that other
        // prefixes keep OTP.
        DevInfoBlock m = Mapped({0x00, 0x04, static_cast<uint8_t>(appearance >> 24),
                                 static_cast<uint8_t>(appearance >> 16), 0, 0, 1, 0, 0, 0x01});
        DevInfoFinish(&m);
        EXPECT_EQ(m.m_u1OtpEnabled, 0);
        EXPECT_EQ(m.m_u1VendorFlagA, 1);
    }
    DevInfoBlock other = Mapped({0x00, 0x04, 0x86, 0x04, 0, 0, 1, 0, 0, 0x01});
    DevInfoFinish(&other);
    EXPECT_EQ(other.m_u1OtpEnabled, 1);
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(DevInfoSearch, AlwaysUvAbsentFalseTrue) {
    // These are CBOR maps. 0x68 heads an eight-byte text key, and 0xF4 and 0xF5 are false and
    // true. The results show the encoding: 0 when the key is absent or there is no reply, 0x80
    // when the key is found, with the low bit set only for true. A key with its value cut off
    // still counts as found, giving 0x80.
    std::vector<uint8_t> absent = Bytes("\xA2\x62rk\xF5\x62up\xF5");
    std::vector<uint8_t> no = Bytes(
        "\xA1\x68"
        "alwaysUv\xF4");
    std::vector<uint8_t> yes = Bytes(
        "\xA1\x68"
        "alwaysUv\xF5");
    std::vector<uint8_t> cut = Bytes(
        "\xA1\x68"
        "alwaysUv");
    EXPECT_EQ(DevInfoFindAlwaysUv(absent.data(), absent.size()), 0);
    EXPECT_EQ(DevInfoFindAlwaysUv(no.data(), no.size()), 0x80);
    EXPECT_EQ(DevInfoFindAlwaysUv(yes.data(), yes.size()), 0x81);
    EXPECT_EQ(DevInfoFindAlwaysUv(cut.data(), cut.size()), 0x80);
    EXPECT_EQ(DevInfoFindAlwaysUv(nullptr, 0), 0);
}

TEST(DevInfoSearch, ClientPinNeedsTrue) {
    // 0x69 heads the nine-byte text key. Only a following true counts. False, or a reply that ends
    // right after the key, gives false.
    std::vector<uint8_t> yes = Bytes(
        "\x69"
        "clientPin\xF5");
    std::vector<uint8_t> no = Bytes(
        "\x69"
        "clientPin\xF4");
    std::vector<uint8_t> cut = Bytes(
        "\x69"
        "clientPin");
    EXPECT_TRUE(DevInfoFindClientPinSet(yes.data(), yes.size()));
    EXPECT_FALSE(DevInfoFindClientPinSet(no.data(), no.size()));
    EXPECT_FALSE(DevInfoFindClientPinSet(cut.data(), cut.size()));
}

// A getInfo reply (status 0, then the map) with versions, an AAGUID and the
// members given, which are appended as they stand.
std::vector<uint8_t> GetInfoReply(const std::vector<uint8_t>& aaguid,
                                  const std::vector<uint8_t>& members, uint8_t extraPairs) {
    // Byte 0 is the status, and then a CBOR map header. 0xA0 plus the pair count gives the header,
    // so 0xA2 covers the two fixed pairs and extraPairs counts the members appended. The fixed
    // pairs are key 1, an array of one eight-byte text, and key 3, a 16-byte byte string (0x50).
    // The aaguid given must therefore be 16 bytes for the map to stay well formed.
    std::vector<uint8_t> r = {0x00, static_cast<uint8_t>(0xA2 + extraPairs)};
    const std::vector<uint8_t> versions = Bytes(
        "\x01\x81\x68"
        "FIDO_2_1");
    r.insert(r.end(), versions.begin(), versions.end());
    r.push_back(0x03);
    r.push_back(0x50);
    r.insert(r.end(), aaguid.begin(), aaguid.end());
    r.insert(r.end(), members.begin(), members.end());
    return r;
}

TEST(DevInfoGetInfo, MinPinLengthIsKey13OfTheMap) {
    // An AAGUID that holds 0D 04: no minimum PIN length of 4 is read from it.
    const std::vector<uint8_t> aaguid = {0x5B, 0x0D, 0x04, 0x65, 0x79, 0x73, 0x69, 0x6D,
                                         0x00, 0x01, 0x0D, 0x06, 0x00, 0x00, 0x00, 0x11};
    struct Case {
        std::vector<uint8_t> reply;
        uint32_t expect;
        const char* what;
    };
    const Case cases[] = {
        {GetInfoReply(aaguid, {0x0D, 0x08}, 1), 8, "key 13 after an AAGUID holding 0D"},
        {GetInfoReply(aaguid, {}, 0), 0, "no key 13"},
        {GetInfoReply(aaguid, {0x05, 0x19, 0x0D, 0x00, 0x0D, 0x06}, 2), 6, "0D in maxMsgSize"},
        {GetInfoReply(aaguid, {0x61, 'x', 0x0D, 0x0D, 0x07}, 2), 7, "after a text key"},
        {GetInfoReply(aaguid, {0x0D, 0x18, 0x20}, 1), 32, "a length from 24 on"},
        {GetInfoReply(aaguid, {0x0D, 0x18, 0x3F}, 1), 63, "the longest PIN"},
        // A key asking for more than the longest PIN is asked for that.
        {GetInfoReply(aaguid, {0x0D, 0x18, 0x40}, 1), 63, "64"},
        {GetInfoReply(aaguid, {0x0D, 0x18, 0x46}, 1), 63, "70"},
        {GetInfoReply(aaguid, {0x0D, 0x18, 0xFF}, 1), 63, "255"},
        {GetInfoReply(aaguid, {0x0D, 0x1B, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04}, 1), 63,
         "beyond 32 bits"},
        {GetInfoReply(aaguid, {0x0D, 0x61, 0x38}, 1), 0, "not an integer"},
        {GetInfoReply(aaguid, {0x0D}, 1), 0, "the value cut off"},
        {GetInfoReply(aaguid, {0x0D, 0x08}, 2), 0, "a map shorter than its count"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DevInfoReadMinPinLen(c.reply.data(), c.reply.size()), c.expect) << c.what;
    // A refusal carries no map.
    std::vector<uint8_t> refused = GetInfoReply(aaguid, {0x0D, 0x08}, 1);
    // A nonzero status byte makes the reader return 0 without looking at the map that follows.
    refused[0] = 0x01;
    EXPECT_EQ(DevInfoReadMinPinLen(refused.data(), refused.size()), 0u);
    EXPECT_EQ(DevInfoReadMinPinLen(nullptr, 0), 0u);
}

TEST(DevInfoSerial, LengthByteIsCheckedAgainstTheReply) {
    DevInfoBlock b{};
    // Byte 1 is the serial length, and the serial bytes follow from byte 2. The length must fit
    // within the reply: 5 with only 4 bytes present is refused.
    const uint8_t good[] = {0xD1, 4, 'A', 'B', 'C', 'D'};
    EXPECT_EQ(DevInfoTakeSerial(good, sizeof(good), &b), 0u);
    EXPECT_EQ(b.m_u4DevSnLen, 4u);
    EXPECT_EQ(std::string(b.m_szDevSn, 4), "ABCD");

    DevInfoBlock c{};
    const uint8_t longer[] = {0xD1, 5, 'A', 'B', 'C', 'D'};  // says 5, holds 4
    EXPECT_EQ(DevInfoTakeSerial(longer, sizeof(longer), &c), DEV_ERR_BAD_REPLY);
    // A refused reply leaves the block as it was, so the length stays 0.
    EXPECT_EQ(c.m_u4DevSnLen, 0u);
    // A one-byte reply cannot even hold the length byte, so it is refused as well.
    EXPECT_EQ(DevInfoTakeSerial(longer, 1, &c), DEV_ERR_BAD_REPLY);

    // A serial longer than the field is refused, not cut.
    std::vector<uint8_t> big = {0xD1, 33};
    // The resize gives the 2 header bytes plus 33 serial bytes, so the reply itself is long
    // enough. The refusal comes only from the field holding 32 at most.
    big.resize(35, 'S');
    EXPECT_EQ(DevInfoTakeSerial(big.data(), big.size(), &c), DEV_ERR_BAD_REPLY);
    // With the length lowered to 32 the same reply passes. One trailing byte beyond the serial
    // does not cause a refusal.
    big[1] = 32;
    EXPECT_EQ(DevInfoTakeSerial(big.data(), big.size(), &c), 0u);
    EXPECT_EQ(c.m_u4DevSnLen, 32u);
}

// Lists one fingerprint, or fails with the given result.
class OneFingerprint : public DevManagerBase {
  public:
    explicit OneFingerprint(uint32_t result) : m_result(result) {}
    uint32_t FidoFpEnum(DevRecord*, FpList* out, const uint8_t* token, uint32_t tokenLen) override {
        ++calls;
        // This records whether the caller passed any token at all, by pointer or by length.
        tokenSeen = token != nullptr || tokenLen != 0;
        // A failing result returns before the list is written, so the caller's list keeps its
        // prior contents.
        if (m_result != 0) return m_result;
        out->count = 1;
        out->entries[0].templateId = 3;
        std::strcpy(out->entries[0].name, "thumb");
        return 0;
    }
    int calls = 0;
    bool tokenSeen = false;

  private:
    uint32_t m_result;
};

std::function<uint32_t(FpList*)> Lister(OneFingerprint& m, DevRecord& rec) {
    // The lambda captures the manager and record by reference, so both must outlive every call.
    // The tests keep them as locals for that reason. It always lists without a token.
    return [&](FpList* list) { return m.FidoFpEnum(&rec, list, nullptr, 0); };
}

TEST(DevInfoFingerprints, KeysWithVendorFingerprintsListThemWithoutAToken) {
    DevRecord rec;
    // Sensor, vendor fingerprint commands, enrolled bit clear.
    DevInfoBlock b = Mapped({0, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0x00});
    // The listing runs once, with no token, and its one entry lands in b.FpList. m_u1FpEnrolled
    // becomes 1 from the listing, even though byte 9 bit 0x04 was clear in the info.
    OneFingerprint ok(0);
    EXPECT_EQ(DevInfoFingerprints(&b, Lister(ok, rec)), 0u);
    EXPECT_EQ(ok.calls, 1);
    EXPECT_FALSE(ok.tokenSeen);
    EXPECT_EQ(b.FpList.count, 1);
    EXPECT_EQ(b.m_u1FpEnrolled, 1);

    // The listing's failure is the operation's result.
    DevInfoBlock f = Mapped({0, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0x00});
    OneFingerprint failing(0xE0616A83);
    // The arbitrary failure code comes back unchanged, and the enrolled flag stays 0 because no
    // list arrived.
    EXPECT_EQ(DevInfoFingerprints(&f, Lister(failing, rec)), 0xE0616A83u);
    EXPECT_EQ(f.m_u1FpEnrolled, 0);

    // CTAP 2.1 biometrics, or no sensor: no listing.
    for (const std::vector<uint8_t>& info :
         {std::vector<uint8_t>{0, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0x02},
          std::vector<uint8_t>{0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0x00}}) {
        DevInfoBlock n = Mapped(info);
        OneFingerprint unused(0);
        EXPECT_EQ(DevInfoFingerprints(&n, Lister(unused, rec)), 0u);
        EXPECT_EQ(unused.calls, 0);
        EXPECT_EQ(n.FpList.count, 0);
    }
}

TEST(DevInfoBlockLayout, PathCopyKeepsTheLength) {
    DevRecord rec;
    std::strcpy(rec.path, "Brovantix FIDO2 Security Key(0015) 00 00");
    DevInfoBlock b{};
    DevInfoCopyPath(rec, &b);
    // The copied length must equal strlen of the record's path, and the copied bytes must match it
    // exactly up to that length.
    EXPECT_EQ(b.m_u4DevPathLen, std::strlen(rec.path));
    EXPECT_EQ(std::string(b.m_szDevPath, b.m_u4DevPathLen), rec.path);
}

}  // namespace
