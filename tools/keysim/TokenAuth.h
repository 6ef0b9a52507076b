// Checks a command's pinUvAuthParam: made with the current PIN/UV auth
// token of the protocol named beside it, over the bytes as received, and
// (on CTAP 2.1 keys) with the permission and RP the command needs.
#pragma once
#include <string>

#include "CtapParams.h"
#include "KeyState.h"

namespace keysim {

struct TokenScope {
    uint8_t permission = 0;  // needed on a CTAP 2.1 key; 0: none (preview commands)
    bool rpScoped = false;   // the command concerns one RP...
    std::string rpId;        // ...this one (a token bound to another is refused)
    bool bindRp = false;     // a token not yet bound is bound to rpId
};

// 0, or the CTAP error: CTAP2_ERR_MISSING_PARAMETER without a protocol,
// CTAP1_ERR_INVALID_PARAMETER for one the key does not speak,
// CTAP2_ERR_PIN_AUTH_INVALID for a wrong param or a token without the
// scope. The param itself must be present (absent means something else
// for each command).
uint8_t CheckTokenAuth(KeyState& state, const CtapParams& params, int64_t protocolKey,
                       int64_t authKey, const crypto::Bytes& message, const TokenScope& scope);

// Commands made of a subcommand (credential management, authenticatorConfig)
// share one parameter layout.
enum SubCommandParam : int64_t {
    SUB_COMMAND = 1,
    SUB_COMMAND_PARAMS = 2,
    SUB_PROTOCOL = 3,
    SUB_AUTH = 4,
};

// The subcommand and its parameters (null when absent); 0 or the CTAP error.
uint8_t ReadSubCommand(const CtapParams& params, const cbor::Value** sub,
                       const cbor::Value** subParams);
// CheckTokenAuth over prefix, the subcommand byte and its parameters' bytes
// as received.
uint8_t CheckSubCommandAuth(KeyState& state, const CtapParams& params, crypto::Bytes prefix,
                            uint8_t sub, const TokenScope& scope);

}  // namespace keysim
