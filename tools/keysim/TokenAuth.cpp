/*
 * Checks pinUvAuthParam values against the key's FIDO state: CheckTokenAuth verifies one with the
 * named protocol's token and then its scope, and the subcommand helpers read the shared layout and
 * build the signed message.
 */
#include "TokenAuth.h"

#include "Authenticator.h"
#include "PinProtocol.h"

namespace keysim {

uint8_t CheckTokenAuth(KeyState& state, const CtapParams& params, int64_t protocolKey,
                       int64_t authKey, const crypto::Bytes& message, const TokenScope& scope) {
    using Type = cbor::Value::Type;
    const cbor::Value* version;
    const cbor::Value* auth;
    // The param is read before the protocol, so a command missing both gets the param's error.
    if (uint8_t status = params.Get(authKey, Type::Bytes, true, &auth)) return status;
    if (uint8_t status = params.Get(protocolKey, Type::Unsigned, true, &version)) return status;
    if (!SupportsPinProtocol(state.model, version->number)) return CTAP1_ERR_INVALID_PARAMETER;
    FidoState& f = state.fido;
    // The index is the protocol number less one, used only after the support check above.
    const crypto::Bytes& token = f.protocols[version->number - 1].token;
    const PinProtocol& protocol = *FindPinProtocol(version->number);
    if (token.empty() || !VerifyPinUvAuth(protocol, token, message, auth->bytes))
        return CTAP2_ERR_PIN_AUTH_INVALID;
    if (!state.model.fido21 || scope.permission == 0) return CTAP2_OK;
    // Any overlap of the token's permission bits with the needed ones passes.
    if ((f.permissions & scope.permission) == 0) return CTAP2_ERR_PIN_AUTH_INVALID;
    // A token bound to an RP serves only commands scoped to that same RP.
    if (!f.permissionsRpId.empty() && (!scope.rpScoped || f.permissionsRpId != scope.rpId))
        return CTAP2_ERR_PIN_AUTH_INVALID;
    // The first bindRp use binds an unbound token, so later commands meet that binding.
    if (scope.bindRp && f.permissionsRpId.empty()) f.permissionsRpId = scope.rpId;
    return CTAP2_OK;
}

uint8_t ReadSubCommand(const CtapParams& params, const cbor::Value** sub,
                       const cbor::Value** subParams) {
    using Type = cbor::Value::Type;
    uint8_t status = params.Get(SUB_COMMAND, Type::Unsigned, true, sub);
    if (status == CTAP2_OK) status = params.Get(SUB_COMMAND_PARAMS, Type::Map, false, subParams);
    return status;
}

uint8_t CheckSubCommandAuth(KeyState& state, const CtapParams& params, crypto::Bytes prefix,
                            uint8_t sub, const TokenScope& scope) {
    // prefix is a copy, so appending here leaves the caller's bytes alone.
    prefix.push_back(sub);
    const crypto::Bytes raw = params.Raw(SUB_COMMAND_PARAMS);
    prefix.insert(prefix.end(), raw.begin(), raw.end());
    return CheckTokenAuth(state, params, SUB_PROTOCOL, SUB_AUTH, prefix, scope);
}

}  // namespace keysim
