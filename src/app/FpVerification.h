// The proof that the user was verified for fingerprint operations: the token
// the key gave for the last PIN or fingerprint check. The fingerprint page
// keeps it for a while after its last use; every copy is wiped when it goes.
#pragma once
#include <QObject>
#include <QTimer>
#include <cstdint>

struct FpVerifyState {
    static constexpr uint32_t kTokenCapacity = 64;

    FpVerifyState() = default;
    FpVerifyState(const FpVerifyState& other) { *this = other; }
    FpVerifyState& operator=(const FpVerifyState& other);
    ~FpVerifyState() { Wipe(); }

    // Takes a token; a length beyond the capacity is refused (empty state).
    bool Set(const uint8_t* bytes, uint32_t length);
    void Wipe();
    bool empty() const { return length == 0; }

    uint8_t token[kTokenCapacity] = {};
    uint32_t length = 0;
};

// The page's verification: a token that is wiped when it has not been used
// for the lifetime (25 s). Every use restarts the period. A UI timer keeps
// the time, so the token is only touched on the UI thread.
class FpVerification : public QObject {
    Q_OBJECT
  public:
    static constexpr int kLifetimeMs = 25000;

    explicit FpVerification(QObject* parent = nullptr);

    // Holds `state` from now on, for a whole period.
    void Set(const FpVerifyState& state);
    // The token for one more operation: the period starts again.
    const FpVerifyState& Use();
    // Without restarting the period.
    const FpVerifyState& Peek() const { return m_state; }
    bool empty() const { return m_state.empty(); }
    void Clear();

    // Tests shorten the period.
    void SetLifetime(int ms);
    int Lifetime() const { return m_timer.interval(); }

  private:
    FpVerifyState m_state;
    QTimer m_timer;
};
