// The manager every real manager starts from: each of its 46 slots answers
// DEV_ERR_NOT_SUPPORTED and touches none of its outputs, so a manager only
// overrides the slots its kind of key can serve.
#pragma once
#include <functional>

#include "device/IDevManager.h"

class CtapLink;

// Whether a CTAP sequence shows its manager busy for its length (the reader
// manager's busy word, while a PIN is set or changed or the key is reset).
enum class MarksBusy { No, Yes };

class DevManagerBase : public IDevManager {
  public:
    uint32_t Connect(const char* path, DevRecord** recOut, uint32_t type) override;
    uint32_t Disconnect(DevRecord* h) override;
    uint32_t FidoGetDevInfo(DevRecord* h, DevInfoBlock* out) override;
    uint32_t FidoReset(DevRecord* h) override;
    uint32_t FidoSetPin(DevRecord* h, const char* pin, uint32_t pinLen) override;
    uint32_t FidoChangePin(DevRecord* h, const char* curPin, uint32_t curLen, const char* newPin,
                           uint32_t newLen) override;
    uint32_t OTPGenerateSeed(DevRecord* h, char* seedText, uint32_t* seedTextLen) override;
    uint32_t OTPWriteHotpSeed(DevRecord* h, const uint8_t* seed, uint32_t seedLen,
                              uint32_t digits) override;
    uint32_t FidoVerifyPin(DevRecord* h, const char* pin, uint32_t pinLen, uint8_t* tokenOut,
                           uint32_t* tokenLenOut) override;
    uint32_t FidoFpEnroll(DevRecord* h, int8_t templateIndex, const char* name,
                          const uint8_t* token, uint32_t tokenLen) override;
    uint32_t FidoFpGetEnrollState(DevRecord* h, uint8_t* stateOut) override;
    uint32_t FidoFpVerify(DevRecord* h, uint8_t* tokenOut, uint32_t* tokenLenOut,
                          uint32_t* retriesLeftOut) override;
    uint32_t FidoFpDelete(DevRecord* h, uint8_t templateId, const uint8_t* token,
                          uint32_t tokenLen) override;
    uint32_t FidoFpRename(DevRecord* h, uint8_t templateId, const char* name, const uint8_t* token,
                          uint32_t tokenLen) override;
    uint32_t FidoFpEnum(DevRecord* h, FpList* out, const uint8_t* token,
                        uint32_t tokenLen) override;
    uint32_t FidoFpGetInfo(DevRecord* h, uint32_t* info, uint32_t* retriesLeft,
                           uint32_t* flag) override;
    uint32_t FidoCancel(DevRecord* h, uint32_t mode) override;
    uint32_t FidoFpEnrollNoAuth(DevRecord* h) override;
    uint32_t FidoSetInterfaces(DevRecord* h, uint8_t disableMask) override;
    uint32_t FidoEnableAutoEnter(DevRecord* h, uint32_t on) override;
    uint32_t FidoSetNumericKeypad(DevRecord* h, uint8_t on) override;
    uint32_t FidoToggleAlwaysUv(DevRecord* h) override;
    uint32_t OTPEnumAccount(DevRecord* h, OtpAccountTable* table, uint32_t* countOut) override;
    uint32_t OTPAddAccountBase32(DevRecord* h, const char* name, const char* issuer,
                                 const char* base32Secret, uint32_t isTotp, uint32_t algorithm,
                                 uint32_t period, uint32_t digits,
                                 uint32_t buttonRequired) override;
    uint32_t OTPDeleteAccount(DevRecord* h, const char* name, const char* issuer) override;
    uint32_t OTPRefreshToken(DevRecord* h, const char* name, const char* issuer, uint32_t period,
                             char* codeOut) override;
    uint32_t OTPRefreshTouchToken(DevRecord* h, const char* name, const char* issuer,
                                  char* codeOut) override;
    uint32_t OTPReset(DevRecord* h) override;
    uint32_t OTPAddAccount(DevRecord* h, const char* name, const char* issuer, const char* secret,
                           uint32_t isHex, uint32_t isTotp, uint32_t algorithm, uint32_t period,
                           uint32_t digits, uint32_t buttonRequired) override;
    uint32_t FidoWriteConfigItem07(DevRecord* h, const uint8_t* data, uint32_t len,
                                   uint32_t arg) override;
    uint32_t FidoToggleAlwaysUvAuth(DevRecord* h, const uint8_t* token, uint32_t tokenLen) override;
    uint32_t FidoGetPinPermissionToken(DevRecord* h, const char* pin, uint32_t pinLen,
                                       uint8_t* tokenOut, uint32_t* tokenLenOut) override;
    uint32_t FidoGetUvPermissionToken(DevRecord* h, uint8_t* tokenOut,
                                      uint32_t* tokenLenOut) override;
    uint32_t FidoSetConfigItem09(DevRecord* h, uint32_t value) override;
    uint32_t FidoSetMinPinLength(DevRecord* h, uint8_t minLen, const uint8_t* token,
                                 uint32_t tokenLen) override;
    uint32_t FidoSetMinPinLengthComplex(DevRecord* h, uint8_t minLen, const uint8_t* token,
                                        uint32_t tokenLen) override;
    uint32_t KaFidoSetComplexPinStatus(DevRecord* h, uint32_t value) override;
    uint32_t KaFidoGetComplexPinStatus(DevRecord* h, uint8_t* statusOut) override;
    uint32_t FidoHIDCheckState(DevRecord* h, uint32_t* presentOut) override;
    uint8_t GetDevManagerType() override;
    uint32_t FidoGetMinPinLen(DevRecord* h, uint32_t* minLenOut) override;
    uint32_t FidoEnumCredentials(DevRecord* h, const char* pin, uint32_t pinLen,
                                 CredentialList* out,
                                 const std::atomic<bool>* stop = nullptr) override;
    uint32_t FidoDeleteCredential(DevRecord* h, const char* pin, uint32_t pinLen,
                                  const uint8_t* credId, uint32_t credIdLen) override;
    uint32_t OTPGetUsage(DevRecord* h, uint32_t* totalOut, uint32_t* usedOut) override;
    uint32_t FidoResetApplets(DevRecord* h) override;
    uint32_t KaFidoConfig(DevRecord* h, int32_t item04, int32_t item02, int32_t item06) override;

  protected:
    // The one way an operation reaches a key's CTAP side: body runs with a
    // link to the key as one sequence under the device lock; on a card the
    // FIDO applet is selected first, on a CTAPHID key the sequence has a
    // caller-framed channel of its own (INIT first, the mode off again on
    // every way out). The base reaches no key: DEV_ERR_NOT_SUPPORTED.
    virtual uint32_t WithCtapLink(DevRecord* h, MarksBusy busy,
                                  const std::function<uint32_t(CtapLink&)>& body);
};
