// authenticatorMakeCredential (0x01): ES256 credentials, resident or not,
// under the key's PIN and alwaysUv rules, with packed self attestation and
// the credProtect extension.
#include "Authenticator.h"
#include "Credentials.h"
#include "CtapParams.h"
#include "TokenAuth.h"

namespace keysim {
namespace {

using cbor::Value;
using crypto::Bytes;
using Type = cbor::Value::Type;

// Keys of the CTAP request map; CtapParams::Get is asked for each one by number.
enum Param : int64_t {
    kClientDataHash = 1,
    kRp = 2,
    kUser = 3,
    kPubKeyCredParams = 4,
    kExcludeList = 5,
    kExtensions = 6,
    kOptions = 7,
    kPinUvAuthParam = 8,
    kPinUvAuthProtocol = 9,
};

// authenticatorData flag bits: user present, user verified, attested credential data included,
// extension data included.
constexpr uint8_t kFlagUp = 0x01, kFlagUv = 0x04, kFlagAt = 0x40, kFlagEd = 0x80;

// The text member of an entity map ("" when absent); false for a wrong type.
bool TextMember(const Value& map, const char* name, std::string* out) {
    // An absent member clears out and counts as success, so a missing name or icon is stored as
    // empty text.
    const Value* v = map.Find(Value::Text(name));
    if (v == nullptr) return out->clear(), true;
    if (v->type != Type::Text) return false;
    *out = v->text;
    return true;
}

// An option of the options map: -1 absent, else its value; false for a
// value that is not a boolean.
bool Option(const Value* options, const char* name, int* out) {
    *out = -1;
    if (options == nullptr) return true;
    const Value* v = options->Find(Value::Text(name));
    if (v == nullptr) return true;
    if (v->type != Type::Bool) return false;
    *out = v->boolean ? 1 : 0;
    return true;
}

// Whether ES256 is among the host's algorithms.
uint8_t PickEs256(const Value& params) {
    // The scan stops at the first public-key entry with alg -7 (ES256), so entries after it are
    // not checked, while a malformed entry before it fails the request. An empty list answers
    // unsupported algorithm.
    for (const Value& p : params.items) {
        if (p.type != Type::Map) return CTAP2_ERR_CBOR_UNEXPECTED_TYPE;
        const Value* alg = p.Find(Value::Text("alg"));
        const Value* type = p.Find(Value::Text("type"));
        if (alg == nullptr || type == nullptr) return CTAP2_ERR_MISSING_PARAMETER;
        if (!alg->IsInt() || type->type != Type::Text) return CTAP2_ERR_CBOR_UNEXPECTED_TYPE;
        if (type->text == "public-key" && alg->AsInt() == -7) return CTAP2_OK;
    }
    return CTAP2_ERR_UNSUPPORTED_ALGORITHM;
}

bool Excluded(const FidoState& f, const Value* list, const std::string& rpId) {
    if (list == nullptr) return false;
    for (const Value& d : list->items) {
        const Value* id = d.Find(Value::Text("id"));
        // Descriptors without a byte-string id are skipped rather than rejected.
        if (id == nullptr || id->type != Type::Bytes) continue;
        // Both resident and non-resident credentials count, but only those of the same RP; an id
        // stored under another RP does not exclude.
        for (const auto* store : {&f.credentials, &f.nonResident})
            for (const Credential& c : *store)
                if (c.id == id->bytes && c.rpId == rpId) return true;
    }
    return false;
}

void PutBe(Bytes* out, uint64_t v, int bytes) {
    // Big-endian: v=0x0102 with bytes=2 appends 01 02; bits above the requested width are dropped.
    for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The attestation object of a new credential, self-signed.
Outcome Attest(KeyState& state, const Credential& c, const Bytes& clientDataHash, uint8_t flags,
               bool withCredProtect) {
    Bytes authData = RpIdHash(c.rpId);
    // AT is set on every attestation since credential data follows; ED is set only when the
    // credProtect extension map is appended at the end.
    authData.push_back(static_cast<uint8_t>(flags | kFlagAt | (withCredProtect ? kFlagEd : 0)));
    // The counter is raised before it is written, so a stored count of 5 is written as 6.
    PutBe(&authData, ++state.fido.signCount, 4);
    authData.insert(authData.end(), state.model.aaguid.begin(), state.model.aaguid.end());
    PutBe(&authData, c.id.size(), 2);
    authData.insert(authData.end(), c.id.begin(), c.id.end());
    Bytes key = cbor::Encode(CoseEs256(c.key));
    authData.insert(authData.end(), key.begin(), key.end());
    if (withCredProtect) {
        Bytes ext =
            cbor::Encode(Value::Map({{Value::Text("credProtect"), Value::Int(c.credProtect)}}));
        authData.insert(authData.end(), ext.begin(), ext.end());
    }
    // Packed self attestation: the credential's own private key signs authData followed by the
    // client data hash, and the statement carries no certificate.
    Bytes signed_ = authData;
    signed_.insert(signed_.end(), clientDataHash.begin(), clientDataHash.end());
    Bytes sig;
    crypto::SignP256(c.key, signed_, &sig);
    return CtapReply(Value::Map({
        {Value::Int(1), Value::Text("packed")},
        {Value::Int(2), Value::Bytes(authData)},
        {Value::Int(3), Value::Map({{Value::Text("alg"), Value::Int(-7)},
                                    {Value::Text("sig"), Value::Bytes(sig)}})},
    }));
}

// The returned Outcome waits for a touch; onTouch runs only then, and its bytes are the answer.
Outcome WaitThen(std::function<std::vector<uint8_t>()> onTouch) {
    Outcome o;
    o.waitTouch = true;
    o.onTouch = std::move(onTouch);
    return o;
}

}  // namespace

// Order decides the answer: an empty pinUvAuthParam is handled before the required parameters are
// checked, parameter and type errors come before option rules, and the exclude list and store
// capacity are checked last.
Outcome CtapMakeCredential(KeyState& state, const uint8_t* data, size_t len) {
    CtapParams params;
    if (uint8_t status = params.Parse(data, len)) return CtapStatusOnly(status);
    FidoState& f = state.fido;
    const Value* auth;
    if (uint8_t status = params.Get(kPinUvAuthParam, Type::Bytes, false, &auth))
        return CtapStatusOnly(status);
    // An empty pinUvAuthParam asks the user to touch the key chosen; it
    // answers as if the PIN were wrong (or missing).
    if (auth != nullptr && auth->bytes.empty()) {
        const uint8_t status = f.pinSet ? CTAP2_ERR_PIN_INVALID : CTAP2_ERR_PIN_NOT_SET;
        return WaitThen([status] { return std::vector<uint8_t>{status}; });
    }
    const Value *cdh, *rp, *user, *algs, *exclude, *extensions, *options;
    // Each Get runs only while the earlier ones succeeded, so the first missing or mistyped
    // parameter in this order decides the status.
    uint8_t status = params.Get(kClientDataHash, Type::Bytes, true, &cdh);
    if (status == CTAP2_OK) status = params.Get(kRp, Type::Map, true, &rp);
    if (status == CTAP2_OK) status = params.Get(kUser, Type::Map, true, &user);
    if (status == CTAP2_OK) status = params.Get(kPubKeyCredParams, Type::Array, true, &algs);
    if (status == CTAP2_OK) status = params.Get(kExcludeList, Type::Array, false, &exclude);
    if (status == CTAP2_OK) status = params.Get(kExtensions, Type::Map, false, &extensions);
    if (status == CTAP2_OK) status = params.Get(kOptions, Type::Map, false, &options);
    if (status != CTAP2_OK) return CtapStatusOnly(status);

    // The credential is built here so the checks below can fill in its fields; on any error it is
    // dropped.
    Credential c = NewCredential(state.model.credIdLength);
    const Value* rpId = rp->Find(Value::Text("id"));
    const Value* userId = user->Find(Value::Text("id"));
    if (rpId == nullptr || userId == nullptr) return CtapStatusOnly(CTAP2_ERR_MISSING_PARAMETER);
    if (rpId->type != Type::Text || userId->type != Type::Bytes ||
        !TextMember(*rp, "name", &c.rpName) || !TextMember(*user, "name", &c.userName) ||
        !TextMember(*user, "displayName", &c.displayName) ||
        !TextMember(*user, "icon", &c.userIcon))
        return CtapStatusOnly(CTAP2_ERR_CBOR_UNEXPECTED_TYPE);
    if (userId->bytes.size() > 64) return CtapStatusOnly(CTAP1_ERR_INVALID_LENGTH);
    c.rpId = rpId->text;
    c.userId = userId->bytes;
    if (uint8_t s = PickEs256(*algs)) return CtapStatusOnly(s);

    int rk, uv, up;
    if (!Option(options, "rk", &rk) || !Option(options, "uv", &uv) || !Option(options, "up", &up))
        return CtapStatusOnly(CTAP2_ERR_CBOR_UNEXPECTED_TYPE);
    // up may be absent or true; only an explicit false is refused.
    if (up == 0) return CtapStatusOnly(CTAP2_ERR_INVALID_OPTION);
    // A fingerprint model with an enrolled finger can verify by itself, which is the only case
    // where uv=true passes without a pinUvAuthParam.
    const bool builtInUv = state.model.fingerprint && state.model.info.fpEnrolled;
    bool userVerified = false;
    if (auth != nullptr) {
        uv = -1;  // a pinUvAuthParam stands for user verification
        TokenScope scope;
        scope.permission = PERMISSION_MC;
        scope.rpScoped = true;
        scope.rpId = c.rpId;
        scope.bindRp = true;
        // The token must carry the makeCredential permission and, with bindRp, be tied to this RP
        // id; any failure from CheckTokenAuth is returned unchanged.
        status =
            CheckTokenAuth(state, params, kPinUvAuthProtocol, kPinUvAuthParam, cdh->bytes, scope);
        if (status != CTAP2_OK) return CtapStatusOnly(status);
        userVerified = true;
    } else if (uv == 1 && !builtInUv) {
        return CtapStatusOnly(CTAP2_ERR_INVALID_OPTION);
    }
    if (!userVerified && uv != 1) {
        // Without verification: never under alwaysUv; on a key with a PIN
        // only for non-resident credentials, and only on CTAP 2.1 keys.
        if (f.alwaysUv == 1)
            return CtapStatusOnly(f.pinSet ? CTAP2_ERR_PUAT_REQUIRED : CTAP2_ERR_PIN_NOT_SET);
        // Example: a CTAP 2.1 key with a PIN accepts rk absent or false without verification, but
        // rk=true, or any such request on an older model, needs the token.
        if (f.pinSet && (rk == 1 || !state.model.fido21))
            return CtapStatusOnly(CTAP2_ERR_PUAT_REQUIRED);
    }
    if (extensions != nullptr) {
        if (const Value* protect = extensions->Find(Value::Text("credProtect"))) {
            // credProtect must be the integer 1, 2 or 3; a 4, or a non-integer, gives an
            // invalid-parameter error.
            if (!protect->IsInt() || protect->AsInt() < 1 || protect->AsInt() > 3)
                return CtapStatusOnly(CTAP1_ERR_INVALID_PARAMETER);
            c.credProtect = static_cast<uint8_t>(protect->AsInt());
        }
    }
    // The extension is echoed in authData whenever the host sent it, as it was validated above.
    const bool withCredProtect =
        extensions != nullptr && extensions->Find(Value::Text("credProtect")) != nullptr;
    // An excluded credential still waits for a touch before the error is answered.
    if (Excluded(f, exclude, c.rpId))
        return WaitThen([] { return std::vector<uint8_t>{CTAP2_ERR_CREDENTIAL_EXCLUDED}; });
    if (rk == 1) {
        bool replaces = false;
        // Only a new RP and user pair is refused up front when no capacity remains; a pair already
        // stored passes this check.
        for (const Credential& old : f.credentials)
            replaces = replaces || (old.rpId == c.rpId && old.userId == c.userId);
        if (!replaces && RemainingCapacity(state) == 0)
            return CtapStatusOnly(CTAP2_ERR_KEY_STORE_FULL);
    }
    // The user's touch (the finger, when it verifies) makes the credential.
    const uint8_t flags = kFlagUp | (userVerified || uv == 1 ? kFlagUv : 0);
    const Bytes clientDataHash = cdh->bytes;
    const bool resident = rk == 1;
    // state is captured by reference, so it must outlive the pending touch; everything else is
    // copied. A failed StoreResident at touch time still answers key store full.
    return WaitThen([&state, c, clientDataHash, flags, withCredProtect, resident] {
        FidoState& fido = state.fido;
        if (resident) {
            if (!StoreResident(state, c)) return std::vector<uint8_t>{CTAP2_ERR_KEY_STORE_FULL};
        } else {
            fido.nonResident.push_back(c);
            // Non-resident credentials are kept so Excluded can match them; past NON_RESIDENT_KEPT
            // entries the oldest, at the front, is dropped.
            if (fido.nonResident.size() > NON_RESIDENT_KEPT)
                fido.nonResident.erase(fido.nonResident.begin());
        }
        return Attest(state, c, clientDataHash, flags, withCredProtect).reply;
    });
}

}  // namespace keysim
