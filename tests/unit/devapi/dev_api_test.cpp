// The device API's handle registry and argument checks, with managers that
// need no key.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RecordingManager.h"
#include "device/DevApi.h"
#include "device/DevHandleMap.h"

namespace {

// A handle that no registration ever gave out.
constexpr uint32_t kNeverOpened = 0xFFFFFFF0;

using HandleCall = std::function<uint32_t(uint32_t)>;

// One call per handle operation, with harmless arguments.
std::vector<std::pair<std::string, HandleCall>> AllHandleCalls() {
    // These outputs are static so that the captureless lambdas below can name them. One copy is
    // shared by every entry and every call, so the tests never read what lands in them. Only the
    // result codes are checked.
    static DevInfoBlock info;
    static FpList fps;
    static uint8_t byte;
    static uint32_t word, word2, word3;
    static char text[256];
    static const uint8_t token[16] = {};
    // Each entry pairs a label, used in failure messages, with one handle operation. The
    // disconnect is included so that an unknown handle is also refused there. FidoHIDCheckState is
    // left out because, as the next tests show, it answers 0 and reports an unknown handle as
    // absent rather than refusing it.
    return {
        {"FidoGetDevInfo", [](uint32_t h) { return FidoGetDevInfo(h, &info); }},
        {"FidoGetMinPinLen", [](uint32_t h) { return FidoGetMinPinLen(h, &word); }},
        {"KaFidoGetComplexPinStatus",
         [](uint32_t h) { return KaFidoGetComplexPinStatus(h, &byte); }},
        {"FidoReset", [](uint32_t h) { return FidoReset(h); }},
        {"FidoSetPin", [](uint32_t h) { return FidoSetPin(h, "1234", 4); }},
        {"FidoChangePin", [](uint32_t h) { return FidoChangePin(h, "1234", 4, "5678", 4); }},
        {"FidoVerifyPin", [](uint32_t h) { return FidoVerifyPin(h, "1234", 4, nullptr, nullptr); }},
        {"FidoEnumCredentials",
         [](uint32_t h) { return FidoEnumCredentials(h, "1234", 4, nullptr); }},
        {"FidoDeleteCredential",
         [](uint32_t h) { return FidoDeleteCredential(h, "1234", 4, token, sizeof(token)); }},
        {"FidoFpEnroll", [](uint32_t h) { return FidoFpEnroll(h, 0, "f", token, sizeof(token)); }},
        {"FidoFpGetEnrollState", [](uint32_t h) { return FidoFpGetEnrollState(h, &byte); }},
        {"FidoFpVerify", [](uint32_t h) { return FidoFpVerify(h, nullptr, &word, &word2); }},
        {"FidoFpDelete", [](uint32_t h) { return FidoFpDelete(h, 1, token, sizeof(token)); }},
        {"FidoFpRename", [](uint32_t h) { return FidoFpRename(h, 1, "n", token, sizeof(token)); }},
        {"FidoFpEnum", [](uint32_t h) { return FidoFpEnum(h, &fps, nullptr, 0); }},
        {"FidoFpGetInfo", [](uint32_t h) { return FidoFpGetInfo(h, &word, &word2, &word3); }},
        {"FidoCancel", [](uint32_t h) { return FidoCancel(h, 2); }},
        {"FidoFpEnrollNoAuth", [](uint32_t h) { return FidoFpEnrollNoAuth(h); }},
        {"FidoSetInterfaces", [](uint32_t h) { return FidoSetInterfaces(h, 1, 1, 1); }},
        {"FidoEnableAutoEnter", [](uint32_t h) { return FidoEnableAutoEnter(h, 1); }},
        {"FidoSetNumericKeypad", [](uint32_t h) { return FidoSetNumericKeypad(h, 1); }},
        {"OTPGenerateSeed", [](uint32_t h) { return OTPGenerateSeed(h, text, &word); }},
        {"OTPWriteHotpSeedBase32",
         [](uint32_t h) { return OTPWriteHotpSeedBase32(h, "MZXW6===", 8, 6); }},
        {"OTPWriteHotpSeed hex", [](uint32_t h) { return OTPWriteHotpSeed(h, "00ff", 4, 1, 6); }},
        {"OTPDeleteHotpSeed", [](uint32_t h) { return OTPDeleteHotpSeed(h); }},
        {"OTPEnumAccount", [](uint32_t h) { return OTPEnumAccount(h, nullptr, &word); }},
        {"OTPAddAccount",
         [](uint32_t h) { return OTPAddAccount(h, "n", "i", "MZXW6", 0, 1, 1, 30, 6, 0); }},
        {"OTPDeleteAccount", [](uint32_t h) { return OTPDeleteAccount(h, "n", "i"); }},
        {"OTPRefreshToken", [](uint32_t h) { return OTPRefreshToken(h, "n", "i", 30, text); }},
        {"OTPRefreshTouchToken",
         [](uint32_t h) { return OTPRefreshTouchToken(h, "n", "i", text); }},
        {"OTPGetUsage", [](uint32_t h) { return OTPGetUsage(h, &word, &word2); }},
        {"FidoHIDDisConnect", [](uint32_t h) { return FidoHIDDisConnect(h); }},
    };
}

// Handle 0 is tested as well as a value never given out. Registration never hands out 0 (see the
// handle test below), so 0 must fall through to DEV_ERR_UNKNOWN_HANDLE like any other unissued
// value.
TEST(DevApi, EveryOperationOnAnUnknownHandleAnswersOne) {
    for (const auto& call : AllHandleCalls())
        EXPECT_EQ(call.second(kNeverOpened), DEV_ERR_UNKNOWN_HANDLE) << call.first;
    for (const auto& call : AllHandleCalls())
        EXPECT_EQ(call.second(0), DEV_ERR_UNKNOWN_HANDLE) << call.first << " on handle 0";
}

TEST(DevApi, CheckStateReportsAnUnknownHandleAbsent) {
    // Starting from 7 proves that the call writes 0 into the output rather than leaving it alone.
    uint32_t present = 7;
    EXPECT_EQ(FidoHIDCheckState(kNeverOpened, &present), 0u);
    EXPECT_EQ(present, 0u);
}

TEST(DevApi, CheckStateRefusesANullOutputForAnyHandle) {
    // The null output is refused even for an unknown handle, so this check runs before the lookup.
    // The registered handle then reports 1 once the output is valid.
    EXPECT_EQ(FidoHIDCheckState(kNeverOpened, nullptr), DEV_ERR_BAD_PARAM);
    RecordingLog log;
    uint32_t h = RegisterRecording(&log);
    EXPECT_EQ(FidoHIDCheckState(h, nullptr), DEV_ERR_BAD_PARAM);
    uint32_t present = 0;
    EXPECT_EQ(FidoHIDCheckState(h, &present), 0u);
    EXPECT_EQ(present, 1u);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST(DevApi, ConnectRefusesNullArguments) {
    uint32_t h = 0;
    // The path has a well-formed shape, so in the second call only the null output can cause the
    // refusal.
    EXPECT_EQ(FidoHIDConnect(nullptr, &h), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(FidoHIDConnect("hid#vid_3a5b&pid_0010&mi_00#sim:/nowhere", nullptr),
              DEV_ERR_BAD_PARAM);
}

TEST(DevApi, ArgumentChecksComeBeforeTheLookup) {
    RecordingLog log;
    uint32_t h = RegisterRecording(&log);
    // Both a live and an unknown handle must get DEV_ERR_BAD_PARAM. If the lookup came first, the
    // unknown handle would answer DEV_ERR_UNKNOWN_HANDLE instead.
    for (uint32_t handle : {h, kNeverOpened}) {
        EXPECT_EQ(FidoVerifyPin(handle, nullptr, 4, nullptr, nullptr), DEV_ERR_BAD_PARAM);
        EXPECT_EQ(FidoFpRename(handle, 1, nullptr, nullptr, 0), DEV_ERR_BAD_PARAM);
    }
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST(DevApi, HandlesAreSmallDistinctAndNeverZero) {
    RecordingLog log;
    std::set<uint32_t> handles;
    // There are twenty registrations over one log. Each handle must be nonzero and below 1 << 20
    // (1048576). set::insert returns false in .second for a repeat, which catches a duplicate.
    for (int i = 0; i < 20; ++i) {
        uint32_t h = RegisterRecording(&log);
        EXPECT_NE(h, 0u);
        EXPECT_LT(h, 1u << 20);
        EXPECT_TRUE(handles.insert(h).second);
    }
    for (uint32_t h : handles) EXPECT_EQ(FidoHIDDisConnect(h), 0u);
    // The shared log counts disconnects that reach the managers. Twenty means each
    // FidoHIDDisConnect reached its own manager exactly once.
    EXPECT_EQ(log.disconnects, 20);
}

TEST(DevApi, DisconnectTwiceAnswersZeroThenOne) {
    RecordingLog log;
    uint32_t h = RegisterRecording(&log);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
    // The second disconnect is refused and the count stays at 1, so the manager is not
    // disconnected twice. After that, every operation treats the handle as unknown.
    EXPECT_EQ(FidoHIDDisConnect(h), DEV_ERR_UNKNOWN_HANDLE);
    EXPECT_EQ(log.disconnects, 1);
    for (const auto& call : AllHandleCalls())
        EXPECT_EQ(call.second(h), DEV_ERR_UNKNOWN_HANDLE) << call.first;
}

TEST(DevApi, SetInterfacesPassesTheDisableMask) {
    struct Case {
        uint32_t fido, otp;
        int32_t ccid;
        uint8_t mask;
    };
    // These cases show the mapping. Bit 0 is set when fido is 0, and bit 1 when otp is 0. Bit 2 is
    // set only when ccid is exactly 0, and a negative ccid leaves it clear. Any nonzero fido or
    // otp counts as on, so {5, 9, 2} gives 0x00. Likewise {0, 0, -1} gives 0x03 and {1, 1, 0}
    // gives 0x04.
    const Case cases[] = {{1, 1, 1, 0x00}, {1, 0, -1, 0x02}, {0, 0, 0, 0x07}, {0, 1, -1, 0x01},
                          {1, 1, 0, 0x04}, {5, 9, 2, 0x00},  {0, 0, -1, 0x03}};
    RecordingLog log;
    uint32_t h = RegisterRecording(&log);
    for (const Case& c : cases) {
        // The mask is reset to 0xFF before each case so that a value left over from the previous
        // case cannot pass.
        log.disableMask = 0xFF;
        EXPECT_EQ(FidoSetInterfaces(h, c.fido, c.otp, c.ccid), 0u);
        EXPECT_EQ(log.disableMask, c.mask) << c.fido << " " << c.otp << " " << c.ccid;
    }
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST(DevApi, CreateDevManagerKnowsFourTypes) {
    // Types 1 through 4 each give a manager that reports that same number. Types 0, 5 and
    // 0xFFFFFFFF give null.
    const std::pair<uint32_t, int> cases[] = {{0, -1}, {1, 1},  {2, 2},          {3, 3},
                                              {4, 4},  {5, -1}, {0xFFFFFFFF, -1}};
    for (const auto& c : cases) {
        auto m = CreateDevManager(c.first);
        if (c.second < 0) {
            EXPECT_EQ(m, nullptr) << c.first;
        } else {
            ASSERT_NE(m, nullptr) << c.first;
            EXPECT_EQ(m->GetDevManagerType(), c.second);
        }
    }
}

// A disconnect while another thread is inside a call on the same handle
// takes the handle away at once, but the device is closed only when that
// call has returned.
TEST(DevApi, DisconnectDuringACallWaitsForItBeforeClosing) {
    RecordingLog log;
    uint32_t h = RegisterRecording(&log);
    DevInfoBlock info{};
    uint32_t callResult = 0xDEAD;
    // The recording manager's FidoGetDevInfo blocks until the log is released, so this thread
    // stays inside the call while the main thread disconnects.
    std::thread caller([&] { callResult = FidoGetDevInfo(h, &info); });
    {
        std::unique_lock<std::mutex> guard(log.lock);
        // The predicate form covers a call that set entered before this wait began, as well as
        // spurious wakeups.
        log.cv.wait(guard, [&] { return log.entered; });
    }
    // The disconnect must return 0 while the other call is still blocked. If it waited for that
    // call, the test would hang, since the release comes only later.
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
    EXPECT_EQ(FidoHIDDisConnect(h), DEV_ERR_UNKNOWN_HANDLE);
    DevInfoBlock later{};
    EXPECT_EQ(FidoGetDevInfo(h, &later), DEV_ERR_UNKNOWN_HANDLE);
    uint32_t present = 9;
    // After the disconnect, new calls and the state check treat the handle as gone, even though
    // the earlier call has not finished.
    EXPECT_EQ(FidoHIDCheckState(h, &present), 0u);
    EXPECT_EQ(present, 0u);
    {
        std::lock_guard<std::mutex> guard(log.lock);
        // This is read under the log's lock. Zero disconnects shows that the manager's Disconnect
        // has not run while the call is still inside it.
        EXPECT_EQ(log.disconnects, 0);
        log.released = true;
        log.cv.notify_all();
    }
    caller.join();
    // The blocked call still completes with 0 and fills in its output, so taking the handle away
    // did not cut short the call already in progress.
    EXPECT_EQ(callResult, 0u);
    EXPECT_EQ(info.m_u2Vid, 0x3A5B);
    // The deferred close ran exactly once after the call returned, and the log's busy-time flag
    // stayed false.
    EXPECT_EQ(log.disconnects, 1);
    EXPECT_FALSE(log.disconnectedWhileBusy);
}

}  // namespace
