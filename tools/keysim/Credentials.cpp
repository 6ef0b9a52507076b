/*
 * Makes, keeps and shows the key's resident credentials, which live in state.fido.credentials.
 * NewCredential makes a key pair and a random id. StoreResident adds a credential or replaces one
 * for the same RP and user, within the model's capacity. FindResident and RpFirsts return indexes
 * into the vector, so those indexes hold only until it changes. RpIdHash, CoseEs256, UserEntity
 * and Descriptor turn credentials into the CBOR used in replies.
 */
#include "Credentials.h"

namespace keysim {

using cbor::Value;

crypto::Bytes RpIdHash(const std::string& rpId) {
    // SHA-256 over the rpId's bytes exactly as stored.
    return crypto::Sha256(reinterpret_cast<const uint8_t*>(rpId.data()), rpId.size());
}

// Labels -2 and -3 carry the x and y coordinates as byte strings.
Value CoseEs256(const crypto::P256Key& key) {
    return Value::Map({
        {Value::Int(1), Value::Int(2)},   // kty: EC2
        {Value::Int(3), Value::Int(-7)},  // alg: ES256
        {Value::Int(-1), Value::Int(1)},  // crv: P-256
        {Value::Int(-2), Value::Bytes(crypto::Bytes(key.x.begin(), key.x.end()))},
        {Value::Int(-3), Value::Bytes(crypto::Bytes(key.y.begin(), key.y.end()))},
    });
}

Value UserEntity(const Credential& c) {
    // Empty names and icon are left out of the map, not sent as empty strings.
    std::vector<std::pair<Value, Value>> user = {{Value::Text("id"), Value::Bytes(c.userId)}};
    if (!c.userName.empty()) user.push_back({Value::Text("name"), Value::Text(c.userName)});
    if (!c.displayName.empty())
        user.push_back({Value::Text("displayName"), Value::Text(c.displayName)});
    if (!c.userIcon.empty()) user.push_back({Value::Text("icon"), Value::Text(c.userIcon)});
    return Value::Map(user);
}

Value Descriptor(const crypto::Bytes& id) {
    return Value::Map(
        {{Value::Text("id"), Value::Bytes(id)}, {Value::Text("type"), Value::Text("public-key")}});
}

Credential NewCredential(size_t idLength) {
    Credential c;
    crypto::GenerateP256(&c.key);
    c.id = crypto::Random(idLength);
    return c;
}

// Replacement is tried before the capacity test, so a full key still accepts a credential that
// replaces one for the same RP and user.
bool StoreResident(KeyState& state, Credential c) {
    std::vector<Credential>& all = state.fido.credentials;
    for (Credential& old : all) {
        if (old.rpId == c.rpId && old.userId == c.userId) {
            old = std::move(c);
            return true;
        }
    }
    if (RemainingCapacity(state) == 0) return false;
    all.push_back(std::move(c));
    return true;
}

long FindResident(const FidoState& f, const crypto::Bytes& id) {
    for (size_t i = 0; i < f.credentials.size(); ++i)
        if (f.credentials[i].id == id) return static_cast<long>(i);
    return -1;
}

size_t RemainingCapacity(const KeyState& state) {
    const size_t used = state.fido.credentials.size();
    // When used reaches or passes capacity the answer is 0 rather than a wrapped subtraction;
    // capacity 25 with 25 used gives 0.
    return used < state.model.capacity ? state.model.capacity - used : 0;
}

std::vector<size_t> RpFirsts(const FidoState& f) {
    std::vector<size_t> firsts;
    for (size_t i = 0; i < f.credentials.size(); ++i) {
        bool seen = false;
        // rpIds a, b, a, c give indexes 0, 1, 3.
        for (size_t j : firsts) seen = seen || f.credentials[j].rpId == f.credentials[i].rpId;
        if (!seen) firsts.push_back(i);
    }
    return firsts;
}

}  // namespace keysim
