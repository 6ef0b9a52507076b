/*
 * Checks that a failed device-API call leaves exactly one record naming its operation, as the last
 * record, and that no record carrying a failure code appears twice. NewTexts cuts the log ring at
 * a moving cursor, so each call is judged only on the records it added. ExpectEachLoggedOnce and
 * ExpectEveryOperationLoggedOnce run calls in order, passing each slice to ExpectLoggedOnce.
 * EveryHandleOperation builds a table of lambdas that all write into one shared CallOutputs.
 */
#include "LoggedOnce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "device/DevApi.h"

// Records are copied whole each time and indexed from *seen, so the cursor only means something
// while the ring keeps growing; moving *seen to the end makes the next call start after these.
std::vector<std::string> NewTexts(RingCapture& ring, size_t* seen) {
    const std::vector<RingCapture::Entry> all = ring.Records();
    std::vector<std::string> texts;
    for (size_t i = *seen; i < all.size(); ++i) texts.push_back(all[i].text);
    *seen = all.size();
    return texts;
}

void ExpectLoggedOnce(const std::string& what, const char* operation, uint32_t result,
                      const std::vector<std::string>& texts) {
    // Counts every record with the failure phrase, whatever operation it names, so a failure
    // logged by a lower layer under another name also counts against the single allowed one.
    const auto named = std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find(" failed, u4Result = ") != std::string::npos;
    });
    if (result == 0) {
        EXPECT_EQ(named, 0) << what;
        return;
    }
    // For example, FidoReset giving 0x2 must leave "FidoReset failed, u4Result = 00000002" as its
    // last record: %08X pads to eight upper-case hex digits.
    char expected[96];
    std::snprintf(expected, sizeof(expected), "%s failed, u4Result = %08X", operation, result);
    EXPECT_EQ(named, 1) << what;
    // The empty check keeps back() from running on an empty slice; comparing against "" then fails
    // the expectation instead.
    EXPECT_EQ(texts.empty() ? "" : texts.back(), expected) << what;
    // Every record that mentions u4Result must be unique in the slice, so a layer that repeats a
    // code on the way up shows here.
    for (const std::string& t : texts) {
        if (t.find("u4Result") == std::string::npos) continue;
        EXPECT_EQ(std::count(texts.begin(), texts.end(), t), 1)
            << what << " logged \"" << t << "\" more than once";
    }
}

void ExpectEachLoggedOnce(RingCapture& ring, const std::vector<LoggedCase>& cases) {
    // Starting at the current size ignores whatever earlier cases logged. ASSERT stops at a wrong
    // result, because that call's records would not match its expected operation and code.
    size_t seen = ring.Records().size();
    for (const LoggedCase& c : cases) {
        ASSERT_EQ(c.call(), c.result) << c.operation;
        ExpectLoggedOnce(c.operation, c.operation, c.result, NewTexts(ring, &seen));
    }
}

std::vector<HandleCall> EveryHandleOperation(CallOutputs& o) {
    // Zero-padded arrays with static storage, so the lambdas can use them without capturing.
    static const uint8_t kCredId[16] = {1, 2, 3};
    static const uint8_t kToken[32] = {7};
    return {
        {"FidoHIDCheckState", [&o](uint32_t h) { return FidoHIDCheckState(h, &o.a); }, false},
        {"FidoGetDevInfo", [&o](uint32_t h) { return FidoGetDevInfo(h, &o.info); }},
        {"FidoGetMinPinLen", [&o](uint32_t h) { return FidoGetMinPinLen(h, &o.a); }},
        {"KaFidoGetComplexPinStatus",
         [&o](uint32_t h) { return KaFidoGetComplexPinStatus(h, &o.byte); }},
        {"FidoReset", [](uint32_t h) { return FidoReset(h); }},
        {"FidoSetPin", [](uint32_t h) { return FidoSetPin(h, "246810", 6); }},
        {"FidoChangePin", [](uint32_t h) { return FidoChangePin(h, "246810", 6, "135790", 6); }},
        {"FidoVerifyPin",
         [&o](uint32_t h) {
             // The length is in/out: it is set to the buffer's size before every call, because an
             // earlier call may have shrunk it.
             o.a = sizeof(o.token);
             return FidoVerifyPin(h, "246810", 6, o.token, &o.a);
         }},
        {"FidoEnumCredentials",
         [&o](uint32_t h) { return FidoEnumCredentials(h, "246810", 6, &o.credentials); }},
        {"FidoDeleteCredential",
         [](uint32_t h) { return FidoDeleteCredential(h, "246810", 6, kCredId, 16); }},
        {"FidoFpEnroll", [](uint32_t h) { return FidoFpEnroll(h, 2, "Thumb", kToken, 32); }},
        {"FidoFpGetEnrollState", [&o](uint32_t h) { return FidoFpGetEnrollState(h, &o.byte); },
         false},
        {"FidoFpVerify",
         [&o](uint32_t h) {
             o.a = sizeof(o.token);
             return FidoFpVerify(h, o.token, &o.a, &o.b);
         }},
        {"FidoFpDelete", [](uint32_t h) { return FidoFpDelete(h, 2, kToken, 32); }},
        {"FidoFpRename", [](uint32_t h) { return FidoFpRename(h, 2, "Index", kToken, 32); }},
        {"FidoFpEnum", [&o](uint32_t h) { return FidoFpEnum(h, &o.fingerprints, kToken, 32); }},
        {"FidoFpGetInfo", [&o](uint32_t h) { return FidoFpGetInfo(h, &o.a, &o.b, &o.c); }},
        {"FidoCancel", [](uint32_t h) { return FidoCancel(h, 2); }, false},
        {"FidoFpEnrollNoAuth", [](uint32_t h) { return FidoFpEnrollNoAuth(h); }},
        {"FidoSetInterfaces", [](uint32_t h) { return FidoSetInterfaces(h, 1, 1, -1); }},
        {"FidoEnableAutoEnter", [](uint32_t h) { return FidoEnableAutoEnter(h, 1); }},
        {"FidoSetNumericKeypad", [](uint32_t h) { return FidoSetNumericKeypad(h, 1); }},
        {"OTPGenerateSeed",
         [&o](uint32_t h) {
             o.a = sizeof(o.text);
             return OTPGenerateSeed(h, o.text, &o.a);
         }},
        {"OTPWriteHotpSeedBase32",
         [](uint32_t h) { return OTPWriteHotpSeedBase32(h, "MFRGGZDF", 8, 6); }},
        {"OTPWriteHotpSeed", [](uint32_t h) { return OTPWriteHotpSeed(h, "3132", 4, 1, 6); }},
        {"OTPDeleteHotpSeed", [](uint32_t h) { return OTPDeleteHotpSeed(h); }},
        {"OTPEnumAccount", [&o](uint32_t h) { return OTPEnumAccount(h, &o.accounts, &o.a); }},
        {"OTPAddAccount",
         [](uint32_t h) { return OTPAddAccount(h, "n", "i", "MFRGGZDF", 0, 1, 1, 30, 6, 0); }},
        {"OTPDeleteAccount", [](uint32_t h) { return OTPDeleteAccount(h, "n", "i"); }},
        {"OTPRefreshToken",
         [&o](uint32_t h) {
             std::memset(o.text, 0, sizeof(o.text));
             return OTPRefreshToken(h, "n", "i", 30, o.text);
         }},
        {"OTPRefreshTouchToken",
         [&o](uint32_t h) {
             std::memset(o.text, 0, sizeof(o.text));
             return OTPRefreshTouchToken(h, "n", "i", o.text);
         }},
        {"OTPGetUsage", [&o](uint32_t h) { return OTPGetUsage(h, &o.a, &o.b); }},
    };
}

// Used as a GoneKey's otherResults, where each listed operation replaces the gone-key result.
std::vector<std::pair<std::string, uint32_t>> NotOfferedByTheApduManager() {
    return {{"FidoGetMinPinLen", DEV_ERR_NOT_SUPPORTED},
            {"FidoEnumCredentials", DEV_ERR_NOT_SUPPORTED},
            {"FidoDeleteCredential", DEV_ERR_NOT_SUPPORTED}};
}

void ExpectEveryOperationLoggedOnce(RingCapture& ring, const GoneKey& key) {
    // Lives on the heap because it holds the info block and the credential, fingerprint and
    // account tables.
    auto outputs = std::make_unique<CallOutputs>();
    size_t seen = ring.Records().size();
    for (const HandleCall& c : EveryHandleOperation(*outputs)) {
        const std::string what = std::string(key.label) + ": " + c.operation;
        const uint32_t r = c.call(key.handle);
        if (c.needsKey) {
            // The last matching entry in otherResults wins. Calls with needsKey false skip the
            // result check, but their logging is still checked against whatever they returned.
            uint32_t expected = key.gone;
            for (const auto& [operation, result] : key.otherResults)
                if (operation == c.operation) expected = result;
            EXPECT_EQ(r, expected) << what;
        }
        ExpectLoggedOnce(what, c.operation, r, NewTexts(ring, &seen));
    }
}
