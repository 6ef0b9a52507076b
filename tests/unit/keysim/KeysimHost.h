// A host for the simulated key's CTAP side in unit tests: builds requests,
// runs them through the authenticator directly and keeps what a host keeps
// (shared secret, token). The wire and the crypto are checked against
// independent host stacks in the interop tests; these tests are about the
// key's rules.
#pragma once
#include <string>
#include <vector>

#include "Authenticator.h"
#include "Cbor.h"
#include "Credentials.h"
#include "KeyState.h"
#include "PinProtocol.h"

namespace keysim::test {

using Bytes = std::vector<uint8_t>;
using cbor::Value;

struct Reply {
    uint8_t status = 0xFF;
    Value body;
};

class Host {
  public:
    explicit Host(const char* model = "fido21", int protocol = 1);
    KeyState state;
    Authenticator auth;
    int protocol;

    // One command: its byte and the CBOR (already encoded) behind it.
    Reply Raw(uint8_t command, const Bytes& cbor);
    Reply Call(uint8_t command, const Value& params);
    // The pending touch, pressed (for commands that wait for one).
    Outcome Start(uint8_t command, const Value& params);

    // getKeyAgreement and ECDH; the platform's COSE key for later requests.
    bool Agree();
    Value PlatformKey() const { return m_platformKey; }
    const Bytes& Secret() const { return m_secret; }
    Bytes Encrypt(const Bytes& plain) const;
    Bytes Authenticate(const Bytes& key, const Bytes& message) const;
    static Bytes PaddedPin(const std::string& pin);
    static Bytes PinHash(const std::string& pin);

    uint8_t SetPin(const std::string& pin);
    uint8_t ChangePin(const std::string& current, const std::string& next);
    // getPinToken (permissions 0) or getPinUvAuthTokenUsingPinWithPermissions.
    uint8_t Token(const std::string& pin, uint8_t permissions = 0, const std::string& rpId = "");
    const Bytes& token() const { return m_token; }
    // A resident credential put on the key as if made earlier.
    Credential Seed(const std::string& rpId, const std::string& user, size_t idLength = 32);
    // makeCredential with the token held (or none); the touch given.
    Reply MakeCredential(const std::string& rpId, const std::string& user, bool rk, bool withToken,
                         std::vector<std::pair<Value, Value>> extra = {});

  private:
    const PinProtocol& Protocol() const {
        return *FindPinProtocol(static_cast<uint64_t>(protocol));
    }
    Value m_platformKey;
    Bytes m_secret;
    Bytes m_token;
};

Value Map(std::vector<std::pair<Value, Value>> entries);
Value Int(int64_t v);

}  // namespace keysim::test
