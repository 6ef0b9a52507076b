#include "app/common/PinRules.h"

#include <QLabel>
#include <algorithm>

#include "app/common/InputChecks.h"
#include "ui/UiColor.h"
#include "ui/UiFont.h"

PinCheck CheckNewPin(const QString& pin, const QString& confirm, uint32_t keyMinLen,
                     uint32_t complexStatus, Utf8Secret* accepted) {
    accepted->Wipe();
    if (pin != confirm) return {PinVerdict::kMismatch, 0};
    // The rule tests read the PIN's bytes from the secret's own buffer, so no
    // other copy of it is made.
    Utf8Secret bytes;
    if (bytes.Assign(pin) != Utf8Secret::Result::kOk) return {PinVerdict::kTooLong, 0};
    const char* s = bytes.data();
    const bool complexOn = complexStatus != 0;
    const bool allDigits = IsAllDigits(s);
    // The complex status is the shortest PIN that is not all digits.
    uint32_t minimum = std::max(kPinFloor, keyMinLen);
    if (complexOn && !allDigits) minimum = std::max(minimum, complexStatus);
    // A key may ask for more than any PIN it takes: the longest PIN is
    // then the most that can be asked for.
    minimum = std::min(minimum, kPinCeiling);
    if (static_cast<uint32_t>(CodePointCount(pin)) < minimum)
        return {PinVerdict::kTooShort, minimum};
    if (complexOn) {
        const bool simple = allDigits
                                ? IsSequentialPin(s) || HasFourRepeated(s) || IsPalindromePin(s)
                                : CountCharClasses(s) < 2;
        if (simple) return {PinVerdict::kTooSimple, 0};
    }
    *accepted = bytes;
    return {PinVerdict::kAccepted, 0};
}

QString PinCheckText(const PinCheck& check) {
    switch (check.verdict) {
        case PinVerdict::kMismatch:
            return QStringLiteral(
                "Set PIN failed: Mis-match Pins\nThe PINs you entered do not match. Please "
                "re-enter PINs and ensure they are identical.");
        case PinVerdict::kTooShort:
            return QStringLiteral(
                       "Set PIN failed: Insufficient Length\nThis security key requires a "
                       "minimum of %1 digit of PIN.")
                .arg(check.minimum);
        case PinVerdict::kTooSimple:
            return QStringLiteral("Set PIN failed: PIN is Too Simple\nPlease enter a PIN meeting");
        case PinVerdict::kTooLong:
            return QStringLiteral("Set PIN failed: ") + PinTooLongText();
        case PinVerdict::kAccepted:
            break;
    }
    return QString();
}

QString PinTooLongText() {
    return QStringLiteral("PIN is Too Long\nThis security key accepts a PIN of at most %1 bytes.")
        .arg(Utf8Secret::kMaxBytes);
}

void ConfigurePinRefusalLabel(QLabel* label) {
    label->setFont(tw::MakeFont(QStringLiteral("Tahoma"), 14, tw::FW_MEDIUM));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, tw::ToQColor(RGB(255, 0, 0)));
    label->setPalette(palette);
    label->clear();
}
