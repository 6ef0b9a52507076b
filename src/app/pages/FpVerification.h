// The proof that the user was verified for fingerprint operations: the token
// the key gave for the last PIN or fingerprint check, or, on a key whose
// fingerprint commands are the maker's own, the bare word that a finger
// matched (such a key gives no token: it lets its fingerprint commands
// through without one for a while after a match). The fingerprint page
// keeps it for a while after its last use; every copy is wiped when it goes.
#pragma once
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

struct FpVerifyState {
    static constexpr uint32_t kTokenCapacity = 64;

    FpVerifyState() = default;
    FpVerifyState(const FpVerifyState& other) { *this = other; }
    FpVerifyState& operator=(const FpVerifyState& other);
    ~FpVerifyState() { Wipe(); }

    // Takes a token; a length beyond the capacity is refused (empty state).
    bool Set(const uint8_t* bytes, uint32_t length);
    // Verified, and there is no token to show for it.
    void SetWithoutToken();
    void Wipe();
    // Not verified.
    bool empty() const { return length == 0 && !withoutToken; }

    uint8_t token[kTokenCapacity] = {};
    uint32_t length = 0;
    bool withoutToken = false;
};

// What a fingerprint check the key passed proves, given the token the check
// returned. A key with CTAP 2.1 biometrics gives a token with every success:
// a success without one proves nothing (empty). A key with the maker's
// fingerprint commands gives none: the match itself is the proof.
FpVerifyState FingerprintProof(const FpVerifyState& token, bool ctap21Bio);

// The key refused a fingerprint command because the user is not verified
// (any more): the maker's commands answer "security status not satisfied"
// (6982); a CTAP 2.1 command (listing, enrolment, delete, rename) answers
// that its token is missing or no longer valid (0x36, 0x33), as when another
// program took a token since, which ends every earlier one. Whatever the
// page believes, it must ask again.
bool RefusedForWantOfVerification(uint32_t result, bool ctap21Bio);

// The page's verification: a token that is wiped once it has not been used
// for the lifetime (25 s); every use restarts the period, unless the
// operation then fails (UseFailed): a use the key did not take extends
// nothing. A match without a token is different: the key honours it for a
// fixed time from the match (30 s), whatever is done meanwhile, so the page
// keeps it 25 s from the match and no use extends it. A UI timer looks at
// the clock every 100 ms, and every use looks first, so the verification
// lives on the UI thread only and never outlives its period. The clock can
// be replaced (tests).
class FpVerification : public QObject {
    Q_OBJECT
  public:
    static constexpr qint64 kLifetimeMs = 25000;
    static constexpr int kTickMs = 100;
    using Clock = std::function<qint64()>;  // milliseconds, never going back

    explicit FpVerification(QObject* parent = nullptr);

    // Holds `state` from now on, for a whole period.
    void Set(const FpVerifyState& state);
    // The token for one more operation (empty once lapsed): a token's period
    // starts again, a match's does not.
    const FpVerifyState& Use();
    // The token (empty once lapsed) for a call the user did not ask for (the
    // list read again on the page's own): no use, its period stays, and a
    // UseFailed() after it changes nothing.
    const FpVerifyState& Current();
    // The operation of the last Use() failed: the period is again what it
    // was before that use (and may have ended meanwhile).
    void UseFailed();
    bool empty();
    void Clear();

    void SetClock(Clock clock) { m_clock = std::move(clock); }
    void SetLifetime(qint64 ms) { m_lifetimeMs = ms; }

  private:
    // Wipes a token whose period has passed.
    void Expire();

    FpVerifyState m_state;
    Clock m_clock;
    qint64 m_lifetimeMs = kLifetimeMs;
    // When the period began: a token's last use, the match itself.
    qint64 m_periodStart = 0;
    // What it was before the last use, while that use may still fail.
    qint64 m_startBeforeUse = 0;
    bool m_useOpen = false;
    QTimer m_timer;
};
