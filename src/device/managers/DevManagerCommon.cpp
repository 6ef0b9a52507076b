/*
 * Forwards a manager's opening, closing, presence poll, exchanges, locking and option setting to
 * the one driver it owns. A failed driver allocation becomes KA_ERROR_NOT_ENOUGH_MEMORY on each
 * path that reports it. TransmitApdu builds on Transmit, and ExchangeApdu on TransmitApdu, so the
 * reply length check and the trace logging apply to every APDU a manager sends.
 */
#include "device/managers/DevManagerCommon.h"

#include <new>

#include "runtime/KaLog.h"
#include "runtime/KaWinError.h"

// nothrow new leaves m_driver null on allocation failure instead of throwing; each method below
// checks it before use.
DevManagerCommon::DevManagerCommon() : m_driver(new (std::nothrow) Driver) {}

uint32_t DevManagerCommon::Connect(const char* path, DevRecord** recOut, uint32_t type) {
    if (m_driver == nullptr) return KA_ERROR_NOT_ENOUGH_MEMORY;
    return m_driver->Connect(path, recOut, type);
}

uint32_t DevManagerCommon::Disconnect(DevRecord* h) {
    // Always reports 0, even with no driver or a null record.
    if (m_driver != nullptr && h != nullptr) m_driver->Disconnect(h);
    return 0;
}

uint32_t DevManagerCommon::FidoHIDCheckState(DevRecord* h, uint32_t* presentOut) {
    if (h == nullptr || presentOut == nullptr) return DEV_ERR_BAD_PARAM;
    if (m_driver == nullptr) return KA_ERROR_NOT_ENOUGH_MEMORY;
    return m_driver->CheckState(h, presentOut);
}

uint32_t DevManagerCommon::Transmit(DevRecord* h, const uint8_t* cmd, uint32_t len, uint8_t* reply,
                                    uint32_t* replyLen, const ExchangeLog& log) {
    if (m_driver == nullptr) return KA_ERROR_NOT_ENOUGH_MEMORY;
    KA_LOG_BYTES(LOG_LEVEL_TRACE, cmd, len, log.commandHead);
    // Saved before the driver overwrites *replyLen with the reply length: a 4096-byte buffer and a
    // driver reporting 5000 give *replyLen 0, so no caller reads past the buffer.
    const uint32_t capacity = *replyLen;
    uint32_t r = m_driver->Transmit(h, cmd, len, reply, replyLen, log);
    // A reply length beyond the buffer is never believed.
    if (*replyLen > capacity) *replyLen = 0;
    if (r == 0) KA_LOG_BYTES(LOG_LEVEL_TRACE, reply, *replyLen, log.replyHead);
    return r;
}

uint32_t DevManagerCommon::TransmitApdu(DevRecord* h, const uint8_t* apdu, uint32_t len,
                                        SecureBytes* reply, const ExchangeLog& log) {
    constexpr uint32_t kReplyCapacity = 4096;
    reply->Clear();
    reply->Resize(kReplyCapacity);
    uint32_t replyLen = kReplyCapacity;
    // The driver logs a failed exchange; a reply without a status word is
    // this step's own failure.
    uint32_t r = Transmit(h, apdu, len, reply->data(), &replyLen, log);
    // A length of 0 or 1 holds no two-byte status word; this includes the length zeroed by
    // Transmit for an oversized report.
    if (r == 0 && replyLen < 2) {
        r = DEV_ERR_BAD_REPLY;
        KA_LOG_RESULT(r);
    }
    if (r != 0) {
        reply->Clear();
        return r;
    }
    // Shrinks from 4096 to the bytes actually received, status word included.
    reply->Resize(replyLen);
    return 0;
}

uint32_t DevManagerCommon::ExchangeApdu(DevRecord* h, const std::vector<uint8_t>& apdu,
                                        SecureBytes* reply, bool secret) {
    return TransmitApdu(h, apdu.data(), static_cast<uint32_t>(apdu.size()), reply,
                        secret ? kLogSecretApdu : kLogWhole);
}

uint32_t DevManagerCommon::WithDeviceLock(const std::function<uint32_t()>& body) {
    if (m_driver == nullptr) return KA_ERROR_NOT_ENOUGH_MEMORY;
    uint32_t r = m_driver->Lock();
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    // Unlock runs after body whatever body returns, so an error inside still frees the device.
    r = body();
    m_driver->Unlock();
    return r;
}

void DevManagerCommon::SetCallerFramed(DevRecord* h, bool on) {
    if (m_driver == nullptr) return;
    uint8_t option = on ? 1 : 0;
    m_driver->SetOption(h, &option, 1);
}

uint32_t DevManagerCommon::FpEnrollProgress(DevRecord* h, const FpEnrollState& fp, bool ctap21,
                                            uint8_t* stateOut) {
    if (h == nullptr || stateOut == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    // Taken samples are FP_SAMPLES minus those still remaining, with no exchange with the key;
    // otherwise one status byte is read from the driver.
    if (ctap21) {
        *stateOut = static_cast<uint8_t>(FP_SAMPLES - fp.m_u1remainings.load());
        return 0;
    }
    uint32_t len = 1;
    return m_driver->GetStatus(h, stateOut, &len);
}
