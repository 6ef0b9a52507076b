/*
 * Dispatches each device call to the HID or the PC/SC channel and owns the device records. Connect
 * allocates a record and has the channel fill it; Disconnect has the channel close it and then
 * deletes it. Connect and Transmit run under the named device lock, while the option, status and
 * cancel calls go straight to the channel. The lock handle is created by the first Connect and
 * kept until the Driver is destroyed, so it carries the name of that first path.
 */
#include "device/Driver.h"

#include "device/CcidChannel.h"
#include "device/KeyLockWait.h"

#include <cstring>
#include <new>

#include "runtime/KaLog.h"
#include "runtime/KaObjectNames.h"
#include "runtime/KaWinError.h"

// Either channel is null when its allocation fails; Connect, CheckState and the calls that go
// through ChannelFor check the pointer and answer DEV_ERR_NOT_SUPPORTED, or do nothing.
Driver::Driver() : m_hid(new (std::nothrow) HidChannel), m_ccid(new (std::nothrow) CcidChannel) {}

Driver::~Driver() {
    if (m_mutex != nullptr) KaCloseHandle(m_mutex);
}

std::string Driver::LockName(const char* path) {
    char prefix[KA_OBJECT_NAME_CAPACITY] = {};
    KaObjectNamePrefix(0, prefix);
    return std::string(prefix) + KA_MUTEX_KIND + path;
}

IChannel* Driver::ChannelFor(const DevRecord& rec) {
    // A kind with the HID bit goes to the HID channel; any other kind, including 0, goes to the
    // PC/SC channel.
    if (rec.kind & DEV_KIND_BIT_HID) return m_hid.get();
    return m_ccid.get();
}

uint32_t Driver::Connect(const char* path, DevRecord** out, uint32_t type) {
    if (path == nullptr || out == nullptr) return DEV_ERR_BAD_PARAM;
    // The channel comes from the type argument; for HID, the record's kind is set later by the
    // channel, from the path.
    IChannel* channel = (type == DEV_TYPE_GM_HID || type == DEV_TYPE_FIDO)
                            ? static_cast<IChannel*>(m_hid.get())
                            : m_ccid.get();
    if (channel == nullptr) {
        KA_LOG_RESULT(KA_ERROR_NOT_SUPPORTED);
        return KA_ERROR_NOT_SUPPORTED;
    }
    // The lock comes first: the connect itself talks to the key (the CTAP
    // 2.1 probe), and another process may be in an exchange with it.
    if (m_mutex == nullptr) {
        KaResult r = KaCreateMutexByFullName(LockName(path).c_str(), nullptr, &m_mutex);
        if (r != KA_OK) {
            KA_LOG_RESULT(r);
            return r;
        }
    }
    // On any failure after this the record is deleted, so *out is written only on success.
    auto* rec = new (std::nothrow) DevRecord;
    if (rec == nullptr) return KA_ERROR_NOT_ENOUGH_MEMORY;
    uint32_t result = Lock();
    if (result == 0) {
        result = channel->Connect(path, rec, type);
        Unlock();
    }
    if (result != 0) {
        KA_LOG_RESULT(result);
        delete rec;
        return result;
    }
    *out = rec;
    return 0;
}

// Takes no lock; rec must not be used afterwards, since it is deleted here even when no channel
// exists.
uint32_t Driver::Disconnect(DevRecord* rec) {
    if (rec == nullptr) return DEV_ERR_BAD_PARAM;
    IChannel* channel = ChannelFor(*rec);
    if (channel != nullptr) channel->Disconnect(rec);
    delete rec;
    return 0;
}

uint32_t Driver::CheckState(DevRecord* rec, uint32_t* present) {
    if (rec == nullptr) return DEV_ERR_BAD_PARAM;
    // Picks the channel by the PC/SC bit, not by the HID bit as ChannelFor does; for the DevKind
    // values both choices agree.
    IChannel* channel = rec->kind & DEV_KIND_BIT_PCSC ? m_ccid.get() : m_hid.get();
    if (channel == nullptr) return DEV_ERR_NOT_SUPPORTED;
    return channel->CheckState(*rec, present);
}

uint32_t Driver::SetOption(DevRecord* rec, const uint8_t* data, uint32_t len) {
    if (rec == nullptr) return DEV_ERR_BAD_PARAM;
    IChannel* channel = ChannelFor(*rec);
    return channel != nullptr ? channel->SetOption(*rec, data, len) : DEV_ERR_NOT_SUPPORTED;
}

uint32_t Driver::GetStatus(DevRecord* rec, uint8_t* out, uint32_t* outLen) {
    if (rec == nullptr) return DEV_ERR_BAD_PARAM;
    IChannel* channel = ChannelFor(*rec);
    return channel != nullptr ? channel->GetStatus(*rec, out, outLen) : DEV_ERR_NOT_SUPPORTED;
}

void Driver::BeginUserWait(DevRecord* rec) {
    if (rec != nullptr && (rec->kind & DEV_KIND_BIT_HID) && m_hid != nullptr)
        m_hid->BeginUserWait();
}

void Driver::EndUserWait(DevRecord* rec) {
    if (rec != nullptr && (rec->kind & DEV_KIND_BIT_HID) && m_hid != nullptr) m_hid->EndUserWait();
}

uint32_t Driver::SetCancel(DevRecord* rec, const uint8_t* data, uint32_t len) {
    if (rec == nullptr) return DEV_ERR_BAD_PARAM;
    IChannel* channel = ChannelFor(*rec);
    return channel != nullptr ? channel->SetCancel(*rec, data, len) : DEV_ERR_NOT_SUPPORTED;
}

uint32_t Driver::CancelSend(DevRecord* rec, uint32_t arg) {
    if (rec == nullptr) return DEV_ERR_BAD_PARAM;
    IChannel* channel = ChannelFor(*rec);
    return channel != nullptr ? channel->FidoCancleSend(*rec, arg) : DEV_ERR_NOT_SUPPORTED;
}

uint32_t Driver::Lock() {
    // Without a lock handle, which only a Connect creates, both Lock and Unlock fail with
    // KA_E_INVALID_PARAM.
    if (m_mutex == nullptr) return KA_E_INVALID_PARAM;
    return AcquireKeyLock(m_mutex);
}

uint32_t Driver::Unlock() {
    if (m_mutex == nullptr) return KA_E_INVALID_PARAM;
    return KaReleaseMutex(m_mutex);
}

uint32_t Driver::GetProtocol(DevRecord* rec) {
    return rec != nullptr ? rec->protocol : 0;
}

uint32_t Driver::Transmit(DevRecord* rec, const uint8_t* cmd, uint32_t len, uint8_t* resp,
                          uint32_t* respLen, const ExchangeLog& log) {
    if (rec == nullptr || respLen == nullptr) return DEV_ERR_BAD_PARAM;
    uint32_t lockResult = Lock();
    if (lockResult != 0) {
        KA_LOG_RESULT(lockResult);
        return lockResult;
    }
    // The log setting is stored in the record so the channel can read it during the exchange. It
    // is put back to kLogWhole before the lock is released, so it never outlives this exchange.
    rec->log = log;
    uint32_t result;
    if (rec->kind & DEV_KIND_BIT_HID) {
        result = m_hid->Transmit(rec, cmd, len, resp, respLen);
        if (result != 0) KA_LOG_RESULT(result);
    } else if (m_ccid == nullptr) {
        result = DEV_ERR_NOT_SUPPORTED;
    } else if (rec->kind & DEV_KIND_BIT_READER) {
        result = m_ccid->Transmit(rec, cmd, len, resp, respLen);
        if (result != 0) KA_LOG_RESULT(result);
    } else {
        // For a PC/SC kind without the reader bit, the command and the reply are logged within the
        // log limits. A reply whose first two bytes are 90 00 is taken as success despite the
        // transport result.
        KA_LOG_BYTES(LOG_LEVEL_ERROR, cmd, len, log.commandHead);
        const uint32_t capacity = *respLen;
        // Clear the head of the reply so that only bytes this exchange wrote
        // can turn a transport error into success.
        if (resp != nullptr && capacity >= 2) resp[0] = resp[1] = 0;
        result = m_ccid->Transmit(rec, cmd, len, resp, respLen);
        // A channel that reports more bytes than the buffer held makes the length 0, so neither
        // the log nor the 90 00 check reads past the buffer.
        if (*respLen > capacity) *respLen = 0;
        if (resp != nullptr) KA_LOG_BYTES(LOG_LEVEL_ERROR, resp, *respLen, log.replyHead);
        if (result != 0) {
            if (resp != nullptr && *respLen >= 2 && resp[0] == 0x90 && resp[1] == 0x00) {
                result = 0;
            } else {
                KA_LOG_RESULT(result);
            }
        }
    }
    rec->log = kLogWhole;
    Unlock();
    return result;
}

// Example: with pairs {0x3A5B0000, 0xFFFF0000} then {0, 0}, id 0x3A5B1234 masks to 0x3A5B0000 and
// passes with 0. A table whose first value is 0 rejects every id.
uint32_t Driver::MatchFilter(const DevFilterTable& filter, uint32_t id) {
    for (const DevFilterPair& pair : filter.pairs) {
        if (pair.value == 0) break;
        if ((id & pair.mask) == pair.value) return 0;
    }
    return 1;
}
