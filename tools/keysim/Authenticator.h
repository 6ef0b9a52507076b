// The key's CTAP2 side: one handler per command byte. Later commands
// register beside the ones here.
#pragma once
#include <cstdint>
#include <functional>
#include <map>

#include "KeyState.h"
#include "Outcome.h"

namespace keysim {

// CTAP2 status codes the key answers with.
constexpr uint8_t CTAP2_OK = 0x00;
constexpr uint8_t CTAP1_ERR_INVALID_COMMAND = 0x01;
constexpr uint8_t CTAP1_ERR_INVALID_LENGTH = 0x03;
constexpr uint8_t CTAP2_ERR_INVALID_CBOR = 0x12;
constexpr uint8_t CTAP2_ERR_KEEPALIVE_CANCEL = 0x2D;
constexpr uint8_t CTAP2_ERR_USER_ACTION_TIMEOUT = 0x2F;

// The longest CTAP message (command byte and CBOR) the key takes, as
// getInfo announces it.
constexpr size_t MAX_MSG_SIZE = 1200;

// Command bytes.
constexpr uint8_t CTAP2_GET_INFO = 0x04;
constexpr uint8_t CTAP2_SELECTION = 0x0B;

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

// Handlers of the commands this key answers.
Outcome CtapGetInfo(KeyState& state, const uint8_t* params, size_t len);
Outcome CtapSelection(KeyState& state, const uint8_t* params, size_t len);

}  // namespace keysim
