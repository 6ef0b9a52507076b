/*
 * Routes each CTAP2 message to the handler registered for its first byte. It first checks the
 * length, whether FIDO is switched off, and whether the command exists only in CTAP 2.1. Handlers
 * get the bytes after the command byte and return an Outcome. When that Outcome waits for a touch,
 * Handle fills in the default cancel and timeout replies. The constructor registers the built-in
 * commands and lets bio enrolment add its own.
 */
#include "Authenticator.h"

#include "BioEnrollment.h"
#include "InterfaceSettings.h"

namespace keysim {

Authenticator::Authenticator() {
    Register(CTAP2_GET_INFO, CtapGetInfo);
    Register(CTAP2_SELECTION, CtapSelection);
    RegisterBioEnrollment(*this);
    Register(CTAP2_CLIENT_PIN, CtapClientPin);
    Register(CTAP2_RESET, CtapReset);
    Register(CTAP2_MAKE_CREDENTIAL, CtapMakeCredential);
    Register(CTAP2_CREDENTIAL_MANAGEMENT, CtapCredentialManagement);
    Register(CTAP2_CONFIG, CtapConfig);
    Register(CTAP2_CREDENTIAL_MANAGEMENT_PREVIEW, CtapCredentialManagementPreview);
}

Outcome CtapStatusOnly(uint8_t status) {
    return Outcome::Now({status});
}

Outcome CtapReply(const cbor::Value& body) {
    std::vector<uint8_t> reply = {CTAP2_OK};
    std::vector<uint8_t> bytes = cbor::Encode(body);
    reply.insert(reply.end(), bytes.begin(), bytes.end());
    return Outcome::Now(reply);
}

Outcome Authenticator::Handle(KeyState& state, const uint8_t* message, size_t len) {
    // Checked before anything else, so an empty message never reaches message[0] below.
    if (len == 0 || len > MAX_MSG_SIZE) return Outcome::Now({CTAP1_ERR_INVALID_LENGTH});
    if (FidoSwitchedOff(state)) return Outcome::Now({CTAP1_ERR_INVALID_COMMAND});
    ++state.fido.commands;  // any command ends an enumeration in progress
    auto it = m_handlers.find(message[0]);
    // Commands of CTAP 2.1 only: a CTAP 2.0 key does not know them.
    const bool newer = message[0] == CTAP2_SELECTION || message[0] == CTAP2_CREDENTIAL_MANAGEMENT ||
                       message[0] == CTAP2_CONFIG;
    if (it == m_handlers.end() || (newer && !state.model.fido21))
        return Outcome::Now({CTAP1_ERR_INVALID_COMMAND});
    Outcome o = it->second(state, message + 1, len - 1);
    // A handler that waits for a touch may leave these empty; the defaults give the host the
    // standard cancel and timeout statuses.
    if (o.waitTouch) {
        if (o.onCancel.empty()) o.onCancel = {CTAP2_ERR_KEEPALIVE_CANCEL};
        if (o.onTimeout.empty()) o.onTimeout = {CTAP2_ERR_USER_ACTION_TIMEOUT};
    }
    return o;
}

}  // namespace keysim
