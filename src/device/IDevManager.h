// One open device is served by one device manager: 46 operations in a fixed
// slot order, each taking the device record first (but for Connect and
// GetDevManagerType). The device API picks the manager when the device is
// opened and forwards every call to one slot.
#pragma once
#include <atomic>
#include <cstdint>

#include "device/DevInfoBlock.h"
#include "device/DevRecord.h"

// Used here only through pointers, so declaring them is enough.
struct OtpAccountTable;
struct CredentialList;

// Every operation is pure virtual and returns a uint32_t result, except GetDevManagerType, which
// returns a uint8_t. A default argument, such as stop on FidoEnumCredentials, comes from the
// static type at the call, so calls through this interface get nullptr whatever an override
// declares. The numbered groups follow declaration order, so inserting or moving a declaration
// shifts the slot of every one after it.
class IDevManager {
  public:
    // Lets a manager be destroyed through an IDevManager pointer.
    virtual ~IDevManager() = default;

    // 0-1: opening and closing. Connect hands out the new device record.
    virtual uint32_t Connect(const char* path, DevRecord** recOut, uint32_t type) = 0;
    virtual uint32_t Disconnect(DevRecord* h) = 0;
    // 2-8: device information, reset, PIN, HOTP slot.
    virtual uint32_t FidoGetDevInfo(DevRecord* h, DevInfoBlock* out) = 0;
    virtual uint32_t FidoReset(DevRecord* h) = 0;
    virtual uint32_t FidoSetPin(DevRecord* h, const char* pin, uint32_t pinLen) = 0;
    // The current and new PIN each carry their own length.
    virtual uint32_t FidoChangePin(DevRecord* h, const char* curPin, uint32_t curLen,
                                   const char* newPin, uint32_t newLen) = 0;
    virtual uint32_t OTPGenerateSeed(DevRecord* h, char* seedText, uint32_t* seedTextLen) = 0;
    // Seed bytes come with their length; digits is a separate count.
    virtual uint32_t OTPWriteHotpSeed(DevRecord* h, const uint8_t* seed, uint32_t seedLen,
                                      uint32_t digits) = 0;
    // tokenOut and tokenLenOut have the same pointer-and-length shape as the token and tokenLen
    // inputs of the later operations.
    virtual uint32_t FidoVerifyPin(DevRecord* h, const char* pin, uint32_t pinLen,
                                   uint8_t* tokenOut, uint32_t* tokenLenOut) = 0;
    // 9-17: fingerprints.
    virtual uint32_t FidoFpEnroll(DevRecord* h, int8_t templateIndex, const char* name,
                                  const uint8_t* token, uint32_t tokenLen) = 0;
    virtual uint32_t FidoFpGetEnrollState(DevRecord* h, uint8_t* stateOut) = 0;
    // One call fills three outputs: the token, its length and retriesLeftOut.
    virtual uint32_t FidoFpVerify(DevRecord* h, uint8_t* tokenOut, uint32_t* tokenLenOut,
                                  uint32_t* retriesLeftOut) = 0;
    virtual uint32_t FidoFpDelete(DevRecord* h, uint8_t templateId, const uint8_t* token,
                                  uint32_t tokenLen) = 0;
    virtual uint32_t FidoFpRename(DevRecord* h, uint8_t templateId, const char* name,
                                  const uint8_t* token, uint32_t tokenLen) = 0;
    virtual uint32_t FidoFpEnum(DevRecord* h, FpList* out, const uint8_t* token,
                                uint32_t tokenLen) = 0;
    virtual uint32_t FidoFpGetInfo(DevRecord* h, uint32_t* info, uint32_t* retriesLeft,
                                   uint32_t* flag) = 0;
    virtual uint32_t FidoCancel(DevRecord* h, uint32_t mode) = 0;
    // Takes only the record, unlike FidoFpEnroll, which needs a token.
    virtual uint32_t FidoFpEnrollNoAuth(DevRecord* h) = 0;
    // 18-21: interfaces and options.
    virtual uint32_t FidoSetInterfaces(DevRecord* h, uint8_t disableMask) = 0;
    virtual uint32_t FidoEnableAutoEnter(DevRecord* h, uint32_t on) = 0;
    virtual uint32_t FidoSetNumericKeypad(DevRecord* h, uint8_t on) = 0;
    // Takes no token; FidoToggleAlwaysUvAuth in slot 30 is the variant that does.
    virtual uint32_t FidoToggleAlwaysUv(DevRecord* h) = 0;
    // 22-28: OTP accounts.
    virtual uint32_t OTPEnumAccount(DevRecord* h, OtpAccountTable* table, uint32_t* countOut) = 0;
    // Many uint32_t parameters stand in a row, so the compiler cannot catch two swapped at a call;
    // arguments must follow this order exactly.
    virtual uint32_t OTPAddAccountBase32(DevRecord* h, const char* name, const char* issuer,
                                         const char* base32Secret, uint32_t isTotp,
                                         uint32_t algorithm, uint32_t period, uint32_t digits,
                                         uint32_t buttonRequired) = 0;
    virtual uint32_t OTPDeleteAccount(DevRecord* h, const char* name, const char* issuer) = 0;
    virtual uint32_t OTPRefreshToken(DevRecord* h, const char* name, const char* issuer,
                                     uint32_t period, char* codeOut) = 0;
    // Unlike OTPRefreshToken, takes no period.
    virtual uint32_t OTPRefreshTouchToken(DevRecord* h, const char* name, const char* issuer,
                                          char* codeOut) = 0;
    virtual uint32_t OTPReset(DevRecord* h) = 0;
    // Same order as OTPAddAccountBase32, with isHex added between secret and isTotp.
    virtual uint32_t OTPAddAccount(DevRecord* h, const char* name, const char* issuer,
                                   const char* secret, uint32_t isHex, uint32_t isTotp,
                                   uint32_t algorithm, uint32_t period, uint32_t digits,
                                   uint32_t buttonRequired) = 0;
    // 29-37: configuration and permission tokens.
    virtual uint32_t FidoWriteConfigItem07(DevRecord* h, const uint8_t* data, uint32_t len,
                                           uint32_t arg) = 0;
    virtual uint32_t FidoToggleAlwaysUvAuth(DevRecord* h, const uint8_t* token,
                                            uint32_t tokenLen) = 0;
    virtual uint32_t FidoGetPinPermissionToken(DevRecord* h, const char* pin, uint32_t pinLen,
                                               uint8_t* tokenOut, uint32_t* tokenLenOut) = 0;
    // Takes no PIN, unlike FidoGetPinPermissionToken.
    virtual uint32_t FidoGetUvPermissionToken(DevRecord* h, uint8_t* tokenOut,
                                              uint32_t* tokenLenOut) = 0;
    virtual uint32_t FidoSetConfigItem09(DevRecord* h, uint32_t value) = 0;
    virtual uint32_t FidoSetMinPinLength(DevRecord* h, uint8_t minLen, const uint8_t* token,
                                         uint32_t tokenLen) = 0;
    // Same signature as FidoSetMinPinLength, but a separate slot.
    virtual uint32_t FidoSetMinPinLengthComplex(DevRecord* h, uint8_t minLen, const uint8_t* token,
                                                uint32_t tokenLen) = 0;
    virtual uint32_t KaFidoSetComplexPinStatus(DevRecord* h, uint32_t value) = 0;
    // The setter takes a uint32_t, but the getter writes a single byte.
    virtual uint32_t KaFidoGetComplexPinStatus(DevRecord* h, uint8_t* statusOut) = 0;
    // 38-40: presence, manager type, minimum PIN length.
    virtual uint32_t FidoHIDCheckState(DevRecord* h, uint32_t* presentOut) = 0;
    virtual uint8_t GetDevManagerType() = 0;
    virtual uint32_t FidoGetMinPinLen(DevRecord* h, uint32_t* minLenOut) = 0;
    // 41-45: credentials, usage, applet reset, vendor configuration.
    // A set `stop` ends the read at the next relying party (DEV_ERR_STOPPED).
    virtual uint32_t FidoEnumCredentials(DevRecord* h, const char* pin, uint32_t pinLen,
                                         CredentialList* out,
                                         const std::atomic<bool>* stop = nullptr) = 0;
    virtual uint32_t FidoDeleteCredential(DevRecord* h, const char* pin, uint32_t pinLen,
                                          const uint8_t* credId, uint32_t credIdLen) = 0;
    virtual uint32_t OTPGetUsage(DevRecord* h, uint32_t* totalOut, uint32_t* usedOut) = 0;
    virtual uint32_t FidoResetApplets(DevRecord* h) = 0;
    // The three items are signed, unlike the unsigned values of the other setters.
    virtual uint32_t KaFidoConfig(DevRecord* h, int32_t item04, int32_t item02, int32_t item06) = 0;
};
