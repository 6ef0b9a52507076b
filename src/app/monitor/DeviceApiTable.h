// The device-API calls the program makes, as one table: the device threads,
// the pages and their dialogs all call the key through it. The program uses
// the device API itself; a test puts its own table in place (to count the
// calls, refuse an open, or hold one back until it cancels) with
// ScopedDeviceApi.
//
// One rule for every caller, on any thread: call through CurrentDeviceApi().
// Work that goes on by itself (a worker's job, a cancel sent for it, the
// device threads' run) takes the pointer when it starts and keeps it until it
// ends: a table replaced meanwhile stays alive, unchanged, for whoever still
// holds it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "device/CredentialList.h"
#include "device/DevInfoBlock.h"
#include "device/DevTypes.h"
#include "device/OtpAccount.h"

struct DeviceApiTable {
    // The device threads: finding, opening and watching a key.
    std::function<uint32_t(DevFilterTable filter, char* listOut, uint32_t* lenInOut)> EnumDevices;
    std::function<uint32_t(const char* readerName, uint32_t* supportedOut)> IsSupportedReaderCard;
    std::function<uint32_t(const char* path, uint32_t* handleOut)> FidoHIDConnect;
    std::function<uint32_t(uint32_t handle)> FidoHIDDisConnect;
    std::function<uint32_t(uint32_t handle, DevInfoBlock* out)> FidoGetDevInfo;
    std::function<uint32_t(uint32_t handle, uint32_t* minLenOut)> FidoGetMinPinLen;
    std::function<uint32_t(uint32_t handle, uint8_t* statusOut)> KaFidoGetComplexPinStatus;
    std::function<uint32_t(uint32_t handle, uint32_t* presentOut)> FidoHIDCheckState;

    // The FIDO and fingerprint pages and their dialogs.
    std::function<uint32_t(uint32_t h, const char* pin, uint32_t pinLen)> FidoSetPin;
    std::function<uint32_t(uint32_t h, const char* cur, uint32_t curLen, const char* pin,
                           uint32_t pinLen)>
        FidoChangePin;
    std::function<uint32_t(uint32_t h, const char* pin, uint32_t pinLen, uint8_t* token,
                           uint32_t* tokenLen)>
        FidoVerifyPin;
    std::function<uint32_t(uint32_t h)> FidoReset;
    // A set `stop` ends the read at the next relying party.
    std::function<uint32_t(uint32_t h, const char* pin, uint32_t pinLen, CredentialList* out,
                           const std::atomic<bool>* stop)>
        FidoEnumCredentials;
    std::function<uint32_t(uint32_t h, const char* pin, uint32_t pinLen, const uint8_t* credId,
                           uint32_t credIdLen)>
        FidoDeleteCredential;
    std::function<uint32_t(uint32_t h, int8_t index, const char* name, const uint8_t* token,
                           uint32_t tokenLen)>
        FidoFpEnroll;
    std::function<uint32_t(uint32_t h)> FidoFpEnrollNoAuth;
    std::function<uint32_t(uint32_t h, uint8_t* state)> FidoFpGetEnrollState;
    std::function<uint32_t(uint32_t h, uint8_t* token, uint32_t* tokenLen, uint32_t* retries)>
        FidoFpVerify;
    std::function<uint32_t(uint32_t h, uint8_t id, const uint8_t* token, uint32_t tokenLen)>
        FidoFpDelete;
    std::function<uint32_t(uint32_t h, uint8_t id, const char* name, const uint8_t* token,
                           uint32_t tokenLen)>
        FidoFpRename;
    std::function<uint32_t(uint32_t h, FpList* out, const uint8_t* token, uint32_t tokenLen)>
        FidoFpEnum;
    std::function<uint32_t(uint32_t h, uint32_t* info, uint32_t* retries, uint32_t* flag)>
        FidoFpGetInfo;
    // Ends a running exchange that waits for the user (a touch).
    std::function<uint32_t(uint32_t h, uint32_t mode)> FidoCancel;

    // The HOTP, settings and TOTP pages and their dialogs.
    std::function<uint32_t(uint32_t h, OtpAccountTable* table, uint32_t* countOut)> OTPEnumAccount;
    std::function<uint32_t(uint32_t h, uint32_t* totalOut, uint32_t* usedOut)> OTPGetUsage;
    std::function<uint32_t(uint32_t h, const char* name, const char* issuer, const char* secret,
                           uint32_t isHex, uint32_t isTotp, uint32_t algorithm, uint32_t period,
                           uint32_t digits, uint32_t buttonRequired)>
        OTPAddAccount;
    std::function<uint32_t(uint32_t h, const char* name, const char* issuer)> OTPDeleteAccount;
    std::function<uint32_t(uint32_t h, const char* name, const char* issuer, uint32_t period,
                           char* codeOut)>
        OTPRefreshToken;
    std::function<uint32_t(uint32_t h, const char* name, const char* issuer, char* codeOut)>
        OTPRefreshTouchToken;
    std::function<uint32_t(uint32_t h, char* seedText, uint32_t* seedTextLen)> OTPGenerateSeed;
    std::function<uint32_t(uint32_t h, const char* seedText, uint32_t textLen, uint32_t isHex,
                           uint32_t digits)>
        OTPWriteHotpSeed;
    std::function<uint32_t(uint32_t h)> OTPDeleteHotpSeed;
    std::function<uint32_t(uint32_t h, uint32_t fidoOn, uint32_t otpOn, int32_t ccidOn)>
        FidoSetInterfaces;
    std::function<uint32_t(uint32_t h, uint32_t on)> FidoEnableAutoEnter;
    std::function<uint32_t(uint32_t h, uint32_t on)> FidoSetNumericKeypad;

    // The device API itself.
    static DeviceApiTable Real();
};

// The table in place (any thread). Keep the pointer for the length of a
// piece of work.
std::shared_ptr<const DeviceApiTable> CurrentDeviceApi();

// Puts `table` in place for the length of a scope (tests). Scopes end in the
// reverse order of their start; work started meanwhile keeps `table` after
// the scope ends.
class ScopedDeviceApi {
  public:
    explicit ScopedDeviceApi(DeviceApiTable table);
    ~ScopedDeviceApi();
    ScopedDeviceApi(const ScopedDeviceApi&) = delete;
    ScopedDeviceApi& operator=(const ScopedDeviceApi&) = delete;

  private:
    std::shared_ptr<const DeviceApiTable> m_previous;
};
