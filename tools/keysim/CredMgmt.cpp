// authenticatorCredentialManagement (0x0A) and its preview form (0x41):
// metadata, RPs and their credentials one by one, deleting, and (0x0A
// only) updating the user of a credential. Every authenticated subcommand
// is checked over its parameters' bytes as received.
#include "Authenticator.h"
#include "Credentials.h"
#include "CtapParams.h"
#include "TokenAuth.h"

namespace keysim {
namespace {

using cbor::Value;
using crypto::Bytes;
using Type = cbor::Value::Type;

// Keys in the subcommand's parameter map.
enum SubParam : int64_t { kRpIdHash = 1, kCredentialId = 2, kUser = 3 };

// Everything a subcommand handler and its scope function read; sub may be null when the host sent
// no subcommand parameters.
struct Request {
    KeyState& state;
    const CtapParams& params;
    const Value* sub;  // the subcommand's parameters, or null
    bool preview;
};

// The RP the subcommand concerns (for a token bound to one RP).
struct Scope {
    // When false, the token check below binds the token to no RP.
    bool rpScoped = false;
    std::string rpId;
};

// The RP entity: id always, name only when the credential holds one.
Value RpEntity(const Credential& c) {
    std::vector<std::pair<Value, Value>> rp = {{Value::Text("id"), Value::Text(c.rpId)}};
    if (!c.rpName.empty()) rp.push_back({Value::Text("name"), Value::Text(c.rpName)});
    return Value::Map(rp);
}

// Keys 6 to 8 and 10 are always present. Key 9, the total, only when total is given, which
// CredentialsBegin does for the first reply of an enumeration.
Value CredentialReply(const Credential& c, const size_t* total) {
    std::vector<std::pair<Value, Value>> body = {
        {Value::Int(6), UserEntity(c)},
        {Value::Int(7), Descriptor(c.id)},
        {Value::Int(8), CoseEs256(c.key)},
    };
    if (total != nullptr) body.push_back({Value::Int(9), Value::Int(static_cast<int64_t>(*total))});
    body.push_back({Value::Int(10), Value::Int(c.credProtect)});
    return Value::Map(body);
}

// Starts an enumeration whose GetNext must come as the very next command.
void Begin(FidoState& f, Enumeration::Kind kind, std::vector<size_t> items) {
    f.enumeration.kind = kind;
    f.enumeration.items = std::move(items);
    f.enumeration.next = 1;
    f.enumeration.afterCommand = f.commands;
}

// The next item of an enumeration of this kind, or none.
const Credential* Next(FidoState& f, Enumeration::Kind kind) {
    Enumeration& e = f.enumeration;
    // Null when another kind of enumeration was begun, when any other command came between (a
    // Begin at counter 10 allows a GetNext only at 11, which then allows one at 12), when the
    // items are used up, or when a stored index is past the end of the credentials.
    if (e.kind != kind || e.afterCommand + 1 != f.commands || e.next >= e.items.size() ||
        e.items[e.next] >= f.credentials.size())
        return nullptr;
    e.afterCommand = f.commands;
    return &f.credentials[e.items[e.next++]];
}

// The credential a credentialId descriptor names; its index or -1.
uint8_t FindNamed(const Request& r, long* index) {
    // No subcommand parameters means no descriptor.
    if (r.sub == nullptr) return CTAP2_ERR_MISSING_PARAMETER;
    const Value* descriptor = r.sub->Find(Value::Int(kCredentialId));
    if (descriptor == nullptr) return CTAP2_ERR_MISSING_PARAMETER;
    // The descriptor must be a map with a byte-string "id"; anything else is a type error.
    const Value* id = descriptor->type == Type::Map ? descriptor->Find(Value::Text("id")) : nullptr;
    if (id == nullptr || id->type != Type::Bytes) return CTAP2_ERR_CBOR_UNEXPECTED_TYPE;
    *index = FindResident(r.state.fido, id->bytes);
    return *index < 0 ? CTAP2_ERR_NO_CREDENTIALS : CTAP2_OK;
}

Scope Unscoped(const Request&) {
    return {};
}

// The token is bound to the RP whose id hashes to the given bytes. A missing, non-byte or
// unmatched hash leaves the request unscoped; CredentialsBegin reports the bad parameter
// afterwards.
Scope ScopeOfHash(const Request& r) {
    Scope s;
    const Value* hash = r.sub != nullptr ? r.sub->Find(Value::Int(kRpIdHash)) : nullptr;
    for (const Credential& c : r.state.fido.credentials) {
        if (hash != nullptr && hash->type == Type::Bytes && RpIdHash(c.rpId) == hash->bytes) {
            s.rpScoped = true;
            s.rpId = c.rpId;
        }
    }
    return s;
}

// Bound to the RP of the named credential. If the credential is not found, the request stays
// unscoped and the handler then returns FindNamed's status.
Scope ScopeOfCredential(const Request& r) {
    Scope s;
    long index = -1;
    if (FindNamed(r, &index) == CTAP2_OK) {
        s.rpScoped = true;
        s.rpId = r.state.fido.credentials[static_cast<size_t>(index)].rpId;
    }
    return s;
}

// Key 1 is the number of stored resident credentials, key 2 how many more fit.
Outcome Metadata(const Request& r) {
    return CtapReply(Value::Map({
        {Value::Int(1), Value::Int(static_cast<int64_t>(r.state.fido.credentials.size()))},
        {Value::Int(2), Value::Int(static_cast<int64_t>(RemainingCapacity(r.state)))},
    }));
}

Outcome RpsBegin(const Request& r) {
    FidoState& f = r.state.fido;
    // One index per RP in order of first appearance. The first RP is answered now, and total is
    // the number of RPs.
    std::vector<size_t> firsts = RpFirsts(f);
    if (firsts.empty()) return CtapStatusOnly(CTAP2_ERR_NO_CREDENTIALS);
    const Credential& c = f.credentials[firsts[0]];
    const size_t total = firsts.size();
    Begin(f, Enumeration::Kind::Rps, std::move(firsts));
    return CtapReply(Value::Map({{Value::Int(3), RpEntity(c)},
                                 {Value::Int(4), Value::Bytes(RpIdHash(c.rpId))},
                                 {Value::Int(5), Value::Int(static_cast<int64_t>(total))}}));
}

// Unauthenticated in kSubCommands: only Next's check that the previous command was the matching
// Begin or GetNext lets it answer.
Outcome RpsNext(const Request& r) {
    const Credential* c = Next(r.state.fido, Enumeration::Kind::Rps);
    if (c == nullptr) return CtapStatusOnly(CTAP2_ERR_NOT_ALLOWED);
    return CtapReply(Value::Map(
        {{Value::Int(3), RpEntity(*c)}, {Value::Int(4), Value::Bytes(RpIdHash(c->rpId))}}));
}

Outcome CredentialsBegin(const Request& r) {
    FidoState& f = r.state.fido;
    const Value* hash = r.sub != nullptr ? r.sub->Find(Value::Int(kRpIdHash)) : nullptr;
    if (hash == nullptr) return CtapStatusOnly(CTAP2_ERR_MISSING_PARAMETER);
    if (hash->type != Type::Bytes) return CtapStatusOnly(CTAP2_ERR_CBOR_UNEXPECTED_TYPE);
    std::vector<size_t> items;
    for (size_t i = 0; i < f.credentials.size(); ++i)
        if (RpIdHash(f.credentials[i].rpId) == hash->bytes) items.push_back(i);
    if (items.empty()) return CtapStatusOnly(CTAP2_ERR_NO_CREDENTIALS);
    const size_t total = items.size();
    const Credential& c = f.credentials[items[0]];
    Begin(f, Enumeration::Kind::Credentials, std::move(items));
    return CtapReply(CredentialReply(c, &total));
}

Outcome CredentialsNext(const Request& r) {
    const Credential* c = Next(r.state.fido, Enumeration::Kind::Credentials);
    if (c == nullptr) return CtapStatusOnly(CTAP2_ERR_NOT_ALLOWED);
    return CtapReply(CredentialReply(*c, nullptr));
}

// Erases by index, so later credentials move down one place.
Outcome Delete(const Request& r) {
    long index = -1;
    if (uint8_t status = FindNamed(r, &index)) return CtapStatusOnly(status);
    auto& all = r.state.fido.credentials;
    all.erase(all.begin() + index);
    return CtapStatusOnly(CTAP2_OK);
}

Outcome UpdateUser(const Request& r) {
    long index = -1;
    if (uint8_t status = FindNamed(r, &index)) return CtapStatusOnly(status);
    // r.sub is non-null here because FindNamed has just succeeded.
    const Value* user = r.sub->Find(Value::Int(kUser));
    if (user == nullptr) return CtapStatusOnly(CTAP2_ERR_MISSING_PARAMETER);
    Credential& c = r.state.fido.credentials[static_cast<size_t>(index)];
    const Value* id = user->type == Type::Map ? user->Find(Value::Text("id")) : nullptr;
    // The user id sent must equal the stored one; only the names can change.
    if (id == nullptr || id->type != Type::Bytes || id->bytes != c.userId)
        return CtapStatusOnly(CTAP1_ERR_INVALID_PARAMETER);
    // What the host leaves out is removed.
    std::string name, display;
    // Only text values are taken. A name sent with another type is treated as left out and
    // cleared.
    for (const auto& [key, value] : user->entries) {
        if (value.type != Type::Text) continue;
        if (key == Value::Text("name")) name = value.text;
        if (key == Value::Text("displayName")) display = value.text;
    }
    c.userName = name;
    c.displayName = display;
    return CtapStatusOnly(CTAP2_OK);
}

// One row of the dispatch table. scope is consulted only for authenticated rows in the standard
// command.
struct SubCommand {
    uint8_t id;
    bool authenticated;
    bool standardOnly;  // not in the preview command
    Scope (*scope)(const Request& r);
    Outcome (*run)(const Request& r);
};

// 0x03 and 0x05 are the GetNext rows and need no token. 0x07 exists only in the standard command.
const SubCommand kSubCommands[] = {
    {0x01, true, false, Unscoped, Metadata},
    {0x02, true, false, Unscoped, RpsBegin},
    {0x03, false, false, Unscoped, RpsNext},
    {0x04, true, false, ScopeOfHash, CredentialsBegin},
    {0x05, false, false, Unscoped, CredentialsNext},
    {0x06, true, false, ScopeOfCredential, Delete},
    {0x07, true, true, ScopeOfCredential, UpdateUser},
};

Outcome CredentialManagement(KeyState& state, const uint8_t* data, size_t len, bool preview) {
    CtapParams params;
    if (uint8_t status = params.Parse(data, len)) return CtapStatusOnly(status);
    const Value* sub;
    const Value* subParams;
    if (uint8_t status = ReadSubCommand(params, &sub, &subParams)) return CtapStatusOnly(status);
    for (const SubCommand& s : kSubCommands) {
        // In the preview, 0x07 is skipped and so falls through to the invalid-subcommand answer.
        if (s.id != sub->number || (preview && s.standardOnly)) continue;
        const Request r{state, params, subParams, preview};
        if (s.authenticated) {
            if (!params.Has(SUB_AUTH)) return CtapStatusOnly(CTAP2_ERR_PUAT_REQUIRED);
            // The preview predates permissions: any token of the key serves.
            TokenScope scope;
            // In the standard command the token must carry the credential-management permission
            // and, when the scope function found one, be bound to that RP.
            if (!preview) {
                const Scope of = s.scope(r);
                scope.permission = PERMISSION_CM;
                scope.rpScoped = of.rpScoped;
                scope.rpId = of.rpId;
            }
            // The check covers the subcommand id and the parameters as parsed in params, with no
            // extra bytes.
            if (uint8_t status = CheckSubCommandAuth(state, params, {}, s.id, scope))
                return CtapStatusOnly(status);
        }
        return s.run(r);
    }
    // The id is not in the table, or it is 0x07 in the preview.
    return CtapStatusOnly(CTAP2_ERR_INVALID_SUBCOMMAND);
}

}  // namespace

// The standard command.
Outcome CtapCredentialManagement(KeyState& state, const uint8_t* data, size_t len) {
    return CredentialManagement(state, data, len, false);
}

// The preview command: no permission check and no 0x07.
Outcome CtapCredentialManagementPreview(KeyState& state, const uint8_t* data, size_t len) {
    return CredentialManagement(state, data, len, true);
}

}  // namespace keysim
