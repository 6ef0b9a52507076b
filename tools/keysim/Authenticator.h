// The key's CTAP2 side: one handler per command byte. Later commands
// register beside the ones here.
#pragma once
#include <cstdint>
#include <functional>
#include <map>

#include "Cbor.h"
#include "CtapStatus.h"
#include "KeyState.h"
#include "Outcome.h"

namespace keysim {

class Authenticator {
  public:
    // params: the CBOR behind the command byte.
    using Handler = std::function<Outcome(KeyState& state, const uint8_t* params, size_t len)>;

    Authenticator();
    void Register(uint8_t command, Handler handler) { m_handlers[command] = std::move(handler); }
    // message[0] is the command byte. The reply is a status byte and CBOR.
    Outcome Handle(KeyState& state, const uint8_t* message, size_t len);

  private:
    std::map<uint8_t, Handler> m_handlers;
};

// Handlers of the commands this key answers, one file each.
Outcome CtapGetInfo(KeyState& state, const uint8_t* params, size_t len);
Outcome CtapSelection(KeyState& state, const uint8_t* params, size_t len);
Outcome CtapClientPin(KeyState& state, const uint8_t* params, size_t len);
Outcome CtapReset(KeyState& state, const uint8_t* params, size_t len);
Outcome CtapMakeCredential(KeyState& state, const uint8_t* params, size_t len);
Outcome CtapCredentialManagement(KeyState& state, const uint8_t* params, size_t len);
Outcome CtapCredentialManagementPreview(KeyState& state, const uint8_t* params, size_t len);
Outcome CtapConfig(KeyState& state, const uint8_t* params, size_t len);
// The CBOR of an authenticatorConfig request (behind 0D) run; its status.
// minPinOnly: only setMinPINLength (the maker's complex-PIN item carries it).
uint8_t RunConfigRequest(KeyState& state, const uint8_t* params, size_t len, bool minPinOnly);

// PIN/UV auth protocols the model speaks: one always, two on CTAP 2.1 keys.
bool SupportsPinProtocol(const KeyModel& model, uint64_t version);

// A reply of a status byte and, for success, the CBOR of a value.
Outcome CtapStatusOnly(uint8_t status);
Outcome CtapReply(const cbor::Value& body);

}  // namespace keysim
