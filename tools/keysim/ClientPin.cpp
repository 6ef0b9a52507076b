// authenticatorClientPIN (0x06): PIN retries, key agreement, setting and
// changing the PIN, and the PIN/UV auth tokens, with PIN/UV auth protocols
// one and two. The host's bytes are taken as they come: any key order, any
// length form, checked against what they claim.
#include "Authenticator.h"
#include "CtapParams.h"
#include "FingerWaits.h"
#include "PinProtocol.h"

namespace keysim {
namespace {

using cbor::Value;
using crypto::Bytes;
using Type = cbor::Value::Type;

// Keys of the clientPIN request map.
enum Param : int64_t {
    kProtocol = 1,
    kSubCommand = 2,
    kKeyAgreement = 3,
    kPinUvAuthParam = 4,
    kNewPinEnc = 5,
    kPinHashEnc = 6,
    kPermissions = 9,
    kRpId = 10,
};

struct Request {
    KeyState& state;
    const CtapParams& params;
    // protocol is set only for rows whose needsProtocol is true, and only those handlers read it.
    const PinProtocol* protocol;  // null for the subcommands that need none
};

// Entry order here does not matter, because Encode sorts map keys.
Value CoseKey(const crypto::P256Key& k) {
    return Value::Map({
        {Value::Int(1), Value::Int(2)},    // kty: EC2
        {Value::Int(3), Value::Int(-25)},  // alg: ECDH-ES + HKDF-256
        {Value::Int(-1), Value::Int(1)},   // crv: P-256
        {Value::Int(-2), Value::Bytes(Bytes(k.x.begin(), k.x.end()))},
        {Value::Int(-3), Value::Bytes(Bytes(k.y.begin(), k.y.end()))},
    });
}

// Requires a byte string. Any nonzero status from Get is passed through unchanged.
uint8_t BytesParam(const CtapParams& p, int64_t key, Bytes* out) {
    const Value* v;
    if (uint8_t status = p.Get(key, Type::Bytes, true, &v)) return status;
    *out = v->bytes;
    return CTAP2_OK;
}

// The shared secret with the platform's key (parameter 3).
uint8_t SharedSecret(const Request& r, Bytes* secret) {
    const Value* key;
    if (uint8_t status = r.params.Get(kKeyAgreement, Type::Map, true, &key)) return status;
    const Value* kty = key->Find(Value::Int(1));
    const Value* crv = key->Find(Value::Int(-1));
    const Value* x = key->Find(Value::Int(-2));
    const Value* y = key->Find(Value::Int(-3));
    if (kty == nullptr || !kty->IsInt() || kty->AsInt() != 2 || crv == nullptr || !crv->IsInt() ||
        crv->AsInt() != 1 || x == nullptr || x->type != Type::Bytes || y == nullptr ||
        y->type != Type::Bytes)
        return CTAP1_ERR_INVALID_PARAMETER;
    Bytes z;
    const int version = r.protocol->version;
    if (!crypto::EcdhP256(KeyAgreement(r.state.fido, version), x->bytes, y->bytes, &z))
        return CTAP1_ERR_INVALID_PARAMETER;
    *secret = r.protocol->kdf(z);
    return CTAP2_OK;
}

// Whether the PIN may be tried at all.
uint8_t PinUsable(const FidoState& f) {
    // Checked in this order: PIN not set, then retries used up, then too many failures since
    // power-up.
    if (!f.pinSet) return CTAP2_ERR_PIN_NOT_SET;
    if (f.pinRetries == 0) return CTAP2_ERR_PIN_BLOCKED;
    if (f.pinFailsInARow >= PIN_FAILS_PER_POWER_UP) return CTAP2_ERR_PIN_AUTH_BLOCKED;
    return CTAP2_OK;
}

// Compares pinHashEnc with the stored PIN, counting the try.
uint8_t CheckPin(const Request& r, const Bytes& secret, const Bytes& pinHashEnc) {
    FidoState& f = r.state.fido;
    if (pinHashEnc.size() != r.protocol->cipherSize(16)) return CTAP1_ERR_INVALID_PARAMETER;
    --f.pinRetries;
    Bytes hash;
    if (!r.protocol->decrypt(secret, pinHashEnc, &hash)) return CTAP1_ERR_INVALID_PARAMETER;
    if (!crypto::SameBytes(hash, f.pinHash)) {
        // A wrong PIN renews the agreement key, so the platform has to fetch a new one before
        // trying again. With pinRetries at 1, a wrong PIN takes it to 0, and the result is
        // PIN_BLOCKED rather than INVALID.
        RenewKeyAgreement(f, r.protocol->version);
        ++f.pinFailsInARow;
        if (f.pinRetries == 0) return CTAP2_ERR_PIN_BLOCKED;
        if (f.pinFailsInARow >= PIN_FAILS_PER_POWER_UP) return CTAP2_ERR_PIN_AUTH_BLOCKED;
        return CTAP2_ERR_PIN_INVALID;
    }
    f.pinRetries = MAX_PIN_RETRIES;
    f.pinFailsInARow = 0;
    // The right PIN also unlocks a sensor locked by wrong fingers.
    f.uvRetries = MAX_UV_RETRIES;
    return CTAP2_OK;
}

// The new PIN inside newPinEnc, under the key's PIN policy.
uint8_t NewPin(const Request& r, const Bytes& secret, const Bytes& newPinEnc, Bytes* pin) {
    // The new PIN comes padded to 64 bytes and its trailing zeros are stripped. For example,
    // "1234" leaves n = 4. A pad with no zero byte leaves 64 bytes and is rejected. The length
    // policy counts code points, not bytes.
    if (newPinEnc.size() != r.protocol->cipherSize(64)) return CTAP1_ERR_INVALID_PARAMETER;
    Bytes padded;
    if (!r.protocol->decrypt(secret, newPinEnc, &padded)) return CTAP1_ERR_INVALID_PARAMETER;
    size_t n = padded.size();
    while (n > 0 && padded[n - 1] == 0) --n;
    padded.resize(n);
    if (n > 63 || CodePoints(padded) < r.state.fido.minPinLength)
        return CTAP2_ERR_PIN_POLICY_VIOLATION;
    *pin = std::move(padded);
    return CTAP2_OK;
}

// Fresh tokens; the one of the request's protocol goes back encrypted.
Outcome IssueToken(KeyState& state, const PinProtocol& protocol, const Bytes& secret,
                   uint8_t permissions, const std::string& rpId) {
    // The tokens are renewed before the permissions and rpId are set on them. The reply holds only
    // the token of this protocol, protocols[version-1], encrypted under the shared secret at key
    // 2.
    NewTokens(state.fido, state.model.tokenLength);
    state.fido.permissions = permissions;
    state.fido.permissionsRpId = rpId;
    Bytes encrypted;
    if (!protocol.encrypt(secret, state.fido.protocols[protocol.version - 1].token, &encrypted))
        return CtapStatusOnly(CTAP1_ERR_INVALID_PARAMETER);
    return CtapReply(Value::Map({{Value::Int(2), Value::Bytes(encrypted)}}));
}

// Permissions this key can grant: no bio enrolment without a sensor, no
// large blobs at all.
uint8_t ReadPermissions(const Request& r, uint8_t* permissions, std::string* rpId) {
    // permissions is required, and 0 or anything above 0xFF is invalid. A bit this model cannot
    // grant, such as PERMISSION_BE without a fingerprint sensor, gives UNAUTHORIZED_PERMISSION. A
    // missing rpId leaves it empty.
    const Value* v;
    if (uint8_t status = r.params.Get(kPermissions, Type::Unsigned, true, &v)) return status;
    if (v->number == 0 || v->number > 0xFF) return CTAP1_ERR_INVALID_PARAMETER;
    uint8_t supported = PERMISSION_MC | PERMISSION_GA | PERMISSION_CM | PERMISSION_ACFG;
    if (r.state.model.fingerprint) supported |= PERMISSION_BE;
    if ((v->number & ~uint64_t{supported}) != 0) return CTAP2_ERR_UNAUTHORIZED_PERMISSION;
    *permissions = static_cast<uint8_t>(v->number);
    const Value* rp;
    if (uint8_t status = r.params.Get(kRpId, Type::Text, false, &rp)) return status;
    rpId->assign(rp != nullptr ? rp->text : "");
    return CTAP2_OK;
}

Outcome GetRetries(const Request& r) {
    // Key 3 holds the retries. A CTAP 2.1 model adds key 4, which is true once the failures since
    // power-up reach the limit.
    std::vector<std::pair<Value, Value>> body = {
        {Value::Int(3), Value::Int(r.state.fido.pinRetries)}};
    if (r.state.model.fido21) {
        const bool needsPowerCycle = r.state.fido.pinFailsInARow >= PIN_FAILS_PER_POWER_UP;
        body.push_back({Value::Int(4), Value::Bool(needsPowerCycle)});
    }
    return CtapReply(Value::Map(body));
}

Outcome GetUvRetries(const Request& r) {
    return CtapReply(Value::Map({{Value::Int(5), Value::Int(r.state.fido.uvRetries)}}));
}

// Returns the agreement key for the requested protocol version at key 1.
Outcome GetKeyAgreement(const Request& r) {
    return CtapReply(
        Value::Map({{Value::Int(1), CoseKey(KeyAgreement(r.state.fido, r.protocol->version))}}));
}

// Once a PIN exists, setPIN answers PIN_AUTH_INVALID. pinUvAuthParam covers newPinEnc alone.
Outcome SetPin(const Request& r) {
    Bytes auth, newPinEnc, secret, pin;
    uint8_t status = BytesParam(r.params, kPinUvAuthParam, &auth);
    if (status == CTAP2_OK) status = BytesParam(r.params, kNewPinEnc, &newPinEnc);
    if (status == CTAP2_OK && !r.params.Has(kKeyAgreement)) status = CTAP2_ERR_MISSING_PARAMETER;
    if (status == CTAP2_OK && r.state.fido.pinSet) status = CTAP2_ERR_PIN_AUTH_INVALID;
    if (status == CTAP2_OK) status = SharedSecret(r, &secret);
    if (status == CTAP2_OK && !VerifyPinUvAuth(*r.protocol, secret, newPinEnc, auth))
        status = CTAP2_ERR_PIN_AUTH_INVALID;
    if (status == CTAP2_OK) status = NewPin(r, secret, newPinEnc, &pin);
    if (status != CTAP2_OK) return CtapStatusOnly(status);
    StorePin(r.state.fido, pin);
    return CtapStatusOnly(CTAP2_OK);
}

// The auth covers newPinEnc followed by pinHashEnc. CheckPin resets the counters before the new
// PIN's policy is checked, so a policy failure still leaves retries at their maximum. Tokens are
// renewed after the change.
Outcome ChangePin(const Request& r) {
    FidoState& f = r.state.fido;
    Bytes auth, newPinEnc, pinHashEnc, secret, pin;
    uint8_t status = BytesParam(r.params, kPinUvAuthParam, &auth);
    if (status == CTAP2_OK) status = BytesParam(r.params, kNewPinEnc, &newPinEnc);
    if (status == CTAP2_OK) status = BytesParam(r.params, kPinHashEnc, &pinHashEnc);
    if (status == CTAP2_OK && !r.params.Has(kKeyAgreement)) status = CTAP2_ERR_MISSING_PARAMETER;
    if (status == CTAP2_OK) status = PinUsable(f);
    if (status == CTAP2_OK) status = SharedSecret(r, &secret);
    if (status == CTAP2_OK) {
        Bytes message = newPinEnc;
        message.insert(message.end(), pinHashEnc.begin(), pinHashEnc.end());
        if (!VerifyPinUvAuth(*r.protocol, secret, message, auth))
            status = CTAP2_ERR_PIN_AUTH_INVALID;
    }
    if (status == CTAP2_OK) status = CheckPin(r, secret, pinHashEnc);
    if (status == CTAP2_OK) status = NewPin(r, secret, newPinEnc, &pin);
    // A forced change must change something.
    if (status == CTAP2_OK && f.forcePinChange && crypto::SameBytes(PinHash(pin), f.pinHash))
        status = CTAP2_ERR_PIN_POLICY_VIOLATION;
    if (status != CTAP2_OK) return CtapStatusOnly(status);
    StorePin(f, pin);
    NewTokens(f, r.state.model.tokenLength);
    return CtapStatusOnly(CTAP2_OK);
}

// getPinToken and getPinUvAuthTokenUsingPinWithPermissions.
Outcome PinToken(const Request& r, bool withPermissions) {
    FidoState& f = r.state.fido;
    Bytes pinHashEnc, secret;
    uint8_t permissions = 0;
    std::string rpId;
    uint8_t status = BytesParam(r.params, kPinHashEnc, &pinHashEnc);
    if (status == CTAP2_OK && !r.params.Has(kKeyAgreement)) status = CTAP2_ERR_MISSING_PARAMETER;
    if (status == CTAP2_OK && withPermissions) status = ReadPermissions(r, &permissions, &rpId);
    // The old form takes no permissions on a key that knows them.
    if (status == CTAP2_OK && !withPermissions && r.state.model.fido21 &&
        (r.params.Has(kPermissions) || r.params.Has(kRpId)))
        status = CTAP1_ERR_INVALID_PARAMETER;
    if (status == CTAP2_OK) status = PinUsable(f);
    if (status == CTAP2_OK) status = SharedSecret(r, &secret);
    if (status == CTAP2_OK) status = CheckPin(r, secret, pinHashEnc);
    // With forcePinChange set, even the right PIN gets no token. The counters have already been
    // reset by CheckPin.
    if (status == CTAP2_OK && f.forcePinChange) status = CTAP2_ERR_PIN_POLICY_VIOLATION;
    if (status != CTAP2_OK) return CtapStatusOnly(status);
    if (!withPermissions) {
        // A CTAP 2.1 key grants the old token makeCredential and
        // getAssertion only; a CTAP 2.0 key knows no permissions.
        permissions = r.state.model.fido21 ? PERMISSION_MC | PERMISSION_GA : 0xFF;
    }
    return IssueToken(r.state, *r.protocol, secret, permissions, rpId);
}

Outcome GetPinToken(const Request& r) {
    return PinToken(r, false);
}

Outcome GetPinTokenWithPermissions(const Request& r) {
    return PinToken(r, true);
}

// getPinUvAuthTokenUsingUvWithPermissions: the finger on the sensor
// stands in for the PIN.
Outcome GetUvToken(const Request& r) {
    FidoState& f = r.state.fido;
    Bytes secret;
    uint8_t permissions = 0;
    std::string rpId;
    uint8_t status = r.params.Has(kKeyAgreement) ? CTAP2_OK : CTAP2_ERR_MISSING_PARAMETER;
    if (status == CTAP2_OK) status = ReadPermissions(r, &permissions, &rpId);
    if (status == CTAP2_OK && r.state.fingerprints.templates.empty())
        status = CTAP2_ERR_NOT_ALLOWED;
    if (status == CTAP2_OK && f.uvRetries == 0) status = CTAP2_ERR_UV_BLOCKED;
    if (status == CTAP2_OK) status = SharedSecret(r, &secret);
    if (status != CTAP2_OK) return CtapStatusOnly(status);
    Outcome o;
    KeyState& state = r.state;
    const PinProtocol* protocol = r.protocol;
    // A known finger gives the token; an unknown one costs a retry.
    o.wait = WaitForFinger(
        WAIT_STATUS_PRESS,
        [&state, protocol, secret, permissions, rpId](bool good) {
            // A bad finger lowers retries but never below 0. At uvRetries 1, a bad finger gives 0
            // and UV_BLOCKED; above that it gives UV_INVALID.
            int& retries = state.fido.uvRetries;
            if (!good) {
                if (retries > 0) --retries;
                return Bytes{retries == 0 ? CTAP2_ERR_UV_BLOCKED : CTAP2_ERR_UV_INVALID};
            }
            retries = MAX_UV_RETRIES;
            return IssueToken(state, *protocol, secret, permissions, rpId).reply;
        },
        {CTAP2_ERR_USER_ACTION_TIMEOUT}, {CTAP2_ERR_KEEPALIVE_CANCEL});
    return o;
}

// One row per subcommand. fido21Only and needsBuiltInUv gate it on the key model, and
// needsProtocol requires parameter 1.
struct SubCommand {
    uint8_t id;
    bool fido21Only;
    bool needsBuiltInUv;
    bool needsProtocol;
    Outcome (*run)(const Request& r);
};

// 0x08 has no row, so it falls through to INVALID_SUBCOMMAND.
const SubCommand kSubCommands[] = {
    {0x01, false, false, false, GetRetries}, {0x02, false, false, true, GetKeyAgreement},
    {0x03, false, false, true, SetPin},      {0x04, false, false, true, ChangePin},
    {0x05, false, false, true, GetPinToken}, {0x06, true, true, true, GetUvToken},
    {0x07, true, true, false, GetUvRetries}, {0x09, true, false, true, GetPinTokenWithPermissions},
};

}  // namespace

// Protocol 1 is always supported; protocol 2 only on a CTAP 2.1 model.
bool SupportsPinProtocol(const KeyModel& model, uint64_t version) {
    return version == 1 || (version == 2 && model.fido21);
}

Outcome CtapClientPin(KeyState& state, const uint8_t* data, size_t len) {
    CtapParams params;
    if (uint8_t status = params.Parse(data, len)) return CtapStatusOnly(status);
    const Value* sub;
    const Value* version;
    // The subcommand is required. The protocol is optional, but its type is checked even for
    // subcommands that do not use it.
    uint8_t status = params.Get(kSubCommand, Type::Unsigned, true, &sub);
    if (status == CTAP2_OK) status = params.Get(kProtocol, Type::Unsigned, false, &version);
    if (status != CTAP2_OK) return CtapStatusOnly(status);
    for (const SubCommand& s : kSubCommands) {
        if (s.id != sub->number) continue;
        // A subcommand this model lacks, such as 0x06 without a sensor, breaks out and is answered
        // like an unknown one.
        if ((s.fido21Only && !state.model.fido21) || (s.needsBuiltInUv && !state.model.fingerprint))
            break;
        const PinProtocol* protocol = nullptr;
        if (s.needsProtocol) {
            if (version == nullptr) return CtapStatusOnly(CTAP2_ERR_MISSING_PARAMETER);
            if (!SupportsPinProtocol(state.model, version->number))
                return CtapStatusOnly(CTAP1_ERR_INVALID_PARAMETER);
            // FindPinProtocol is reached only for a version that has passed the support check.
            protocol = FindPinProtocol(version->number);
        }
        return s.run(Request{state, params, protocol});
    }
    return CtapStatusOnly(CTAP2_ERR_INVALID_SUBCOMMAND);
}

}  // namespace keysim
