// The key's state as JSON for the control side's dump: text helpers and
// the FIDO state (never a secret: no PIN, hash, token or private key).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "KeyState.h"

namespace keysim {

std::string JsonString(const std::string& s);
std::string JsonHex(const std::vector<uint8_t>& bytes);  // quoted lower-case hex
const char* JsonBool(bool b);
std::string FidoJson(const KeyState& state);
std::string AppletsJson(const KeyState& state);
std::string VendorJson(const KeyState& state);

}  // namespace keysim
