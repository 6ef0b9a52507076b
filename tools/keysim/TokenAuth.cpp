#include "TokenAuth.h"

#include "Authenticator.h"
#include "PinProtocol.h"

namespace keysim {

uint8_t CheckTokenAuth(KeyState& state, const CtapParams& params, int64_t protocolKey,
                       int64_t authKey, const crypto::Bytes& message, const TokenScope& scope) {
    using Type = cbor::Value::Type;
    const cbor::Value* version;
    const cbor::Value* auth;
    if (uint8_t status = params.Get(authKey, Type::Bytes, true, &auth)) return status;
    if (uint8_t status = params.Get(protocolKey, Type::Unsigned, true, &version)) return status;
    if (!SupportsPinProtocol(state.model, version->number)) return CTAP1_ERR_INVALID_PARAMETER;
    FidoState& f = state.fido;
    const crypto::Bytes& token = f.protocols[version->number - 1].token;
    const PinProtocol& protocol = *FindPinProtocol(version->number);
    if (token.empty() || !VerifyPinUvAuth(protocol, token, message, auth->bytes))
        return CTAP2_ERR_PIN_AUTH_INVALID;
    if (!state.model.fido21 || scope.permission == 0) return CTAP2_OK;
    if ((f.permissions & scope.permission) == 0) return CTAP2_ERR_PIN_AUTH_INVALID;
    if (!f.permissionsRpId.empty() && (!scope.rpScoped || f.permissionsRpId != scope.rpId))
        return CTAP2_ERR_PIN_AUTH_INVALID;
    if (scope.bindRp && f.permissionsRpId.empty()) f.permissionsRpId = scope.rpId;
    return CTAP2_OK;
}

}  // namespace keysim
