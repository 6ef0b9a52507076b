#include "app/dialogs/SeedEdit.h"

#include "app/common/InputChecks.h"
#include "app/common/TextConvert.h"
#include "device/SecureBytes.h"
#include "runtime/KaSafeStr.h"
#include "ui/UiColor.h"

namespace {

// Upper-cases the ASCII letters of a UTF-8 text in place; the bytes of other
// characters are all 0x80 or above and stay as they are.
void UpperCaseAscii(char* text) {
    for (char* c = text; *c != '\0'; ++c)
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
}

}  // namespace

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

bool SeedEdit::ReadSeed(bool hex, SecureBytes* out) const {
    uint32_t length = out->size32();
    const QString value = text();
    const bool converted =
        value.size() <= kMaxChars && WideToUtf8(value, out->text(), &length) == 0;
    // a-z only: a full case mapping makes another seed of some letters (ß
    // becomes "SS", the ligature ﬀ "FF"), which the check would then take.
    // Every other character stays as typed and fails the check.
    if (converted) UpperCaseAscii(out->text());
    if (converted && IsValidSeed(out->text(), hex)) return true;
    KaSecureZero(out->data(), out->size());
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

void SeedEdit::OnChanged() {
    if (m_bPlaceholder || !m_bDropBlanks) return;
    QString value = text();
    if (value.isEmpty() || !value.contains(QLatin1Char(' '))) return;
    value.remove(QLatin1Char(' '));
    setText(value);
    setCursorPosition(static_cast<int>(value.size()));
}
