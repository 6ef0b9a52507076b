// The OTP account operations over a manager's OTP port.
#include "device/otp/OtpOps.h"

#include <cstring>
#include <vector>

#include "device/ApduLength.h"
#include "device/DevConvert.h"
#include "device/DevTypes.h"
#include "device/KeyGone.h"
#include "device/SecretText.h"
#include "device/otp/OtpSeal.h"
#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"
#include "runtime/KaSystem.h"

namespace {

const uint8_t kListFirst[4] = {0x80, 0xC5, 0x05, 0x00};
const uint8_t kListNext[4] = {0x80, 0xC5, 0x05, 0x01};
const uint8_t kWrite[4] = {0x80, 0xC5, 0x05, 0x02};
const uint8_t kUsage[6] = {0x80, 0xC5, 0x05, 0x03, 0x01, 0x00};
constexpr uint8_t kListAccounts = 0x03;
constexpr uint8_t kCodeByTime = 0x01;
constexpr uint8_t kCodeByTouch = 0x02;
constexpr uint32_t kSwRecordNotFound = DEV_ERR_CARD_SW | 0x6A83;
constexpr int kListAttempts = 4;
constexpr uint32_t kListRetryPauseMs = 200;
// With fewer seconds than this left in the period, the next period's code
// is asked for: the user could not type the current one in time.
constexpr uint32_t kRefreshMargin = 6;
constexpr uint32_t kDefaultCapacity = 50;

// Each step logs the failure it finds itself, once; a failed exchange was
// logged below the port, and the device API names the operation's result.

// The reply's data without its status word, or the status word's code: an
// exchange's result r is passed through. A status word other than 90 00 is
// logged, unless it is `answer`, one the caller takes as an answer.
uint32_t ReplyData(uint32_t r, const SecureBytes& reply, uint32_t* dataLen, uint32_t answer = 0) {
    *dataLen = 0;
    if (r != 0) return r;
    r = StatusWordToResult(reply.data(), reply.size32());
    if (r == 0)
        *dataLen = reply.size32() - 2;
    else if (r != answer)
        KA_LOG_RESULT(r);
    return r;
}

// One part of the listing taken into the accumulator.
uint32_t AppendListPart(OtpListAccumulator* acc, const SecureBytes& reply, uint32_t dataLen,
                        bool* more) {
    const uint32_t r = acc->AppendPart(reply.data(), dataLen, more);
    if (r != 0) KA_LOG_RESULT(r);
    return r;
}

// One attempt at the whole listing, from its first part.
uint32_t ListOnce(OtpPort& port, uint32_t t, OtpListAccumulator* acc) {
    uint8_t data[9];
    data[0] = kListAccounts;
    OtpPutTime(t, data + 1);
    std::vector<uint8_t> apdu = BuildApdu(kListFirst, data, 9, port.ListFirstExtended());
    SecureBytes reply;
    uint32_t dataLen = 0;
    uint32_t r = ReplyData(port.Exchange(apdu, &reply, true), reply, &dataLen, kSwRecordNotFound);
    if (r == kSwRecordNotFound) {
        KA_LOG(LOG_LEVEL_TRACE, "NO Account found!");
        return 0;
    }
    bool more = false;
    if (r == 0) r = AppendListPart(acc, reply, dataLen, &more);
    apdu = BuildApdu(kListNext, data + 1, 8, port.ListNextExtended());
    while (r == 0 && more) {
        r = ReplyData(port.Exchange(apdu, &reply, true), reply, &dataLen);
        if (r == 0) r = AppendListPart(acc, reply, dataLen, &more);
    }
    return r;
}

// A code request (80 C5 05 00 with one-byte Lc) after the applet selection:
// the kind of code, the 8-byte time, issuer and name. *dataLen is the
// reply's data without the status word.
uint32_t RequestCode(OtpPort& port, uint8_t kind, uint32_t t, const char* issuer, const char* name,
                     SecureBytes* reply, uint32_t* dataLen) {
    std::vector<uint8_t> data(9);
    data[0] = kind;
    OtpPutTime(t, data.data() + 1);
    OtpAppendNames(issuer, name, &data);
    uint32_t r = port.Select();
    if (r == 0)
        r = port.Exchange(
            BuildApdu(kListFirst, data.data(), static_cast<uint32_t>(data.size()), false), reply,
            true);
    return ReplyData(r, *reply, dataLen);
}

// The end of an operation: its leave line with its result. The step that
// failed logged its failure already.
uint32_t Leave(const char* operation, uint32_t r) {
    KA_LOG(LOG_LEVEL_TRACE, "%s leave, u4Result=%08X", operation, r);
    return r;
}

// A code text of at most 17 bytes and its NUL.
void CopyCode(char* codeOut, const char* code, uint32_t len) {
    if (len > OTP_CODE_MAX) len = OTP_CODE_MAX;
    std::memcpy(codeOut, code, len);
    codeOut[len] = '\0';
}

}  // namespace

uint32_t OtpEnumAccounts(OtpPort& port, OtpAccountTable* table, uint32_t* countOut) {
    OtpListAccumulator acc;
    uint32_t t = 0;
    GetHostTime(&t);
    uint32_t r = 0;
    for (int attempt = 0; attempt < kListAttempts; ++attempt) {
        if (attempt != 0) KaSleep(kListRetryPauseMs);
        // Nothing of a failed attempt may reach the table.
        acc.Clear();
        r = port.Select();
        if (r == 0) r = ListOnce(port, t, &acc);
        if (r == 0 || KeyGone(r)) break;
    }
    uint32_t count = 0;
    if (r == 0) {
        r = acc.Parse(table, &count);
        if (r != 0) KA_LOG_RESULT(r);
    }
    if (r == 0 && countOut != nullptr) *countOut = count;
    return Leave("OTPEnumAccount", r);
}

uint32_t OtpAddAccount(OtpPort& port, const OtpAccountSpec& spec, const uint8_t* secret,
                       uint32_t secretLen) {
    uint8_t plain[OTP_ENTRY_MAX];
    const uint32_t len = OtpBuildEntry(spec, secret, secretLen, plain);
    // Where the transport has no long APDUs, an entry they would need is
    // refused before anything is sent.
    uint32_t r = CheckApduDataFits("OTPAddAccount", OtpSealedDataLen(len), port.ExtendedLc());
    if (r == 0) r = OtpSealedWrite(port, kWrite, OtpSealIv::Account, plain, len);
    KaSecureZero(plain, sizeof(plain));
    return Leave("OTPAddAccount", r);
}

uint32_t OtpAddAccountText(OtpPort& port, const OtpAccountSpec& spec, const char* secret,
                           bool isHex) {
    uint32_t r = OtpCheckAccount(spec);
    if (r == 0 && secret == nullptr) r = DEV_ERR_BAD_PARAM;
    if (r != 0) {
        KA_LOG_PARAM_FAIL("OTPAddAccount", "an account argument out of range");
        return r;
    }
    uint8_t bytes[OTP_SECRET_MAX] = {};
    uint32_t len = 0;
    r = DecodeSecretText(secret, SecretTextLength(secret), isHex, bytes, &len);
    if (r == 0)
        r = OtpAddAccount(port, spec, bytes, len);
    else
        KA_LOG_PARAM_FAIL("OTPAddAccount", "a secret that does not decode to 1..64 bytes");
    KaSecureZero(bytes, sizeof(bytes));
    return r;
}

uint32_t OtpDeleteAccount(OtpPort& port, const char* name, const char* issuer) {
    uint32_t r = OtpCheckNames(name, issuer);
    if (r != 0) {
        KA_LOG_PARAM_FAIL("OTPDeleteAccount", "a name out of range");
        return r;
    }
    uint8_t plain[OTP_ENTRY_MAX];
    const uint32_t len = OtpBuildDeleteEntry(name, issuer, plain);
    return Leave("OTPDeleteAccount", OtpSealedWrite(port, kWrite, OtpSealIv::Account, plain, len));
}

uint32_t OtpRefreshToken(OtpPort& port, const char* name, const char* issuer, uint32_t period,
                         char* codeOut) {
    uint32_t r = OtpCheckNames(name, issuer);
    if (r != 0 || period == 0 || period > 0xFFFF || codeOut == nullptr) {
        KA_LOG_PARAM_FAIL("OTPRefreshToken", "a name, period or output out of range");
        return DEV_ERR_BAD_PARAM;
    }
    uint32_t t = 0;
    GetHostTime(&t);
    if (period - t % period < kRefreshMargin) t += period;
    SecureBytes reply;
    uint32_t dataLen = 0;
    r = RequestCode(port, kCodeByTime, t, issuer, name, &reply, &dataLen);
    OtpAccountRecord rec{};
    uint32_t used = 0;
    if (r == 0) {
        r = OTPParseAccountToken(reply.data(), dataLen, &rec, &used);
        if (r != 0) KA_LOG_RESULT(r);
    }
    if (r == 0)
        CopyCode(codeOut, rec.code, static_cast<uint32_t>(strnlen(rec.code, sizeof(rec.code))));
    KaSecureZero(rec.code, sizeof(rec.code));
    return Leave("OTPRefreshToken", r);
}

uint32_t OtpRefreshTouchToken(OtpPort& port, const char* name, const char* issuer, char* codeOut) {
    uint32_t r = OtpCheckNames(name, issuer);
    if (r != 0 || codeOut == nullptr) {
        KA_LOG_PARAM_FAIL("OTPRefreshTouchToken", "a name or output out of range");
        return DEV_ERR_BAD_PARAM;
    }
    SecureBytes reply;
    uint32_t dataLen = 0;
    // No time (zero): the key gives the code after its button is pressed.
    r = RequestCode(port, kCodeByTouch, 0, issuer, name, &reply, &dataLen);
    // A length byte, then the code text.
    if (r == 0 && (dataLen < 1 || reply[0] > dataLen - 1)) {
        r = DEV_ERR_BAD_REPLY;
        KA_LOG_RESULT(r);
    }
    if (r == 0) CopyCode(codeOut, reinterpret_cast<const char*>(reply.data() + 1), reply[0]);
    // A touch code leaves with the same line as a time code.
    return Leave("OTPRefreshToken", r);
}

uint32_t OtpResetAccounts(OtpPort& port) {
    SecureBytes reply;
    uint32_t r = port.Select();
    uint32_t dataLen = 0;
    if (r == 0)
        r = ReplyData(port.Exchange(BuildApdu(kWrite, nullptr, 0, false), &reply, false), reply,
                      &dataLen);
    return Leave("OTPReset", r);
}

uint32_t OtpGetUsage(OtpPort& port, uint32_t* totalOut, uint32_t* usedOut) {
    if (totalOut == nullptr || usedOut == nullptr) return DEV_ERR_BAD_PARAM;
    SecureBytes reply;
    // No selection: the listing before it left the OTP applet selected.
    uint32_t r =
        port.Exchange(std::vector<uint8_t>(kUsage, kUsage + sizeof(kUsage)), &reply, false);
    const bool ok = r == 0 && StatusWordToResult(reply.data(), reply.size32()) == 0;
    if (ok && reply.size() >= 4 + 2) {
        *usedOut = static_cast<uint32_t>(reply[0]) << 8 | reply[1];
        *totalOut = static_cast<uint32_t>(reply[2]) << 8 | reply[3];
        return 0;
    }
    // A key that does not answer keeps the usual capacity; only a reply that
    // says 90 00 and then falls short is an error of its own.
    *totalOut = kDefaultCapacity;
    if (ok) {
        r = DEV_ERR_BAD_REPLY;
        KA_LOG_RESULT(r);
    }
    return r;
}
