/*
 * A frameless line edit for an OTP seed. While it is empty it shows a coloured hint (Base32 or
 * hex); it drops spaces from typed text and reads its value into a wiped buffer for checking.
 * m_bPlaceholder tells the hint from real text: focus clears the hint, and losing focus with no
 * text brings it back.
 */
#include "app/SeedEdit.h"

#include "app/InputChecks.h"
#include "app/TextConvert.h"
#include "app/WipedBuffer.h"
#include "ui/UiColor.h"

const QString SeedEdit::kHintBase32 = QStringLiteral("Base32 encoded");
const QString SeedEdit::kHintHex = QStringLiteral("Hex string");

SeedEdit::SeedEdit(QWidget* parent, COLORREF textColor, COLORREF hintColor)
    : QLineEdit(parent), m_crText(textColor), m_crHint(hintColor) {
    setFrame(false);
    connect(this, &QLineEdit::textChanged, this, [this] { OnChanged(); });
    ShowHint();
}

void SeedEdit::SetColor(COLORREF color) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, tw::ToQColor(color));
    setPalette(palette);
}

// The flag is set before setText, so the textChanged signal that setText sends finds the hint and
// OnChanged leaves it alone.
void SeedEdit::ShowHint() {
    m_bPlaceholder = true;
    setText(m_bHex ? kHintHex : kHintBase32);
    SetColor(m_crHint);
}

void SeedEdit::SetHex(bool hex) {
    m_bHex = hex;
    if (m_bPlaceholder) ShowHint();
}

void SeedEdit::SetSecret(const QString& secret) {
    m_bPlaceholder = false;
    SetColor(m_crText);
    setText(secret);
}

void SeedEdit::Wipe() {
    if (!m_bPlaceholder) clear();
}

// Upper-cases the text into out and checks it as a seed. On failure, including text over
// kMaxChars, out is zeroed and false is returned.
bool SeedEdit::ReadSeed(bool hex, WipedBuffer* out) const {
    uint32_t length = out->size();
    QString upper = text().toUpper();
    const bool converted =
        upper.size() <= kMaxChars && WideToUtf8(upper, out->text(), &length) == 0;
    upper.fill(QLatin1Char('\0'));
    if (converted && IsValidSeed(out->text(), hex)) return true;
    KaSecureZero(out->bytes(), out->size());
    return false;
}

void SeedEdit::focusInEvent(QFocusEvent* event) {
    if (m_bPlaceholder) {
        m_bPlaceholder = false;
        clear();
        SetColor(m_crText);
    }
    QLineEdit::focusInEvent(event);
}

void SeedEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (text().isEmpty()) ShowHint();
}

// "AB CD" becomes "ABCD" with the cursor at 4; the setText here fires textChanged again, which
// finds no space and returns.
void SeedEdit::OnChanged() {
    if (m_bPlaceholder || !m_bDropBlanks) return;
    QString value = text();
    if (value.isEmpty() || !value.contains(QLatin1Char(' '))) return;
    value.remove(QLatin1Char(' '));
    setText(value);
    setCursorPosition(static_cast<int>(value.size()));
}
