#include "KeyOps.h"

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "KeyState.h"

#include <openssl/sha.h>

#include "device/DevTypes.h"

namespace {

// CTAP status bytes the key answers with.
constexpr uint32_t kPinInvalid = 0x31, kPinBlocked = 0x32, kPinAuthBlocked = 0x34;

uint32_t TokenLen(KeyUnderTest& k) {
    return k.Key().model().fido21 ? 32u : 16u;
}

std::string Hex(const uint8_t* p, size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

std::string Hex(const std::string& s) {
    return Hex(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The PIN hash as the key keeps it: the first half of SHA-256, by OpenSSL.
std::string PinHashHex(const std::string& pin) {
    uint8_t digest[32];
    SHA256(reinterpret_cast<const uint8_t*>(pin.data()), pin.size(), digest);
    return Hex(digest, 16);
}

}  // namespace

std::string KeyUnderTest::Fido() {
    const std::string all = Key().DumpJson();
    const size_t at = all.find("\"fido\":");
    return at == std::string::npos ? std::string() : all.substr(at);
}

uint32_t KeyUnderTest::Touched(const std::function<uint32_t()>& op) {
    std::future<uint32_t> result = std::async(std::launch::async, op);
    for (int i = 0; i < 500 && !Key().Press(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return result.get();
}

std::string JsonValue(const std::string& json, const std::string& key) {
    const std::string name = "\"" + key + "\":";
    const size_t at = json.find(name);
    if (at == std::string::npos) return "";
    const size_t from = at + name.size();
    size_t end = from;
    int depth = 0;
    bool quoted = false;
    for (; end < json.size(); ++end) {
        const char c = json[end];
        if (quoted) {
            if (c == '\\')
                ++end;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '[' || c == '{')
            ++depth;
        else if ((c == ']' || c == '}') && depth-- == 0)
            break;
        else if (c == ',' && depth == 0)
            break;
    }
    return json.substr(from, end - from);
}

long JsonInt(const std::string& json, const std::string& key) {
    const std::string v = JsonValue(json, key);
    return v.empty() ? -1 : std::strtol(v.c_str(), nullptr, 10);
}

void CheckPinOperations(KeyUnderTest& k) {
    const uint32_t h = k.Handle();
    const uint8_t type = k.Type();
    // A new PIN that does not fit its block goes nowhere.
    const std::string tooLong(64, '7');
    EXPECT_EQ(FidoSetPin(h, "", 0), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(FidoSetPin(h, tooLong.c_str(), 64), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(JsonValue(k.Fido(), "pinSet"), "false");
    // Without a PIN there is no token.
    EXPECT_EQ(FidoVerifyPin(h, "123456", 6, nullptr, nullptr), 0x35u);

    ASSERT_EQ(FidoSetPin(h, "123456", 6), 0u);
    EXPECT_EQ(JsonValue(k.Fido(), "pinSet"), "true");
    EXPECT_EQ(JsonInt(k.Fido(), "pinLength"), 6);
    EXPECT_EQ(FidoSetPin(h, "222222", 6), DEV_ERR_UNKNOWN_HANDLE);  // a PIN is set already

    uint8_t token[32] = {};
    uint32_t tokenLen = 0;
    ASSERT_EQ(FidoVerifyPin(h, "123456", 6, token, &tokenLen), 0u);
    EXPECT_EQ(tokenLen, TokenLen(k));
    EXPECT_EQ(FidoVerifyPin(h, "000000", 6, token, &tokenLen), DEV_ERR_PIN_INVALID);
    EXPECT_EQ(JsonInt(k.Fido(), "pinRetries"), 7);

    // Change: a wrong current PIN is the key's own status.
    EXPECT_EQ(FidoChangePin(h, "000000", 6, "654321", 6), kPinInvalid);
    EXPECT_EQ(JsonInt(k.Fido(), "pinRetries"), 6);
    ASSERT_EQ(FidoChangePin(h, "123456", 6, "654321", 6), 0u);
    EXPECT_EQ(JsonInt(k.Fido(), "pinRetries"), 8);
    EXPECT_EQ(FidoVerifyPin(h, "654321", 6, nullptr, nullptr), 0u);

    // The permission token for configuration.
    tokenLen = 0;
    const uint32_t permission =
        k.Manager().FidoGetPinPermissionToken(k.Record(), "654321", 6, token, &tokenLen);
    if (type == DEV_TYPE_GM_HID || type == DEV_TYPE_GM_CCID) {
        EXPECT_EQ(permission, DEV_ERR_NOT_SUPPORTED);
    } else if (k.Key().model().fido21) {
        EXPECT_EQ(permission, 0u);
        EXPECT_EQ(tokenLen, 32u);
        EXPECT_EQ(JsonInt(k.Fido(), "permissions"), 0x20);
    } else {
        EXPECT_NE(permission, 0u);  // a CTAP 2.0 key knows no permissions
    }

    // Three wrong PINs in a row: blocked until the key is plugged again.
    EXPECT_EQ(FidoVerifyPin(h, "000000", 6, nullptr, nullptr), DEV_ERR_PIN_INVALID);
    EXPECT_EQ(FidoChangePin(h, "000000", 6, "111111", 6), kPinInvalid);
    EXPECT_EQ(FidoVerifyPin(h, "000000", 6, nullptr, nullptr), DEV_ERR_PIN_BLOCKED);
    EXPECT_EQ(FidoChangePin(h, "654321", 6, "111111", 6), kPinAuthBlocked);
    EXPECT_EQ(JsonValue(k.Fido(), "powerCycleNeeded"), "true");
    k.Replug();
    // Down to no retries left, plugging the key again after every third:
    // blocked for good.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string fido = k.Fido();
        const long left = JsonInt(fido, "pinRetries"), row = JsonInt(fido, "pinFailsInARow");
        if (left <= 1) break;
        if (row >= 3) {
            k.Replug();
            continue;
        }
        EXPECT_EQ(FidoChangePin(k.Handle(), "000000", 6, "111111", 6),
                  row == 2 ? kPinAuthBlocked : kPinInvalid);
    }
    if (JsonInt(k.Fido(), "pinFailsInARow") >= 3) k.Replug();
    EXPECT_EQ(JsonInt(k.Fido(), "pinRetries"), 1);
    EXPECT_EQ(FidoChangePin(k.Handle(), "000000", 6, "111111", 6), kPinBlocked);
    EXPECT_EQ(FidoVerifyPin(k.Handle(), "654321", 6, nullptr, nullptr), DEV_ERR_PIN_BLOCKED);
    EXPECT_EQ(JsonValue(k.Fido(), "pinBlocked"), "true");
}

void CheckReset(KeyUnderTest& k, bool waitsForTouch) {
    ASSERT_EQ(JsonValue(k.Fido(), "pinSet"), "true");
    // Too late: the key was powered up longer ago than its reset window.
    k.Key().WithState([](keysim::KeyState& s) {
        s.fido.powerUp = keysim::Clock::now() - std::chrono::seconds(11);
    });
    EXPECT_EQ(FidoReset(k.Handle()), DEV_ERR_RESET_NOT_ALLOWED);
    EXPECT_EQ(JsonValue(k.Fido(), "pinSet"), "true");
    k.Key().WithState([](keysim::KeyState& s) { s.fido.powerUp = keysim::Clock::now(); });
    if (waitsForTouch) {
        k.Key().SetTouchTimeout(std::chrono::milliseconds(200));
        EXPECT_EQ(FidoReset(k.Handle()), DEV_ERR_RESET_TIMEOUT);
        EXPECT_EQ(JsonValue(k.Fido(), "pinSet"), "true");
        k.Key().SetTouchTimeout(std::chrono::seconds(30));
        EXPECT_EQ(k.Touched([&] { return FidoReset(k.Handle()); }), 0u);
    } else {
        EXPECT_EQ(FidoReset(k.Handle()), 0u);
    }
    EXPECT_EQ(JsonValue(k.Fido(), "pinSet"), "false");
    EXPECT_EQ(JsonValue(k.Fido(), "credentials"), "[]");
}

void CheckAppletReset(KeyUnderTest& k) {
    auto applet = [&](const char* name) {
        const std::string all = k.Key().DumpJson();
        return JsonValue(all.substr(all.find("\"applets\":")), name);
    };
    // A PIV key other than the default: PIN and PUK blocked, applet reset.
    ASSERT_EQ(JsonValue(applet("piv"), "defaultKey"), "false");
    EXPECT_EQ(k.Manager().FidoResetApplets(k.Record()), 0u);
    const std::string piv = applet("piv");
    EXPECT_EQ(JsonValue(piv, "defaultKey"), "true");
    EXPECT_EQ(JsonInt(piv, "resets"), 2);  // once to unblock, once to start afresh
    EXPECT_EQ(JsonInt(piv, "objects"), 9);
    EXPECT_EQ(JsonInt(piv, "finished"), 1);
    EXPECT_EQ(JsonValue(applet("openpgp"), "terminated"), "false");
    EXPECT_EQ(JsonInt(applet("openpgp"), "resets"), 1);
    EXPECT_EQ(applet("serviceMode"), "false");
    // With the default key nothing is blocked.
    EXPECT_EQ(k.Manager().FidoResetApplets(k.Record()), 0u);
    EXPECT_EQ(JsonInt(applet("piv"), "resets"), 3);
    EXPECT_EQ(JsonInt(applet("piv"), "pinRetries"), 3);
}

const std::vector<std::string> kSecretCarriers = {
    "A501010203",  // setPIN
    "A601010204",  // changePIN
    "A401010205",  // getPinToken
    "A501010209",  // a token with permissions
    "A401010206",  // the UV token
    "A1025",       // a token reply: {2: 16 or 32 encrypted bytes}
};

std::vector<std::string> RunEveryOperation(KeyUnderTest& k) {
    const std::string pin = "Zq8#pW!x", next = "m3%Lk9@v";
    std::vector<std::string> secrets = {Hex(pin), Hex(next), PinHashHex(pin), PinHashHex(next)};
    IDevManager& m = k.Manager();
    const uint32_t h = k.Handle();
    EXPECT_EQ(FidoSetPin(h, pin.c_str(), 8), 0u);
    EXPECT_EQ(FidoChangePin(h, next.c_str(), 8, pin.c_str(), 8), 0x31u);
    EXPECT_EQ(FidoChangePin(h, pin.c_str(), 8, next.c_str(), 8), 0u);
    uint8_t token[32];
    uint32_t tokenLen = 0;
    EXPECT_EQ(FidoVerifyPin(h, next.c_str(), 8, token, &tokenLen), 0u);
    secrets.push_back(Hex(token, tokenLen));
    tokenLen = 0;
    if (m.FidoGetPinPermissionToken(k.Record(), next.c_str(), 8, token, &tokenLen) == 0)
        secrets.push_back(Hex(token, tokenLen));
    return secrets;
}
