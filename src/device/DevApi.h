// The device API: the one door of the application into the device layer.
// Flat functions on a 32-bit device handle; each looks the handle up and
// forwards to one slot of the device's manager. Results are the device
// layer's codes: 1 for an unknown handle, 0x1001 for a bad argument found
// here (before the handle is looked at), else the manager's result.
#pragma once
#include <cstdint>
#include <memory>

#include "device/CcidChannel.h"  // IsSupportedReaderCard, also part of this API
#include "device/DevInfoBlock.h"
#include "device/DevTypes.h"
#include "device/IDevManager.h"

// Opening, closing, presence.
uint32_t EnumDevices(DevFilterTable filter, char* listOut, uint32_t* lenInOut);
std::unique_ptr<IDevManager> CreateDevManager(uint32_t type);
uint32_t FidoHIDConnect(const char* devNameUtf8, uint32_t* handleOut);
uint32_t FidoHIDDisConnect(uint32_t handle);
// An unknown handle is reported absent (result 0), so a poller sees a
// closed device as removed.
uint32_t FidoHIDCheckState(uint32_t handle, uint32_t* presentOut);

// Device information.
uint32_t FidoGetDevInfo(uint32_t handle, DevInfoBlock* out);
uint32_t FidoGetMinPinLen(uint32_t handle, uint32_t* minLenOut);
uint32_t KaFidoGetComplexPinStatus(uint32_t handle, uint8_t* statusOut);

// FIDO: reset, PIN, credentials.
uint32_t FidoReset(uint32_t handle);
uint32_t FidoSetPin(uint32_t handle, const char* pinUtf8, uint32_t pinLen);
uint32_t FidoChangePin(uint32_t handle, const char* curPinUtf8, uint32_t curLen,
                       const char* newPinUtf8, uint32_t newLen);
uint32_t FidoVerifyPin(uint32_t handle, const char* pin, uint32_t pinLen, uint8_t* tokenOut,
                       uint32_t* tokenLenOut);
// A set `stop` ends the read at its next step (a relying party, a
// credential), or a wait for the key's lock at once: DEV_ERR_STOPPED, with
// what was read so far.
uint32_t FidoEnumCredentials(uint32_t handle, const char* pinUtf8, uint32_t pinLen,
                             CredentialList* out, const std::atomic<bool>* stop = nullptr);
uint32_t FidoDeleteCredential(uint32_t handle, const char* pinUtf8, uint32_t pinLen,
                              const uint8_t* credId, uint32_t credIdLen);

// Fingerprints.
uint32_t FidoFpEnroll(uint32_t handle, int8_t templateIndex, const char* nameUtf8,
                      const uint8_t* token, uint32_t tokenLen);
uint32_t FidoFpGetEnrollState(uint32_t handle, uint8_t* stateOut);
uint32_t FidoFpVerify(uint32_t handle, uint8_t* tokenOut, uint32_t* tokenLenOut,
                      uint32_t* retriesLeftOut);
uint32_t FidoFpDelete(uint32_t handle, uint8_t templateId, const uint8_t* token, uint32_t tokenLen);
uint32_t FidoFpRename(uint32_t handle, uint8_t templateId, const char* nameUtf8,
                      const uint8_t* token, uint32_t tokenLen);
uint32_t FidoFpEnum(uint32_t handle, FpList* out, const uint8_t* token, uint32_t tokenLen);
uint32_t FidoFpGetInfo(uint32_t handle, uint32_t* info, uint32_t* retriesLeft, uint32_t* flag);
uint32_t FidoCancel(uint32_t handle, uint32_t mode);
uint32_t FidoFpEnrollNoAuth(uint32_t handle);

// Interfaces and options.
uint32_t FidoSetInterfaces(uint32_t handle, uint32_t fidoOn, uint32_t otpOn, int32_t ccidOn);
uint32_t FidoEnableAutoEnter(uint32_t handle, uint32_t on);
uint32_t FidoSetNumericKeypad(uint32_t handle, uint32_t on);

// HOTP slot. Seeds are decoded here; a seed that does not decode whole, or
// decodes to nothing or to more than 64 bytes, is refused (0x1001).
uint32_t OTPGenerateSeed(uint32_t handle, char* seedText, uint32_t* seedTextLen);
uint32_t OTPWriteHotpSeedBase32(uint32_t handle, const char* base32Text, uint32_t textLen,
                                uint32_t digits);
uint32_t OTPWriteHotpSeed(uint32_t handle, const char* seedText, uint32_t textLen, uint32_t isHex,
                          uint32_t digits);
uint32_t OTPDeleteHotpSeed(uint32_t handle);

// OTP accounts.
uint32_t OTPEnumAccount(uint32_t handle, OtpAccountTable* table, uint32_t* countOut);
uint32_t OTPAddAccount(uint32_t handle, const char* name, const char* issuer, const char* secret,
                       uint32_t isHex, uint32_t isTotp, uint32_t algorithm, uint32_t period,
                       uint32_t digits, uint32_t buttonRequired);
uint32_t OTPDeleteAccount(uint32_t handle, const char* name, const char* issuer);
uint32_t OTPRefreshToken(uint32_t handle, const char* name, const char* issuer, uint32_t period,
                         char* codeOut);
uint32_t OTPRefreshTouchToken(uint32_t handle, const char* name, const char* issuer, char* codeOut);
uint32_t OTPGetUsage(uint32_t handle, uint32_t* totalOut, uint32_t* usedOut);
