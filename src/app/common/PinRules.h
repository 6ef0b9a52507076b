// The rules a new FIDO PIN is held to before it goes to the key, and the
// texts that say why one was refused. The minimum length is the key's
// minimum, never below 4. The key's complex-PIN status N (0: off) switches
// on the complex rules: a PIN of digits only must not be a run, hold four
// equal digits in a row or read the same backwards; any other PIN needs two
// kinds of character and at least N characters. No minimum exceeds the
// longest PIN a key takes (63 bytes): a key that reports more is asked for
// a PIN of 63 characters, which one-byte characters can fill.
#pragma once
#include <QString>
#include <cstdint>

#include "app/common/PinSecret.h"

class QLabel;

enum class PinVerdict { kAccepted, kMismatch, kTooShort, kTooSimple, kTooLong };

struct PinCheck {
    PinVerdict verdict = PinVerdict::kAccepted;
    uint32_t minimum = 0;  // the length required, for kTooShort
};

// The shortest PIN any key takes.
constexpr uint32_t kPinFloor = 4;
// The most characters a PIN can be asked to have: as many as the longest
// PIN has bytes.
constexpr uint32_t kPinCeiling = Utf8Secret::kMaxBytes;

// Checks `pin` against its confirmation and the key's rules (`keyMinLen`,
// `complexStatus` the key's complex-PIN status). On acceptance the PIN's
// UTF-8 bytes are in `accepted`; otherwise `accepted` is empty.
PinCheck CheckNewPin(const QString& pin, const QString& confirm, uint32_t keyMinLen,
                     uint32_t complexStatus, Utf8Secret* accepted);

// The refusal as the PIN dialogs show it (empty for an accepted PIN).
QString PinCheckText(const PinCheck& check);
// Why a PIN longer than a key accepts is refused (the new-PIN dialogs put
// "Set PIN failed: " before it).
QString PinTooLongText();
// The label under a PIN dialog's edits that tells why a PIN was refused:
// red, wrapped at words, from its top left, empty until a refusal.
void ConfigurePinRefusalLabel(QLabel* label);
