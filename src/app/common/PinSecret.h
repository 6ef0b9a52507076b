// What the user types as a PIN, and where it may live: a password edit that
// no input method sees, and a bounded UTF-8 copy for the device API that is
// wiped when it goes. A PIN holds at most 63 bytes (the key's limit). The
// edit takes more than that, so that a longer PIN (typed, or pasted from a
// password manager) reaches the checks and is refused whole, never cut to
// fit; the buffer has room for any 63-character text, and a text that does
// not fit it is too long.
#pragma once
#include <QString>
#include <cstdint>

class QLineEdit;

class Utf8Secret {
  public:
    // The longest PIN a key accepts, in bytes.
    static constexpr uint32_t kMaxBytes = 63;
    // Any 63-character text in UTF-8, with its terminator.
    static constexpr uint32_t kCapacity = kMaxBytes * 4 + 1;

    Utf8Secret() = default;
    Utf8Secret(const Utf8Secret& other) { *this = other; }
    Utf8Secret& operator=(const Utf8Secret& other);
    ~Utf8Secret() { Wipe(); }

    enum class Result { kOk, kInvalid, kTooLong };
    // Converts `text`. kTooLong above kMaxBytes bytes, kInvalid for text that
    // is not valid UTF-16; on failure the secret is empty.
    Result Assign(const QString& text);
    void Wipe();

    const char* data() const { return m_bytes; }
    uint32_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

  private:
    char m_bytes[kCapacity] = {};
    uint32_t m_size = 0;
};

// The characters a PIN edit takes: more than any PIN a key accepts, so that
// whatever the edit itself cuts off a paste is still refused as too long.
constexpr int kPinEditMaxChars = 128;
static_assert(kPinEditMaxChars > static_cast<int>(Utf8Secret::kMaxBytes),
              "a PIN edit must hold a PIN too long for the key");

// A password edit for a PIN: echo hidden, at most kPinEditMaxChars
// characters, input methods and predictive text off.
void ConfigurePinEdit(QLineEdit* edit);
// Empties the edit, its undo history included.
void WipeEdit(QLineEdit* edit);
// Overwrites the string's own characters, then empties it.
void WipeString(QString& text);
// Characters (code points) of a text: a surrogate pair counts once.
int CodePointCount(const QString& text);
