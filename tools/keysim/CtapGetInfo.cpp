// authenticatorGetInfo: versions, AAGUID, options and limits of the model.
#include "Authenticator.h"
#include "Cbor.h"
#include "Credentials.h"
#include "Fingerprints.h"

namespace keysim {

using cbor::Value;

// Builds the getInfo reply from the model and the live state, so clientPin, alwaysUv, uv and the
// enrolment options change as the PIN, settings and fingerprints change.
Outcome CtapGetInfo(KeyState& state, const uint8_t*, size_t len) {
    // getInfo takes no parameters, so any input byte at all is refused with
    // CTAP1_ERR_INVALID_LENGTH before anything is built.
    if (len != 0) return Outcome::Now({CTAP1_ERR_INVALID_LENGTH});
    const KeyModel& m = state.model;
    // Every model has the credential-management preview (FIDO_2_1_PRE); the
    // CTAP 2.1 models have the rest of 2.1 as well.
    std::vector<Value> versions = {Value::Text("FIDO_2_0"), Value::Text("FIDO_2_1_PRE")};
    // A CTAP 2.0 model ends up with two versions and a 2.1 model with three.
    if (m.fido21) versions.push_back(Value::Text("FIDO_2_1"));

    std::vector<std::pair<Value, Value>> options = {
        {Value::Text("rk"), Value::Bool(true)},
        {Value::Text("up"), Value::Bool(true)},
        {Value::Text("plat"), Value::Bool(false)},
        {Value::Text("clientPin"), Value::Bool(state.fido.pinSet)},
        {Value::Text("credentialMgmtPreview"), Value::Bool(true)},
    };
    // alwaysUv has three states here: a negative value leaves the option out, 1 reports true, and
    // 0 or any other value reports false.
    if (state.fido.alwaysUv >= 0)
        options.push_back({Value::Text("alwaysUv"), Value::Bool(state.fido.alwaysUv == 1)});
    if (m.fido21) {
        options.push_back({Value::Text("credMgmt"), Value::Bool(true)});
        options.push_back({Value::Text("authnrCfg"), Value::Bool(true)});
        options.push_back({Value::Text("pinUvAuthToken"), Value::Bool(true)});
        options.push_back({Value::Text("setMinPINLength"), Value::Bool(true)});
        // Non-resident credentials need no verification on a key with a PIN.
        // (Not while alwaysUv is on.)
        options.push_back({Value::Text("makeCredUvNotRqd"), Value::Bool(state.fido.alwaysUv != 1)});
        if (m.fingerprint) {
            // Built-in verification: usable once a finger is enrolled.
            const bool enrolled = !state.fingerprints.templates.empty();
            // While nothing is enrolled the option is reported as false rather than left out, and
            // one enrolled template turns it true.
            options.push_back({Value::Text("uv"), Value::Bool(enrolled)});
            // Bio enrolment, standard and preview, where CTAP 2.1 drives it.
            if (HasCtapFingerprints(state)) {
                // These enrolment options follow the same enrolled flag as uv, and appear only
                // when HasCtapFingerprints(state) is true.
                options.push_back({Value::Text("bioEnroll"), Value::Bool(enrolled)});
                options.push_back(
                    {Value::Text("userVerificationMgmtPreview"), Value::Bool(enrolled)});
            }
        }
    }

    // Keys 1 to 5 hold the versions, the extensions (credProtect only), the AAGUID as a byte
    // string, the options map and the largest message size.
    std::vector<std::pair<Value, Value>> info = {
        {Value::Int(1), Value::Array(versions)},
        {Value::Int(2), Value::Array({Value::Text("credProtect")})},
        {Value::Int(3), Value::Bytes(std::vector<uint8_t>(m.aaguid.begin(), m.aaguid.end()))},
        {Value::Int(4), Value::Map(options)},
        {Value::Int(5), Value::Int(MAX_MSG_SIZE)},
    };
    if (m.fido21) {
        // Key 6 lists the PIN/UV protocols with 2 before 1, while a 2.0 model lists only protocol
        // 1 in the else branch.
        info.push_back({Value::Int(6), Value::Array({Value::Int(2), Value::Int(1)})});
        info.push_back({Value::Int(7), Value::Int(8)});
        info.push_back({Value::Int(8), Value::Int(255)});  // credential ids up to 255 bytes
        // Only one transport is reported: nfc when state.card is set, usb otherwise.
        info.push_back({Value::Int(9), Value::Array({Value::Text(state.card ? "nfc" : "usb")})});
        // The only algorithm offered is COSE -7 (ES256) for public-key credentials.
        info.push_back({Value::Int(10), Value::Array({Value::Map({
                                            {Value::Text("alg"), Value::Int(-7)},
                                            {Value::Text("type"), Value::Text("public-key")},
                                        })})});
        info.push_back({Value::Int(12), Value::Bool(state.fido.forcePinChange)});
        info.push_back({Value::Int(13), Value::Int(state.fido.minPinLength)});
        info.push_back({Value::Int(14), Value::Int(m.firmware)});
        // Key 0x14 carries the remaining discoverable credentials from RemainingCapacity, widened
        // to a signed 64-bit CBOR integer.
        info.push_back(
            {Value::Int(0x14), Value::Int(static_cast<int64_t>(RemainingCapacity(state)))});
        if (m.fingerprint) {
            info.push_back({Value::Int(0x11), Value::Int(3)});     // preferred platform UV attempts
            info.push_back({Value::Int(0x12), Value::Int(0x02)});  // uvModality: fingerprint
        }
    } else {
        info.push_back({Value::Int(6), Value::Array({Value::Int(1)})});
    }
    // The reply is the CTAP2_OK byte followed directly by the encoded map, with no length prefix.
    std::vector<uint8_t> reply = {CTAP2_OK};
    std::vector<uint8_t> body = cbor::Encode(Value::Map(info));
    reply.insert(reply.end(), body.begin(), body.end());
    return Outcome::Now(reply);
}

// authenticatorSelection: answers once the user touches the key.
Outcome CtapSelection(KeyState& state, const uint8_t*, size_t len) {
    // Same no-parameter rule as getInfo.
    if (len != 0) return Outcome::Now({CTAP1_ERR_INVALID_LENGTH});
    Outcome o;
    // Nothing is answered yet. The HID engine keeps the transaction open, sends UPNEEDED
    // keep-alives and calls onTouch on a press; if no touch comes before the touch timeout it
    // replies with onTimeout, which is left at the Outcome default here.
    o.waitTouch = true;
    o.onTouch = [] { return std::vector<uint8_t>{CTAP2_OK}; };
    return o;
}

}  // namespace keysim
