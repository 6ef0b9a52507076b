// The secret box of the OTP dialogs: while it is empty and unfocused it shows
// a grey hint ("Base32 encoded" or "Hex string") as its text; focusing it
// clears the hint. Optionally it drops the blanks of a pasted secret (secrets
// are often shown in groups). Its text is cleared when it is wiped.
#pragma once
#include <QLineEdit>

#include "platform/WinTypes.h"

class SecureBytes;

class SeedEdit : public QLineEdit {
    Q_OBJECT
  public:
    static const QString kHintBase32;
    static const QString kHintHex;

    SeedEdit(QWidget* parent, COLORREF textColor, COLORREF hintColor);

    // True while the box shows its hint instead of the user's text.
    bool IsPlaceholder() const { return m_bPlaceholder; }
    // Which hint the box shows when empty; swaps a hint on show.
    void SetHex(bool hex);
    // Shows the hint now (the box is empty or is being reset).
    void ShowHint();
    // Blanks typed or pasted are removed at once.
    void SetDropBlanks(bool drop) { m_bDropBlanks = drop; }
    // Puts a secret into the box as the user's text.
    void SetSecret(const QString& secret);
    // The longest secret text taken, in characters (a 64-byte secret is at
    // most 128 hexadecimal digits).
    static constexpr int kMaxChars = 512;
    // The box's text as the key takes a seed: converted whole to UTF-8 into
    // `out`, a-z upper-cased (no other letter), Base32 without its '='
    // padding. False (and `out` all zeros) for text that is longer than
    // kMaxChars, does not convert, or is no seed of the format (hexadecimal
    // when `hex`) -- the hint and any letter outside a-z, A-Z included.
    bool ReadSeed(bool hex, SecureBytes* out) const;
    // Forgets the user's text.
    void Wipe();

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void OnChanged();
    void SetColor(COLORREF color);

    COLORREF m_crText;
    COLORREF m_crHint;
    bool m_bPlaceholder = true;
    bool m_bHex = false;
    bool m_bDropBlanks = false;
};
