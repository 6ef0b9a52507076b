#include "KeyOps.h"

#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "Control.h"
#include "KeyState.h"
#include "UserWait.h"
#include "device/CredentialList.h"

#include <openssl/evp.h>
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

// What RunEveryOperation writes configuration item 07 with, and the key's
// secret: nothing in the log may let a reader test guesses of it.
const char kItemSevenData[] = "open sesame";

// Every run of 16 bytes that the log shows whole: hex at a byte boundary of
// a run of hex digits.
std::set<std::string> ShownBlocks(const std::string& text) {
    std::set<std::string> blocks;
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    for (size_t at = 0; at < text.size();) {
        if (!isHex(text[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && isHex(text[end])) ++end;
        for (size_t b = at; b + 32 <= end; b += 2) blocks.insert(text.substr(b, 32));
        at = end;
    }
    return blocks;
}

// Whether the log shows an item-07 challenge beside its answer under data:
// all a reader needs to test guesses of the data offline. The answer is
// computed by OpenSSL: AES-256 under the first half of SHA-256(data) twice,
// one block with a zero IV (CBC of one block is ECB).
bool ItemSevenGuessable(const std::string& text, const std::string& data) {
    uint8_t digest[32], key[32];
    SHA256(reinterpret_cast<const uint8_t*>(data.data()), data.size(), digest);
    std::memcpy(key, digest, 16);
    std::memcpy(key + 16, digest, 16);
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(),
                                                                   EVP_CIPHER_CTX_free);
    EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key, nullptr), 1);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    const std::set<std::string> blocks = ShownBlocks(text);
    for (const std::string& block : blocks) {
        uint8_t challenge[16], answer[16];
        for (int i = 0; i < 16; ++i)
            challenge[i] = static_cast<uint8_t>(std::stoi(block.substr(2 * i, 2), nullptr, 16));
        int len = 0;
        if (EVP_EncryptUpdate(ctx.get(), answer, &len, challenge, 16) != 1 || len != 16) {
            ADD_FAILURE() << "AES-256 by OpenSSL";
            return false;
        }
        if (blocks.count(Hex(answer, 16)) != 0) return true;
    }
    return false;
}

}  // namespace

std::string KeyUnderTest::Fido() {
    const std::string all = Key().DumpJson();
    const size_t at = all.find("\"fido\":");
    return at == std::string::npos ? std::string() : all.substr(at);
}

std::string KeyUnderTest::Control(const std::string& line) {
    std::string l = line;
    const size_t at = l.find("%k");
    if (at != std::string::npos) l.replace(at, 2, KeyName());
    return keysim::RunControlCommand(Sim(), l);
}

uint32_t KeyUnderTest::Touched(const std::function<uint32_t()>& op) {
    std::future<uint32_t> result = std::async(std::launch::async, op);
    // A touch is the button, or a known finger where the key wants one.
    auto touch = [&] { return Key().Press() || Key().Act(keysim::UserAction::FingerGood); };
    for (int i = 0; i < 500 && !touch(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return result.get();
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
    EXPECT_EQ(FidoSetPin(h, "222222", 6), DEV_ERR_PIN_ALREADY_SET);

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

namespace {

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string Field(const uint8_t* p, uint32_t len) {
    return std::string(reinterpret_cast<const char*>(p), len);
}

}  // namespace

void CheckCredentials(KeyUnderTest& k) {
    const uint32_t h = k.Handle();
    auto list = std::make_unique<CredentialList>();
    auto fresh = [&] { std::memset(list.get(), 0, sizeof(*list)); };
    const uint8_t type = k.Type();
    fresh();
    if (type == DEV_TYPE_GM_HID || type == DEV_TYPE_GM_CCID) {
        EXPECT_EQ(FidoEnumCredentials(h, "1234", 4, list.get()), DEV_ERR_NOT_SUPPORTED);
        const uint8_t id[16] = {};
        EXPECT_EQ(FidoDeleteCredential(h, "1234", 4, id, 16), DEV_ERR_NOT_SUPPORTED);
        return;
    }
    const long capacity = JsonInt(k.Fido(), "capacity");
    // No credential at all.
    ASSERT_EQ(FidoEnumCredentials(h, "1234", 4, list.get()), 0u);
    EXPECT_EQ(list->count, 0u);
    EXPECT_EQ(static_cast<long>(list->remaining), capacity);

    // One RP, a credential id of 255 bytes: listed whole, deleted.
    ASSERT_EQ(k.Control("seed %k rp=one.example user=alice display=Alice idlen=255"), "ok");
    fresh();
    ASSERT_EQ(FidoEnumCredentials(h, "1234", 4, list.get()), 0u);
    ASSERT_EQ(list->count, 1u);
    const CredentialRecord& one = list->records[0];
    EXPECT_EQ(Field(one.rpId, one.rpIdLen), "one.example");
    EXPECT_EQ(Field(one.userName, one.userNameLen), "alice");
    EXPECT_EQ(Field(one.displayName, one.displayNameLen), "Alice");
    EXPECT_EQ(Field(one.userId, one.userIdLen), "alice");
    ASSERT_EQ(one.credIdLen, 255u);
    EXPECT_EQ(static_cast<long>(list->remaining), capacity - 1);
    EXPECT_EQ(FidoDeleteCredential(h, "1234", 4, one.credId, one.credIdLen), 0u);
    EXPECT_EQ(JsonValue(k.Fido(), "credentials"), "[]");

    // 25 RPs, one with a second credential.
    ASSERT_EQ(k.Control("seed %k rp=example.org rps=25 user=bob"), "ok");
    ASSERT_EQ(k.Control("seed %k rp=1.example.org user=carol"), "ok");
    fresh();
    ASSERT_EQ(FidoEnumCredentials(h, "1234", 4, list.get()), 0u);
    ASSERT_EQ(list->count, 26u);
    size_t ofFirstRp = 0;
    for (uint32_t i = 0; i < list->count; ++i)
        ofFirstRp += Field(list->records[i].rpId, list->records[i].rpIdLen) == "1.example.org";
    EXPECT_EQ(ofFirstRp, 2u);
    // Delete one: the key holds the others. An OTP listing in between (on a
    // card it selects the OTP applet) does not keep the delete from the
    // FIDO applet.
    const CredentialRecord& gone = list->records[7];
    uint32_t accounts = 99;
    ASSERT_EQ(OTPEnumAccount(h, nullptr, &accounts), 0u);
    EXPECT_EQ(accounts, 0u);
    ASSERT_EQ(FidoDeleteCredential(h, "1234", 4, gone.credId, gone.credIdLen), 0u);
    const std::string fido = k.Fido();
    EXPECT_EQ(CountOf(fido, "\"credId\":"), 25u);
    std::string hex;
    for (uint32_t i = 0; i < gone.credIdLen; ++i) {
        char b[3];
        std::snprintf(b, sizeof(b), "%02x", gone.credId[i]);
        hex += b;
    }
    EXPECT_EQ(fido.find(hex), std::string::npos);
    // Deleting it again: the key has no such credential.
    EXPECT_EQ(FidoDeleteCredential(h, "1234", 4, gone.credId, gone.credIdLen), DEV_ERR_KEY_REFUSED);

    // A wrong PIN gives no list; ids no record holds are not sent.
    ASSERT_EQ(OTPEnumAccount(h, nullptr, &accounts), 0u);
    fresh();
    EXPECT_EQ(FidoEnumCredentials(h, "9999", 4, list.get()), DEV_ERR_PIN_INVALID);
    EXPECT_EQ(list->count, 0u);
    const std::vector<uint8_t> id(256, 1);
    EXPECT_EQ(FidoDeleteCredential(h, "1234", 4, id.data(), 256), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(FidoDeleteCredential(h, "1234", 4, id.data(), 0), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(FidoDeleteCredential(h, "1234", 4, nullptr, 16), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(CountOf(k.Fido(), "\"credId\":"), 25u);
}

void CheckConfig(KeyUnderTest& k) {
    IDevManager& m = k.Manager();
    DevRecord* rec = k.Record();
    const uint8_t type = k.Type();
    const bool gm = type == DEV_TYPE_GM_HID || type == DEV_TYPE_GM_CCID;
    auto vendor = [&](const char* name) {
        const std::string all = k.Key().DumpJson();
        return JsonValue(all.substr(all.find("\"vendor\":")), name);
    };
    // Items 02 (auto-enter) and 06 (keypad) are interface options of the key.
    auto option = [&](const char* name) {
        const std::string all = k.Key().DumpJson();
        return JsonValue(all.substr(all.find("\"interfaces\":")), name);
    };
    // A CTAP 2.0 key has no authenticatorConfig and no permission tokens.
    const bool ctap21 = k.Key().model().fido21;
    uint8_t token[32] = {};
    uint32_t tokenLen = 0;
    const uint32_t tokenResult = m.FidoGetPinPermissionToken(rec, "1234", 4, token, &tokenLen);
    if (gm)
        EXPECT_EQ(tokenResult, DEV_ERR_NOT_SUPPORTED);
    else
        EXPECT_EQ(tokenResult == 0, ctap21);

    // alwaysUv: the CTAPHID manager only; a key with a PIN wants a token.
    if (type == DEV_TYPE_FIDO) {
        EXPECT_EQ(m.FidoToggleAlwaysUv(rec), DEV_ERR_KEY_REFUSED);
        EXPECT_EQ(m.FidoToggleAlwaysUvAuth(rec, nullptr, 16), DEV_ERR_BAD_PARAM);
        EXPECT_EQ(m.FidoToggleAlwaysUvAuth(rec, token, tokenLen),
                  ctap21 ? 0u : DEV_ERR_KEY_REFUSED);
        EXPECT_EQ(JsonValue(k.Fido(), "alwaysUv"), ctap21 ? "true" : "false");
    } else {
        EXPECT_EQ(m.FidoToggleAlwaysUv(rec), DEV_ERR_NOT_SUPPORTED);
        EXPECT_EQ(m.FidoToggleAlwaysUvAuth(rec, token, tokenLen), DEV_ERR_NOT_SUPPORTED);
    }

    // setMinPINLength as a CTAP command: the CTAPHID and reader managers.
    if (!gm) {
        // Without a token the key refuses, whatever its status word says.
        EXPECT_EQ(m.FidoSetMinPinLength(rec, 5, nullptr, 0), DEV_ERR_KEY_REFUSED);
        EXPECT_EQ(m.FidoSetMinPinLength(rec, 5, nullptr, 16), DEV_ERR_BAD_PARAM);
        EXPECT_EQ(m.FidoSetMinPinLength(rec, 64, token, tokenLen), DEV_ERR_BAD_PARAM);
        EXPECT_EQ(m.FidoSetMinPinLength(rec, 5, token, tokenLen),
                  ctap21 ? 0u : DEV_ERR_KEY_REFUSED);
        EXPECT_EQ(JsonInt(k.Fido(), "minPinLength"), ctap21 ? 5 : 4);
    } else {
        EXPECT_EQ(m.FidoSetMinPinLength(rec, 5, nullptr, 0), DEV_ERR_NOT_SUPPORTED);
    }

    // The same request in the complex-PIN item, which a plain card lacks: a
    // key with a PIN refuses it without a token; with one, 24 and more go
    // as 18 m.
    const uint32_t plainCard = DEV_ERR_CARD_SW | 0x6D00;
    EXPECT_EQ(m.FidoSetMinPinLengthComplex(rec, 6, nullptr, 0),
              type == DEV_TYPE_READER ? plainCard : DEV_ERR_CONFIG_REFUSED);
    if (type == DEV_TYPE_FIDO && ctap21) {
        EXPECT_EQ(m.FidoSetMinPinLengthComplex(rec, 30, token, tokenLen), 0u);
        EXPECT_EQ(JsonInt(k.Fido(), "minPinLength"), 30);
        EXPECT_EQ(JsonValue(k.Fido(), "forcePinChange"), "true");
    }

    // The maker's items: the reader manager serves none of them.
    if (type == DEV_TYPE_READER) {
        EXPECT_EQ(m.KaFidoSetComplexPinStatus(rec, 1), DEV_ERR_NOT_SUPPORTED);
        EXPECT_EQ(m.KaFidoConfig(rec, 1, 1, 1), DEV_ERR_NOT_SUPPORTED);
        EXPECT_EQ(m.FidoSetConfigItem09(rec, 1), DEV_ERR_NOT_SUPPORTED);
        EXPECT_EQ(m.FidoWriteConfigItem07(rec, nullptr, 0, 1), DEV_ERR_NOT_SUPPORTED);
        return;
    }
    EXPECT_EQ(m.KaFidoSetComplexPinStatus(rec, 7), 0u);
    EXPECT_EQ(vendor("complexPin"), "true");
    uint8_t complex = 0;
    EXPECT_EQ(KaFidoGetComplexPinStatus(k.Handle(), &complex), 0u);
    EXPECT_EQ(complex, 1);
    EXPECT_EQ(m.KaFidoConfig(rec, 5, 0, 1), 0u);
    EXPECT_EQ(vendor("item04"), "5");
    EXPECT_EQ(option("autoEnter"), "false");  // sent as 1: the key stores it inverted
    EXPECT_EQ(option("keypad"), "true");
    EXPECT_EQ(m.KaFidoConfig(rec, -1, 1, -1), 0u);
    EXPECT_EQ(option("autoEnter"), "true");
    EXPECT_EQ(vendor("item04"), "5");
    // The key refuses a keypad value other than 0 or 1.
    EXPECT_EQ(m.KaFidoConfig(rec, -1, -1, 2),
              type == DEV_TYPE_FIDO ? DEV_ERR_CONFIG_REFUSED : DEV_ERR_CARD_SW | 0x6A80);
    EXPECT_EQ(m.FidoSetConfigItem09(rec, 0x109), 0u);
    EXPECT_EQ(vendor("item09"), "9");
    // Item 07: the writer must know the key's secret.
    const uint8_t secret[] = {'o', 'p', 'e', 'n', ' ', 's', 'e', 's', 'a', 'm', 'e'};
    EXPECT_EQ(m.FidoWriteConfigItem07(rec, secret, 4, 1) & 0xFFFF0000u, DEV_ERR_CARD_SW);
    EXPECT_EQ(vendor("item07"), "null");
    EXPECT_EQ(m.FidoWriteConfigItem07(rec, secret, sizeof(secret), 1), 0u);
    EXPECT_EQ(vendor("item07"), "1");
    EXPECT_EQ(m.FidoWriteConfigItem07(rec, nullptr, 4, 1), DEV_ERR_BAD_PARAM);
}

// Whether some line of the log holds these bytes as hex at a byte boundary;
// public bytes logged whole (key-agreement points, nonces) may hold the same
// hex digits across two bytes by chance.
static bool HoldsBytes(const std::string& text, const std::string& hex) {
    for (size_t at = text.find(hex); at != std::string::npos; at = text.find(hex, at + 1)) {
        const size_t newline = text.rfind('\n', at);
        const size_t lineStart = newline == std::string::npos ? 0 : newline + 1;
        if ((at - lineStart) % 2 == 0) return true;
    }
    return false;
}

void CheckLogKeepsSecrets(const std::string& text, const std::vector<std::string>& secrets) {
    static const char* const kSecretCarriers[] = {
        "A501010203",  // setPIN
        "A601010204",  // changePIN
        "A401010205",  // getPinToken
        "A501010209",  // a token with permissions
        "A401010206",  // the UV token
        "A10250",      // a token reply: {2: 16 encrypted bytes}
        "A1025820",    // a token reply: {2: 32 encrypted bytes}
    };
    EXPECT_NE(text.find("FidoSetPin leave"), std::string::npos);
    EXPECT_NE(text.find(" bytes)"), std::string::npos);
    for (const std::string& secret : secrets) {
        ASSERT_GE(secret.size(), 16u);
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    for (const char* carrier : kSecretCarriers) EXPECT_FALSE(HoldsBytes(text, carrier)) << carrier;
    EXPECT_FALSE(ItemSevenGuessable(text, kItemSevenData));
}

std::vector<std::string> RunEveryOperation(KeyUnderTest& k, bool waitsForTouch) {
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
    if (m.FidoGetPinPermissionToken(k.Record(), next.c_str(), 8, token, &tokenLen) == 0) {
        secrets.push_back(Hex(token, tokenLen));
        EXPECT_EQ(m.FidoSetMinPinLength(k.Record(), 8, token, tokenLen), 0u);
    }
    tokenLen = 0;
    if (k.Key().model().fingerprint &&
        k.Touched([&] { return m.FidoGetUvPermissionToken(k.Record(), token, &tokenLen); }) == 0)
        secrets.push_back(Hex(token, tokenLen));
    m.KaFidoConfig(k.Record(), 1, 1, 1);
    // Item 07 proves the key's secret with an answer to a challenge.
    EXPECT_EQ(m.FidoWriteConfigItem07(k.Record(), reinterpret_cast<const uint8_t*>(kItemSevenData),
                                      sizeof(kItemSevenData) - 1, 1),
              k.Type() == DEV_TYPE_READER ? DEV_ERR_NOT_SUPPORTED : 0u);
    EXPECT_EQ(k.Control("seed %k rp=example.org rps=2 count=2"), "ok");
    auto list = std::make_unique<CredentialList>();
    std::memset(list.get(), 0, sizeof(*list));
    if (FidoEnumCredentials(h, next.c_str(), 8, list.get()) == 0) {
        EXPECT_EQ(list->count, 4u);
        EXPECT_EQ(FidoDeleteCredential(h, next.c_str(), 8, list->records[0].credId,
                                       list->records[0].credIdLen),
                  0u);
    }
    const uint32_t reset = waitsForTouch ? k.Touched([&] { return FidoReset(h); }) : FidoReset(h);
    EXPECT_EQ(reset, 0u);
    return secrets;
}
