// A name that a key keeps in a field of so many UTF-8 bytes, typed into an
// edit: the edit takes no more than the field holds and never the half of a
// character. A typed character that does not fit is refused; pasted text
// keeps as much of its beginning, in whole characters, as fits.
#pragma once
#include <QString>
#include <QValidator>

class QLineEdit;

// `after` is `before` with something typed or pasted, the cursor at
// *cursor. Returns `after` when its UTF-8 fits in `maxBytes`; otherwise
// `after` with what was put in cut back to its longest beginning of whole
// characters (grapheme clusters) that fits, and *cursor behind it.
QString FitUtf8Bytes(const QString& before, const QString& after, int maxBytes, int* cursor);

// A name read from a key's field of so many bytes, as text. The key cut a
// longer name at the field's end, perhaps inside a character: a last
// character that is only begun (a valid start of a UTF-8 sequence that the
// field ends before its end) is dropped rather than shown as U+FFFD. Bytes
// that are not UTF-8 anywhere else are shown as QString::fromUtf8 shows them.
// `length` counts the bytes before the terminator, if any.
QString CutUtf8Text(const char* bytes, int length);

// The edit's validator: remembers what it last let through, so that it
// knows what a change put in.
class Utf8ByteLimit : public QValidator {
    Q_OBJECT
  public:
    Utf8ByteLimit(int maxBytes, QObject* parent) : QValidator(parent), m_maxBytes(maxBytes) {}
    int MaxBytes() const { return m_maxBytes; }
    void SetMaxBytes(int maxBytes) { m_maxBytes = maxBytes; }
    State validate(QString& input, int& pos) const override;

  private:
    int m_maxBytes;
    mutable QString m_accepted;
};

// Limits `edit` to `maxBytes` of UTF-8 (instead of a count of characters).
void LimitUtf8Bytes(QLineEdit* edit, int maxBytes);
