// The device-API calls of the FIDO and fingerprint pages and their dialogs,
// as one table. The program uses the device API itself; a test may put its
// own table in place (to count the calls, or to hold one back until it
// cancels), and every worker keeps the table it started with.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "device/CredentialList.h"
#include "device/DevInfoBlock.h"

struct FidoCalls {
    std::function<uint32_t(uint32_t h, const char* pin, uint32_t pinLen)> FidoSetPin;
    std::function<uint32_t(uint32_t h, const char* cur, uint32_t curLen, const char* pin,
                           uint32_t pinLen)>
        FidoChangePin;
    std::function<uint32_t(uint32_t h, const char* pin, uint32_t pinLen, uint8_t* token,
                           uint32_t* tokenLen)>
        FidoVerifyPin;
    std::function<uint32_t(uint32_t h)> FidoReset;
    std::function<uint32_t(uint32_t h, DevInfoBlock* out)> FidoGetDevInfo;
    std::function<uint32_t(uint32_t h, const char* pin, uint32_t pinLen, CredentialList* out)>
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
    std::function<uint32_t(uint32_t h, uint32_t mode)> FidoCancel;

    // The device API itself.
    static FidoCalls Real();
};

// The table in use (any thread). Keep the pointer for the length of a piece
// of work: a table replaced meanwhile stays alive for it.
std::shared_ptr<const FidoCalls> CurrentFidoCalls();

// Puts `calls` in place for the length of a scope (tests).
class ScopedFidoCalls {
  public:
    explicit ScopedFidoCalls(FidoCalls calls);
    ~ScopedFidoCalls();
    ScopedFidoCalls(const ScopedFidoCalls&) = delete;
    ScopedFidoCalls& operator=(const ScopedFidoCalls&) = delete;

  private:
    std::shared_ptr<const FidoCalls> m_previous;
};
