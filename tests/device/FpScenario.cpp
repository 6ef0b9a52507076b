#include "FpScenario.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "UserWait.h"
#include "device/DevApi.h"
#include "runtime/KaCommon.h"

namespace {

using namespace std::chrono_literals;

// Puts a finger on the sensor as soon as a command waits for one.
bool Touch(keysim::SimKey& key, keysim::UserAction action) {
    for (int i = 0; i < 800; ++i) {
        if (key.Act(action)) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// An enrolment from four good fingers, with every state the caller could
// see on the way.
uint32_t Enrol(uint32_t h, keysim::SimKey& key, int8_t index, const char* name,
               const uint8_t* token, uint32_t tokenLen, std::set<uint8_t>* seen) {
    auto done = std::async(std::launch::async,
                           [&] { return FidoFpEnroll(h, index, name, token, tokenLen); });
    int fingers = 0;
    while (done.wait_for(5ms) != std::future_status::ready) {
        uint8_t state = 0;
        if (FidoFpGetEnrollState(h, &state) == 0) seen->insert(state);
        if (fingers < 4 && key.Act(keysim::UserAction::FingerGood)) ++fingers;
    }
    return done.get();
}

uint32_t Verify(uint32_t h, keysim::SimKey& key, keysim::UserAction finger, uint32_t* retries) {
    auto done =
        std::async(std::launch::async, [&] { return FidoFpVerify(h, nullptr, nullptr, retries); });
    Touch(key, finger);
    return done.get();
}

}  // namespace

void RunVendorFingerprintScenario(uint32_t h, keysim::SimKey& key, bool hid) {
    ASSERT_EQ(KaCommonInit(), 0u);
    // A key of this kind reads its device information, fingerprints included.
    DevInfoBlock info{};
    ASSERT_EQ(FidoGetDevInfo(h, &info), 0u);
    EXPECT_EQ(info.m_u1FpSensor, 1);
    EXPECT_EQ(info.m_u1Ctap21Bio, 0);
    EXPECT_EQ(info.m_u1FpEnrolled, 1);
    ASSERT_EQ(info.FpList.count, 1);
    const uint8_t firstId = info.FpList.entries[0].templateId;
    char unnamed[16];
    std::snprintf(unnamed, sizeof(unnamed), "Fingerprint%02u", firstId);
    EXPECT_STREQ(info.FpList.entries[0].name, unnamed);

    // A PIN is set and no finger was verified: enrolment needs the token
    // of the key's last PIN check (put into the key as such a check would).
    uint8_t token[32];
    for (uint8_t i = 0; i < sizeof(token); ++i) token[i] = static_cast<uint8_t>(0x5A ^ i * 29);
    const uint32_t tokenLen = sizeof(token);
    key.WithState([&](keysim::KeyState& s) { s.pinUvToken.assign(token, token + tokenLen); });
    std::set<uint8_t> seen;
    EXPECT_NE(Enrol(h, key, 5, "thumb", nullptr, 0, &seen), 0u);  // refused without it
    seen.clear();
    ASSERT_EQ(Enrol(h, key, 5, "thumb", token, tokenLen, &seen), 0u);
    // Waiting for a finger, sample taken, lift the finger.
    if (hid) {
        std::string states;
        for (uint8_t st : seen) states += std::to_string(st) + " ";
        EXPECT_TRUE(seen.count(0xE0) && seen.count(0x80) && seen.count(0x04)) << states;
        // A new enrolment starts from state 0, not from what this one left.
        uint8_t last = 0;
        ASSERT_EQ(FidoFpGetEnrollState(h, &last), 0u);
        EXPECT_NE(last, 0);
        EXPECT_NE(FidoFpEnroll(h, 7, "refused", nullptr, 0), 0u);
        ASSERT_EQ(FidoFpGetEnrollState(h, &last), 0u);
        EXPECT_EQ(last, 0);
    }

    FpList list{};
    ASSERT_EQ(FidoFpEnum(h, &list, nullptr, 0), 0u);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.entries[1].templateId, 5);
    EXPECT_STREQ(list.entries[1].name, "thumb");

    // Rename within the key's 16 bytes.
    EXPECT_EQ(FidoFpRename(h, 5, "seventeen-bytes!!", nullptr, 0), DEV_ERR_BAD_PARAM);
    ASSERT_EQ(FidoFpRename(h, 5, "right thumb", nullptr, 0), 0u);
    EXPECT_NE(key.DumpJson().find("\"right thumb\""), std::string::npos);

    // A cancel reaches the key while the enrolment waits for a finger.
    if (hid) {
        auto cancelled = std::async(std::launch::async,
                                    [&] { return FidoFpEnroll(h, 6, "x", token, tokenLen); });
        uint8_t state = 0;
        for (int i = 0; i < 800 && state != 0xE0; ++i) {
            std::this_thread::sleep_for(5ms);
            FidoFpGetEnrollState(h, &state);
        }
        EXPECT_EQ(FidoCancel(h, 2), 0u);
        EXPECT_EQ(cancelled.get(), DEV_ERR_CARD_SW | 0x6FF8);
    }

    // Delete with the token; the unnamed one goes.
    ASSERT_EQ(FidoFpDelete(h, firstId, token, tokenLen), 0u);
    ASSERT_EQ(FidoFpEnum(h, &list, nullptr, 0), 0u);
    ASSERT_EQ(list.count, 1);
    EXPECT_STREQ(list.entries[0].name, "right thumb");

    // Verification: a known finger, then unknown ones down to the lock-out.
    uint32_t retries = 99;
    EXPECT_EQ(Verify(h, key, keysim::UserAction::FingerGood, &retries), 0u);
    EXPECT_EQ(retries, 5u);
    for (int left = 4; left >= 0; --left) {
        EXPECT_EQ(Verify(h, key, keysim::UserAction::FingerBad, &retries), DEV_ERR_FP_MISMATCH);
        EXPECT_EQ(retries, static_cast<uint32_t>(left));
    }
    EXPECT_EQ(Verify(h, key, keysim::UserAction::FingerBad, &retries), DEV_ERR_CARD_SW | 0x6983);
    uint32_t infoWord = 0, left = 99, flag = 9;
    ASSERT_EQ(FidoFpGetInfo(h, &infoWord, &left, &flag), 0u);
    EXPECT_EQ(left, 0u);
    std::memset(token, 0, sizeof(token));
    KaCommonFinal();
}
