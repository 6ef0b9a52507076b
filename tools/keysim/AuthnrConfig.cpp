// authenticatorConfig (0x0D): toggleAlwaysUv and setMinPINLength (with
// forceChangePin), authorised by a token with the acfg permission over
// 32 x FF, 0D, the subcommand and its parameters as received.
#include "Authenticator.h"
#include "CtapParams.h"
#include "TokenAuth.h"

namespace keysim {
namespace {

using cbor::Value;
using crypto::Bytes;
using Type = cbor::Value::Type;

uint8_t ToggleAlwaysUv(KeyState& state, const Value*) {
    FidoState& f = state.fido;
    if (f.alwaysUv < 0) return CTAP2_ERR_INVALID_SUBCOMMAND;  // the key has no such option
    f.alwaysUv = f.alwaysUv == 1 ? 0 : 1;
    return CTAP2_OK;
}

uint8_t SetMinPinLength(KeyState& state, const Value* params) {
    FidoState& f = state.fido;
    uint64_t length = f.minPinLength;
    bool force = false;
    if (params != nullptr) {
        const Value* n = params->Find(Value::Int(1));
        const Value* rpIds = params->Find(Value::Int(2));
        const Value* change = params->Find(Value::Int(3));
        if ((n != nullptr && n->type != Type::Unsigned) ||
            (rpIds != nullptr && rpIds->type != Type::Array) ||
            (change != nullptr && change->type != Type::Bool))
            return CTAP2_ERR_CBOR_UNEXPECTED_TYPE;
        if (n != nullptr) length = n->number;
        // This key tells no RP its minimum PIN length.
        if (rpIds != nullptr && !rpIds->items.empty()) return CTAP1_ERR_INVALID_LENGTH;
        force = change != nullptr && change->boolean;
    }
    // The minimum only ever grows (a reset brings it back), and a PIN has
    // at most 63 bytes.
    if (length < f.minPinLength || length > 63) return CTAP2_ERR_PIN_POLICY_VIOLATION;
    if (force && !f.pinSet) return CTAP2_ERR_PIN_NOT_SET;
    f.minPinLength = static_cast<uint32_t>(length);
    if (force || (f.pinSet && f.pinCodePoints < length)) f.forcePinChange = true;
    return CTAP2_OK;
}

struct SubCommand {
    uint8_t id;
    uint8_t (*run)(KeyState& state, const Value* params);
};

const SubCommand kSubCommands[] = {
    {0x02, ToggleAlwaysUv},
    {0x03, SetMinPinLength},
};

}  // namespace

uint8_t RunConfigRequest(KeyState& state, const uint8_t* data, size_t len, bool minPinOnly) {
    CtapParams params;
    if (uint8_t status = params.Parse(data, len)) return status;
    const Value* sub;
    const Value* subParams;
    if (uint8_t status = ReadSubCommand(params, &sub, &subParams)) return status;
    for (const SubCommand& s : kSubCommands) {
        if (s.id != sub->number || (minPinOnly && s.id != 0x03)) continue;
        // A key with a PIN (or a finger) takes configuration only from
        // whoever shows a token.
        const FidoState& f = state.fido;
        const bool protectedKey =
            f.pinSet || (state.model.fingerprint && state.model.info.fpEnrolled);
        if (params.Has(SUB_AUTH) || protectedKey) {
            if (!params.Has(SUB_AUTH)) return CTAP2_ERR_PUAT_REQUIRED;
            Bytes prefix(32, 0xFF);
            prefix.push_back(CTAP2_CONFIG);
            TokenScope scope;
            scope.permission = PERMISSION_ACFG;
            if (uint8_t status = CheckSubCommandAuth(state, params, prefix, s.id, scope))
                return status;
        }
        return s.run(state, subParams);
    }
    return CTAP2_ERR_INVALID_SUBCOMMAND;
}

Outcome CtapConfig(KeyState& state, const uint8_t* data, size_t len) {
    return CtapStatusOnly(RunConfigRequest(state, data, len, false));
}

}  // namespace keysim
