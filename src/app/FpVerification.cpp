/*
 * Keeps the verification token. FpVerifyState copies a bounded token and zeroes it on wipe and on
 * destruction. FpVerification holds one with a single-shot timer that wipes it once a whole period
 * passes without Set or Use.
 */
#include "app/FpVerification.h"

#include <cstring>

#include "runtime/KaSafeStr.h"

FpVerifyState& FpVerifyState::operator=(const FpVerifyState& other) {
    if (this != &other) Set(other.token, other.length);
    return *this;
}

bool FpVerifyState::Set(const uint8_t* bytes, uint32_t n) {
    Wipe();
    // Wiped first, so a refused token (65 bytes against a capacity of 64, or a null pointer with a
    // length) leaves the state empty.
    if (n > kTokenCapacity || (n != 0 && bytes == nullptr)) return false;
    if (n != 0) std::memcpy(token, bytes, n);
    length = n;
    return true;
}

void FpVerifyState::Wipe() {
    KaSecureZero(token, sizeof(token));
    length = 0;
}

FpVerification::FpVerification(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(kLifetimeMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_state.Wipe(); });
}

void FpVerification::Set(const FpVerifyState& state) {
    m_state = state;
    if (m_state.empty())
        m_timer.stop();
    else
        m_timer.start();
}

const FpVerifyState& FpVerification::Use() {
    if (!m_state.empty()) m_timer.start();
    return m_state;
}

void FpVerification::Clear() {
    m_timer.stop();
    m_state.Wipe();
}

void FpVerification::SetLifetime(int ms) {
    m_timer.setInterval(ms);
    // start() on an active timer begins a whole new period at the new length.
    if (m_timer.isActive()) m_timer.start();
}
