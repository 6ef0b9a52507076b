// The host's side of the simulated key's encrypted OTP writes and the
// maker's authorisations, written directly on OpenSSL (not on the key's
// own helpers), so that a test checks the key against an independent host;
// and the key's APDU side driven directly.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Apdu.h"
#include "Authenticator.h"
#include "KeyState.h"

namespace keysim_host {

using Bytes = std::vector<uint8_t>;

// X || Y of a fresh host key, then AES-256-CBC (PKCS#7 padding unless pad
// is false) under SHA-256 of the ECDH X coordinate with keyXY; the IV is
// the OTP writes' fixed one, or the first 16 bytes of that X coordinate.
enum class Iv { Fixed, SharedX };
Bytes Seal(const Bytes& keyXY, const Bytes& plain, Iv iv, bool pad = true);

// HMAC-SHA-256 of data under key, cut to n bytes.
Bytes HmacSha256(const Bytes& key, const Bytes& data, size_t n = 32);

Bytes Apdu(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const Bytes& data);
uint16_t Sw(const Bytes& reply);
Bytes Body(const Bytes& reply);  // the reply without its status word

// A key's APDU side, driven directly.
struct ApduKey {
    explicit ApduKey(const char* model = "fido21");
    Bytes Send(const Bytes& apdu);
    keysim::Outcome Start(const Bytes& apdu);
    Bytes KeyAgreement();
    keysim::KeyState state;
    keysim::Authenticator auth;
    keysim::ApduDispatcher apdus;
};

}  // namespace keysim_host
