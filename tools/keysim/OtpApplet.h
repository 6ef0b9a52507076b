// The maker's OTP applet: TOTP and HOTP accounts listed with their codes
// for the host's time, refreshed one at a time (after a press of the
// button where the account asks for one), added, replaced and deleted
// through writes encrypted under a key agreement with the applet's own
// P-256 key pair, erased at once, and counted.
//
// APDUs (class 80, INS C5):
//   P1 01 P2 00            key agreement: the applet's public point X || Y
//   P1 05 P2 00  03 time   list (8-byte big-endian time); bit 7 of a part's
//                          first byte says that another part follows
//   P1 05 P2 01  time      the next part of the list
//   P1 05 P2 00  01 time Li issuer Ln name    the account with its code
//   P1 05 P2 00  02 0*8 Li issuer Ln name     its code after a press
//   P1 05 P2 02  X || Y + AES-256-CBC(entry)  add or replace (an entry with
//                          a secret) or delete (an empty secret)
//   P1 05 P2 02            (no data) erase every account
//   P1 05 P2 03            used and total accounts, two bytes each
#pragma once
#include <array>
#include <string>
#include <vector>

#include "Apdu.h"

namespace keysim {

constexpr uint8_t INS_VENDOR = 0xC5;
constexpr uint8_t P1_HOTP_SEED = 0x00;
constexpr uint8_t P1_OTP_KEY_AGREEMENT = 0x01;
constexpr uint8_t P1_OTP = 0x05;
constexpr uint16_t SW_NOT_FOUND = 0x6A83;
constexpr uint16_t SW_FULL = 0x6A84;
constexpr uint16_t SW_UNKNOWN = 0x6F00;

// The fixed IV of the account writes.
extern const std::array<uint8_t, 16> kOtpWriteIv;

void RegisterOtpApdus(ApduDispatcher& dispatcher);

// True for the commands that only the selected OTP applet answers on a
// card (the HOTP seed write included).
bool IsOtpAppletApdu(const Apdu& apdu);

// Opens an encrypted write: X || Y of the host's ephemeral key, then whole
// AES blocks under SHA-256 of the shared X coordinate, with the fixed IV or
// (HOTP seed) the first 16 bytes of the shared X coordinate. False with the
// status word to answer.
enum class PayloadIv { Fixed, SharedX };
bool OpenOtpPayload(KeyState& state, const std::vector<uint8_t>& data, PayloadIv iv,
                    std::vector<uint8_t>* plain, uint16_t* sw);

// The code of an account for the host's time (TOTP) or its next counter
// (HOTP, which then moves on).
std::string NextOtpCode(OtpAccount& account, uint64_t hostTime);

// The state as JSON, for the control dump.
std::string OtpJson(const KeyState& state);

}  // namespace keysim
