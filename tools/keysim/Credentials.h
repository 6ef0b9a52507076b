// The key's resident credentials: how they are stored, found and shown in
// CTAP replies. makeCredential, credential management and the control
// side's seeding share these.
#pragma once
#include <string>

#include "Cbor.h"
#include "KeyState.h"

namespace keysim {

// Non-resident credentials remembered for exclude lists.
constexpr size_t NON_RESIDENT_KEPT = 64;

crypto::Bytes RpIdHash(const std::string& rpId);
// The credential's public key as a COSE ES256 key.
cbor::Value CoseEs256(const crypto::P256Key& key);
// PublicKeyCredentialUserEntity: id, and the names the key holds.
cbor::Value UserEntity(const Credential& c);
// PublicKeyCredentialDescriptor of the credential.
cbor::Value Descriptor(const crypto::Bytes& id);
// A fresh key pair and a random id of the length given.
Credential NewCredential(size_t idLength);
// Stores a resident credential: one for the same RP and user is replaced;
// false when the key holds as many as it can.
bool StoreResident(KeyState& state, Credential c);
// Index of the resident credential with this id, or -1.
long FindResident(const FidoState& f, const crypto::Bytes& id);
size_t RemainingCapacity(const KeyState& state);
// Indexes of the first credential of each RP, in the order RPs came.
std::vector<size_t> RpFirsts(const FidoState& f);

}  // namespace keysim
