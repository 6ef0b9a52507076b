#include "FpScenario.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "FeatureEngine.h"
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
// see on the way. Each next finger waits until the key said what comes
// before it, so that no state passes unseen however the threads are
// scheduled: counted (CTAP 2.1), the count of the last sample; otherwise
// that the sensor waits for a finger (where the state can be read).
uint32_t Enrol(uint32_t h, keysim::SimKey& key, int8_t index, const char* name,
               const uint8_t* token, uint32_t tokenLen, std::set<uint8_t>* seen,
               bool counted = false) {
    constexpr uint8_t kWaitingForFinger = 0xE0;
    auto done = std::async(std::launch::async,
                           [&] { return FidoFpEnroll(h, index, name, token, tokenLen); });
    int fingers = 0;
    while (done.wait_for(5ms) != std::future_status::ready) {
        uint8_t state = 0;
        const bool read = FidoFpGetEnrollState(h, &state) == 0;
        if (read) seen->insert(state);
        const bool turn = counted ? seen->count(static_cast<uint8_t>(fingers)) != 0
                                  : !read || state == kWaitingForFinger;
        if (fingers < 4 && turn && key.Act(keysim::UserAction::FingerGood)) ++fingers;
    }
    return done.get();
}

// Whether a command comes to wait for the user at the key within 4 s. A
// finger taken ends the wait at once: a wait seen after one is the next.
bool AwaitsAFinger(keysim::SimKey& key) {
    for (int i = 0; i < 800; ++i) {
        if (key.Stats().waitingTouch || key.Feature().waitingTouch) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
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

    // With a PIN set and no finger verified, enrolment needs the token of a
    // PIN check.
    ASSERT_EQ(FidoSetPin(h, "123456", 6), 0u);
    uint8_t token[32] = {};
    uint32_t tokenLen = 0;
    ASSERT_EQ(FidoVerifyPin(h, "123456", 6, token, &tokenLen), 0u);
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
    const uint32_t full = retries;
    EXPECT_GT(full, 0u);
    EXPECT_LT(full, 99u);
    for (uint32_t expected = full; expected-- > 0;) {
        EXPECT_EQ(Verify(h, key, keysim::UserAction::FingerBad, &retries), DEV_ERR_FP_MISMATCH);
        EXPECT_EQ(retries, expected);
    }
    EXPECT_EQ(Verify(h, key, keysim::UserAction::FingerBad, &retries), DEV_ERR_CARD_SW | 0x6983);
    uint32_t infoWord = 0, left = 99, flag = 9;
    ASSERT_EQ(FidoFpGetInfo(h, &infoWord, &left, &flag), 0u);
    EXPECT_EQ(left, 0u);
    std::memset(token, 0, sizeof(token));
    KaCommonFinal();
}

void RunBioFingerprintScenario(uint32_t h, keysim::SimKey& key) {
    ASSERT_EQ(KaCommonInit(), 0u);
    DevInfoBlock info{};
    ASSERT_EQ(FidoGetDevInfo(h, &info), 0u);
    EXPECT_EQ(info.m_u1FpSensor, 1);
    EXPECT_EQ(info.m_u1Ctap21Bio, 1);
    EXPECT_EQ(info.FpList.count, 0);  // listed with a token only

    // The maker's enrolment without PIN, while no PIN is set.
    auto noAuth = std::async(std::launch::async, [&] { return FidoFpEnrollNoAuth(h); });
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Touch(key, keysim::UserAction::FingerGood));
    EXPECT_EQ(noAuth.get(), 0u);

    // A PIN, and the token of a PIN check for the rest.
    ASSERT_EQ(FidoSetPin(h, "123456", 6), 0u);
    uint8_t token[32] = {};
    uint32_t tokenLen = 0;
    ASSERT_EQ(FidoVerifyPin(h, "123456", 6, token, &tokenLen), 0u);
    EXPECT_EQ(FidoFpEnrollNoAuth(h), 0x36u);  // no longer without the PIN: a token needed

    // Every sample counts: the state goes 0, 1, 2, 3 while it runs, 4 at its end.
    std::set<uint8_t> seen;
    ASSERT_EQ(Enrol(h, key, -1, nullptr, token, tokenLen, &seen, true), 0u);
    for (uint8_t n : {0, 1, 2, 3}) EXPECT_TRUE(seen.count(n)) << int(n);
    uint8_t state = 0;
    ASSERT_EQ(FidoFpGetEnrollState(h, &state), 0u);
    EXPECT_EQ(state, 4);

    FpList list{};
    ASSERT_EQ(FidoFpEnum(h, &list, token, tokenLen), 0u);
    ASSERT_EQ(list.count, 2);
    const uint8_t id = list.entries[1].templateId;
    // 24 bytes need the long text head; the key keeps up to 32.
    const std::string name24 = "a name of twenty-four by";
    ASSERT_EQ(FidoFpRename(h, id, name24.c_str(), token, tokenLen), 0u);
    EXPECT_NE(key.DumpJson().find("\"" + name24 + "\""), std::string::npos);
    EXPECT_EQ(FidoFpRename(h, id, std::string(33, 'x').c_str(), token, tokenLen),
              DEV_ERR_BAD_PARAM);
    ASSERT_EQ(FidoFpEnum(h, &list, token, tokenLen), 0u);
    EXPECT_STREQ(list.entries[1].name, name24.c_str());

    {
        // A cancel while a sample is awaited stops the enrolment; nothing is
        // kept. It reaches the key while the key waits: the call comes back
        // long before the key would give the sample up (20 s).
        auto cancelled = std::async(std::launch::async,
                                    [&] { return FidoFpEnroll(h, -1, nullptr, token, tokenLen); });
        EXPECT_TRUE(Touch(key, keysim::UserAction::FingerGood));  // the first sample
        // The next one awaited: the key has taken the first and waits again
        // (a cancel sent before it waits would be dropped).
        ASSERT_TRUE(AwaitsAFinger(key));
        auto cancel = std::async(std::launch::async, [&] { return FidoCancel(h, 2); });
        ASSERT_EQ(cancel.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(cancel.get(), 0u);
        EXPECT_EQ(cancelled.get(), DEV_ERR_CARD_SW | 0x6FF8);
        ASSERT_EQ(FidoFpEnum(h, &list, token, tokenLen), 0u);
        EXPECT_EQ(list.count, 2);
    }

    // A token the key never gave is refused: an error, nothing removed.
    uint8_t wrong[32];
    for (uint8_t i = 0; i < sizeof(wrong); ++i) wrong[i] = static_cast<uint8_t>(0xA5 ^ i * 13);
    EXPECT_NE(FidoFpDelete(h, id, wrong, sizeof(wrong)), 0u);
    ASSERT_EQ(FidoFpDelete(h, id, token, tokenLen), 0u);
    ASSERT_EQ(FidoFpEnum(h, &list, token, tokenLen), 0u);
    ASSERT_EQ(list.count, 1);
    EXPECT_NE(list.entries[0].templateId, id);
    // Verification by the sensor (its token replaces the one above): a known
    // finger gives a UV token, unknown ones are mismatches with the retries
    // left.
    uint8_t uvToken[32] = {};
    uint32_t uvLen = 0, retries = 99;
    auto good =
        std::async(std::launch::async, [&] { return FidoFpVerify(h, uvToken, &uvLen, &retries); });
    EXPECT_TRUE(Touch(key, keysim::UserAction::FingerGood));
    EXPECT_EQ(good.get(), 0u);
    EXPECT_EQ(uvLen, 32u);
    uint32_t before = 99;
    ASSERT_EQ(FidoFpGetInfo(h, nullptr, &before, nullptr), 0u);
    EXPECT_EQ(Verify(h, key, keysim::UserAction::FingerBad, &retries), DEV_ERR_FP_MISMATCH);
    EXPECT_EQ(retries, before - 1);
    std::memset(uvToken, 0, sizeof(uvToken));

    std::memset(token, 0, sizeof(token));
    KaCommonFinal();
}
