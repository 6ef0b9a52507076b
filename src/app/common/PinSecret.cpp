/*
 * Holds a PIN as bounded UTF-8 in a buffer inside the object, zeroed on each reassignment and on
 * destruction, and sets up and empties the edits the PIN comes from. Assign converts through
 * WideToUtf8 with the whole capacity, then refuses more than kMaxBytes. CodePointCount gives the
 * length that the PIN rules compare with their minimum.
 */
#include "app/common/PinSecret.h"

#include <QLineEdit>

#include "app/common/TextConvert.h"
#include "runtime/KaSafeStr.h"
#include "runtime/KaWinError.h"

Utf8Secret& Utf8Secret::operator=(const Utf8Secret& other) {
    if (this == &other) return *this;
    Wipe();
    // Copies only the used bytes; the rest is already zero from Wipe, and m_size is at most
    // kMaxBytes, so the terminator fits.
    for (uint32_t i = 0; i < other.m_size; ++i) m_bytes[i] = other.m_bytes[i];
    m_bytes[other.m_size] = '\0';
    m_size = other.m_size;
    return *this;
}

Utf8Secret::Result Utf8Secret::Assign(const QString& text) {
    Wipe();
    uint32_t length = kCapacity;
    const uint32_t error = WideToUtf8(text, m_bytes, &length);
    if (error != 0) {
        Wipe();
        // A buffer too small means the text needs more than 252 bytes, so it is too long; any
        // other error counts as invalid.
        return error == KA_ERROR_INSUFFICIENT_BUFFER ? Result::kTooLong : Result::kInvalid;
    }
    // length counts the terminator: 64 means a 63-byte PIN, the most allowed, while 65 is refused.
    if (length - 1 > kMaxBytes) {
        Wipe();
        return Result::kTooLong;
    }
    m_size = length - 1;
    return Result::kOk;
}

void Utf8Secret::Wipe() {
    KaSecureZero(m_bytes, sizeof(m_bytes));
    m_size = 0;
}

void ConfigurePinEdit(QLineEdit* edit) {
    // The echo mode sets its own input-method flags: ours come after it.
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(kPinEditMaxChars);
    edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                              Qt::ImhNoAutoUppercase);
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
}

void WipeEdit(QLineEdit* edit) {
    // Setting a text drops the undo history with the old text.
    if (edit) edit->setText(QString());
}

void WipeString(QString& text) {
    if (!text.isEmpty()) {
        QChar* chars = text.data();  // our own copy, detached if it was shared
        KaSecureZero(chars, static_cast<size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

// Example: "a" followed by one surrogate pair is three QChars but counts 2; a lone surrogate
// counts as one.
int CodePointCount(const QString& text) {
    int count = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}
