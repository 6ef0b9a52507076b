/*
 * A test host that builds CTAP requests and runs them straight through the authenticator. Call
 * CBOR-encodes the parameters, Raw puts the command byte in front, presses a pending touch, and
 * splits the reply into a status byte and a decoded body. Agree must run before Encrypt or
 * Authenticate, since it sets the shared secret and the platform COSE key. SetPin, ChangePin and
 * Token each call it first, and Token keeps the decrypted token for MakeCredential. The PIN
 * protocol used for these steps is looked up from the protocol number given at construction.
 */
#include "KeysimHost.h"

namespace keysim::test {

Value Map(std::vector<std::pair<Value, Value>> entries) {
    return Value::Map(std::move(entries));
}

Value Int(int64_t v) {
    return Value::Int(v);
}

Host::Host(const char* model, int protocol) : protocol(protocol) {
    KeyModel m;
    ModelByName(model, &m);
    state.Load(m);
}

Reply Host::Raw(uint8_t command, const Bytes& cbor) {
    Bytes message = {command};
    message.insert(message.end(), cbor.begin(), cbor.end());
    Outcome o = auth.Handle(state, message.data(), message.size());
    // A command waiting for a touch gets it here: the reply comes from onTouch.
    Bytes bytes = o.waitTouch ? o.onTouch() : o.reply;
    Reply r;
    // An empty reply gives status 0xFF; the body is decoded only when bytes follow the status.
    r.status = bytes.empty() ? 0xFF : bytes[0];
    if (bytes.size() > 1) cbor::Decode(bytes.data() + 1, bytes.size() - 1, &r.body, nullptr);
    return r;
}

Reply Host::Call(uint8_t command, const Value& params) {
    // A Null value sends the command byte alone, with no CBOR.
    return Raw(command, params.type == Value::Type::Null ? Bytes{} : cbor::Encode(params));
}

// Unlike Call, this leaves any wait pending, so the test can act on the returned Outcome itself.
Outcome Host::Start(uint8_t command, const Value& params) {
    Bytes message = {command};
    Bytes cbor = params.type == Value::Type::Null ? Bytes{} : cbor::Encode(params);
    message.insert(message.end(), cbor.begin(), cbor.end());
    return auth.Handle(state, message.data(), message.size());
}

bool Host::Agree() {
    // clientPin subcommand 2 (getKeyAgreement); the key's COSE key comes back in field 1, with X
    // at -2 and Y at -3.
    Reply r = Call(CTAP2_CLIENT_PIN, Map({{Int(1), Int(protocol)}, {Int(2), Int(2)}}));
    const Value* key = r.body.Find(Int(1));
    if (r.status != CTAP2_OK || key == nullptr) return false;
    crypto::P256Key platform;
    crypto::GenerateP256(&platform);
    Bytes z;
    if (!crypto::EcdhP256(platform, key->Find(Int(-2))->bytes, key->Find(Int(-3))->bytes, &z))
        return false;
    // The shared secret is the protocol's KDF over the ECDH result, so its length and use follow
    // the chosen protocol.
    m_secret = Protocol().kdf(z);
    // The platform's COSE key: kty 2 (EC2), alg -25, crv 1 (P-256), then X and Y.
    m_platformKey = Map({{Int(1), Int(2)},
                         {Int(3), Int(-25)},
                         {Int(-1), Int(1)},
                         {Int(-2), Value::Bytes(Bytes(platform.x.begin(), platform.x.end()))},
                         {Int(-3), Value::Bytes(Bytes(platform.y.begin(), platform.y.end()))}});
    return true;
}

Bytes Host::Encrypt(const Bytes& plain) const {
    Bytes out;
    Protocol().encrypt(m_secret, plain, &out);
    return out;
}

Bytes Host::Authenticate(const Bytes& key, const Bytes& message) const {
    return Protocol().authenticate(key, message);
}

// Zero-padded to 64 bytes; "1234" gives 4 PIN bytes and 60 zeros, and a longer PIN would be cut to
// 64.
Bytes Host::PaddedPin(const std::string& pin) {
    Bytes padded(pin.begin(), pin.end());
    padded.resize(64, 0);
    return padded;
}

// The first 16 bytes of the PIN's SHA-256.
Bytes Host::PinHash(const std::string& pin) {
    Bytes hash = crypto::Sha256(Bytes(pin.begin(), pin.end()));
    hash.resize(16);
    return hash;
}

// setPin (subcommand 3): pinUvAuthParam covers newPinEnc. Returns 0xFF when key agreement fails,
// otherwise the key's status.
uint8_t Host::SetPin(const std::string& pin) {
    if (!Agree()) return 0xFF;
    Bytes newPinEnc = Encrypt(PaddedPin(pin));
    return Call(CTAP2_CLIENT_PIN, Map({{Int(1), Int(protocol)},
                                       {Int(2), Int(3)},
                                       {Int(3), m_platformKey},
                                       {Int(4), Value::Bytes(Authenticate(m_secret, newPinEnc))},
                                       {Int(5), Value::Bytes(newPinEnc)}}))
        .status;
}

// changePin (subcommand 4): both values are encrypted under the secret from this one agreement,
// and the MAC covers newPinEnc followed by pinHashEnc.
uint8_t Host::ChangePin(const std::string& current, const std::string& next) {
    if (!Agree()) return 0xFF;
    Bytes newPinEnc = Encrypt(PaddedPin(next));
    Bytes pinHashEnc = Encrypt(PinHash(current));
    Bytes message = newPinEnc;
    message.insert(message.end(), pinHashEnc.begin(), pinHashEnc.end());
    return Call(CTAP2_CLIENT_PIN, Map({{Int(1), Int(protocol)},
                                       {Int(2), Int(4)},
                                       {Int(3), m_platformKey},
                                       {Int(4), Value::Bytes(Authenticate(m_secret, message))},
                                       {Int(5), Value::Bytes(newPinEnc)},
                                       {Int(6), Value::Bytes(pinHashEnc)}}))
        .status;
}

// Uses subcommand 5 (getPinToken) when permissions is 0, otherwise 9 with permissions in field 9;
// rpId goes in field 10 only when non-empty. Returns 0xFE when the reply has no token or it fails
// to decrypt, which keeps that case apart from the key's statuses and the 0xFF of a failed
// agreement.
uint8_t Host::Token(const std::string& pin, uint8_t permissions, const std::string& rpId) {
    if (!Agree()) return 0xFF;
    std::vector<std::pair<Value, Value>> params = {{Int(1), Int(protocol)},
                                                   {Int(2), Int(permissions == 0 ? 5 : 9)},
                                                   {Int(3), m_platformKey},
                                                   {Int(6), Value::Bytes(Encrypt(PinHash(pin)))}};
    if (permissions != 0) params.push_back({Int(9), Int(permissions)});
    if (!rpId.empty()) params.push_back({Int(10), Value::Text(rpId)});
    Reply r = Call(CTAP2_CLIENT_PIN, Map(params));
    if (r.status != CTAP2_OK) return r.status;
    const Value* encrypted = r.body.Find(Int(2));
    if (encrypted == nullptr || !Protocol().decrypt(m_secret, encrypted->bytes, &m_token))
        return 0xFE;
    return CTAP2_OK;
}

// Stores the credential straight into the state, with no command sent; rp and user fields come
// from the two strings, such as "example.com name".
Credential Host::Seed(const std::string& rpId, const std::string& user, size_t idLength) {
    Credential c = NewCredential(idLength);
    c.rpId = rpId;
    c.rpName = rpId + " name";
    c.userId = Bytes(user.begin(), user.end());
    c.userName = user;
    c.displayName = user + " display";
    StoreResident(state, c);
    return c;
}

// clientDataHash is 32 bytes of 0xCD, and the only algorithm offered is ES256 (-7). With
// withToken, pinUvAuthParam is the token's MAC over that hash, computed before extras are applied,
// so an extra replacing field 1 leaves the MAC over the 0xCD hash.
Reply Host::MakeCredential(const std::string& rpId, const std::string& user, bool rk,
                           bool withToken, std::vector<std::pair<Value, Value>> extra) {
    const Bytes cdh(32, 0xCD);
    std::vector<std::pair<Value, Value>> params = {
        {Int(1), Value::Bytes(cdh)},
        {Int(2), Map({{Value::Text("id"), Value::Text(rpId)}})},
        {Int(3), Map({{Value::Text("id"), Value::Bytes(Bytes(user.begin(), user.end()))},
                      {Value::Text("name"), Value::Text(user)}})},
        {Int(4), Value::Array({Map({{Value::Text("alg"), Int(-7)},
                                    {Value::Text("type"), Value::Text("public-key")}})})},
        {Int(7), Map({{Value::Text("rk"), Value::Bool(rk)}})},
    };
    if (withToken) {
        params.push_back({Int(8), Value::Bytes(Authenticate(m_token, cdh))});
        params.push_back({Int(9), Int(protocol)});
    }
    // An extra entry replaces every parameter with the same key, and is appended when none
    // matches.
    for (auto& e : extra) {
        bool replaced = false;
        for (auto& p : params)
            if (p.first == e.first) p.second = e.second, replaced = true;
        if (!replaced) params.push_back(e);
    }
    return Call(CTAP2_MAKE_CREDENTIAL, Map(params));
}

}  // namespace keysim::test
