/*
 * Keeps the proof that the user was verified for fingerprint work. FpVerifyState holds a token or
 * the no-token mark, and wipes its bytes whenever it is overwritten or destroyed. FpVerification
 * times that state against its clock: Set starts a period, Use and Current check for expiry before
 * handing the state out, and UseFailed undoes the restart made by the last Use. A 100 ms timer
 * clears the state once its period has passed.
 */
#include "app/pages/FpVerification.h"

#include <QElapsedTimer>
#include <cstring>

#include "device/DevTypes.h"
#include "runtime/KaSafeStr.h"

FpVerifyState& FpVerifyState::operator=(const FpVerifyState& other) {
    if (this != &other) {
        Set(other.token, other.length);
        withoutToken = other.withoutToken;
    }
    return *this;
}

// Wipes first, so refused input (too long, or a null pointer with a nonzero length) leaves the
// state empty and returns false.
bool FpVerifyState::Set(const uint8_t* bytes, uint32_t n) {
    Wipe();
    if (n > kTokenCapacity || (n != 0 && bytes == nullptr)) return false;
    if (n != 0) std::memcpy(token, bytes, n);
    length = n;
    return true;
}

void FpVerifyState::SetWithoutToken() {
    Wipe();
    withoutToken = true;
}

void FpVerifyState::Wipe() {
    KaSecureZero(token, sizeof(token));
    length = 0;
    withoutToken = false;
}

FpVerifyState FingerprintProof(const FpVerifyState& token, bool ctap21Bio) {
    FpVerifyState proof;
    if (token.length != 0)
        proof = token;
    else if (!ctap21Bio)
        proof.SetWithoutToken();
    return proof;
}

bool RefusedForWantOfVerification(uint32_t result, bool ctap21Bio) {
    constexpr uint32_t kSecurityNotSatisfied = DEV_ERR_CARD_SW | 0x6982;
    constexpr uint32_t kCtapPinAuthInvalid = 0x33;
    constexpr uint32_t kCtapTokenRequired = 0x36;
    if (ctap21Bio) return result == kCtapPinAuthInvalid || result == kCtapTokenRequired;
    return result == kSecurityNotSatisfied;
}

FpVerification::FpVerification(QObject* parent) : QObject(parent) {
    // The static timer starts on the first call of any page's clock and is shared, so readings are
    // milliseconds since that call and never go back.
    m_clock = [] {
        static const QElapsedTimer started = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        return started.elapsed();
    };
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { Expire(); });
}

void FpVerification::Set(const FpVerifyState& state) {
    m_state = state;
    m_periodStart = m_clock();
    m_useOpen = false;
    if (m_state.empty())
        m_timer.stop();
    else
        m_timer.start();
}

const FpVerifyState& FpVerification::Use() {
    Expire();
    m_startBeforeUse = m_periodStart;
    m_useOpen = !m_state.empty();
    // Only a token restarts its period; a match without a token keeps its start. Example: Set at 0
    // s, Use at 20 s moves the start to 20 s; UseFailed puts it back to 0 s, so the state clears
    // at 25 s.
    if (m_state.length != 0) m_periodStart = m_clock();
    return m_state;
}

const FpVerifyState& FpVerification::Current() {
    Expire();
    // The last use has had its outcome: a failure of this call is none of it.
    m_useOpen = false;
    return m_state;
}

void FpVerification::UseFailed() {
    if (!m_useOpen) return;
    m_useOpen = false;
    m_periodStart = m_startBeforeUse;
    Expire();
}

bool FpVerification::empty() {
    Expire();
    return m_state.empty();
}

void FpVerification::Clear() {
    m_useOpen = false;
    m_timer.stop();
    m_state.Wipe();
}

void FpVerification::Expire() {
    // At or past the lifetime: with the start at 0 and a lifetime of 25000 ms, a reading of 25000
    // clears the state.
    if (!m_state.empty() && m_clock() - m_periodStart >= m_lifetimeMs) Clear();
}
