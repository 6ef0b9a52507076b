/*
 * Opens a HID key into its device record and routes each exchange to the feature-report path or
 * the CTAPHID path by the record's kind. It also holds the option byte, the status byte and the
 * cancel word, which calls beside a running exchange read and write. Connect ends by probing the
 * key with a getInfo APDU, so it sends to the key while the Driver holds the device lock.
 */
#include "device/HidChannel.h"

#include <cstring>
#include <vector>

#include "device/DevConvert.h"
#include "device/DevPath.h"
#include "device/DevRecord.h"
#include "device/SecureBytes.h"
#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"

// A CTAPHID INIT on the broadcast channel: the channel id, command 0x86, payload length 0x0008,
// then the 8-byte nonce.
const uint8_t CTAPHID_INIT_FRAME[15] = {0xFF, 0xFF, 0xFF, 0xFF, 0x86, 0x00, 0x08, 0x11,
                                        0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

uint32_t HidChannel::Connect(const char* path, DevRecord* rec, uint32_t type) {
    if (path == nullptr || rec == nullptr) return DEV_ERR_BAD_PARAM;
    KA_LOG(LOG_LEVEL_ERROR, "------HidChannel::Connect enter, szDevicePath=%s", path);
    // Checked before opening, so a path too long for the record never opens a device.
    if (std::strlen(path) >= sizeof(rec->path)) return DEV_ERR_BAD_PARAM;
    std::unique_ptr<hid::IHidDevice> dev;
    uint32_t err = hid::HidOpen(path, &dev);
    if (err != 0) {
        KA_LOG(LOG_LEVEL_TRACE, "HidChannel::Connect CreateFile fail, Err=%d",
               static_cast<int>(err));
        return err;
    }
    // The report lengths are read before the handle moves into the record; the record's file is
    // set only after the open succeeded.
    rec->inputReportLen = dev->InputReportLength();
    rec->outputReportLen = dev->OutputReportLength();
    rec->file = std::move(dev);
    rec->readPending = 0;
    rec->cid = CTAPHID_BROADCAST_CID;
    KaStrCopy(rec->path, sizeof(rec->path), path);
    uint16_t iface = 0;
    ParseHidPath(path, &rec->vid, &rec->pid, &iface);
    rec->kind = ClassifyDevicePath(path);
    // The kind must be set first, because DetectFido21 chooses its framing from it.
    rec->fido21 = DetectFido21(rec);
    return 0;
}

uint32_t HidChannel::Disconnect(DevRecord* rec) {
    if (rec != nullptr) rec->file.reset();
    return 0;
}

uint32_t HidChannel::Transmit(DevRecord* rec, const uint8_t* cmd, uint32_t len, uint8_t* resp,
                              uint32_t* respLen) {
    if (rec == nullptr) return DEV_ERR_BAD_PARAM;
    if (rec->kind & DEV_KIND_BIT_FEATURE)
        return TransmitFeature(*rec, cmd, len, resp, respLen, rec->log);
    return TransmitCtapHid(rec, cmd, len, resp, respLen);
}

uint32_t HidChannel::SetOption(const DevRecord&, const uint8_t* data, uint32_t len) {
    if (data == nullptr || len == 0) return DEV_ERR_BAD_PARAM;
    m_u1Option.store(data[0]);
    return 0;
}

uint32_t HidChannel::GetStatus(const DevRecord&, uint8_t* out, uint32_t* outLen) {
    if (out == nullptr || outLen == nullptr) return DEV_ERR_BAD_PARAM;
    *out = m_u1Status.load();
    *outLen = 1;
    return 0;
}

void HidChannel::BeginUserWait() {
    m_u1Status.store(0);
    m_cancel.Begin();
}

void HidChannel::EndUserWait() {
    m_cancel.End();
}

uint32_t HidChannel::SetCancel(const DevRecord&, const uint8_t* data, uint32_t len) {
    if (data == nullptr || len < 4) return DEV_ERR_BAD_PARAM;
    // Big-endian: bytes 01 02 03 04 give 0x01020304. The result is 0 whether the word was kept or
    // dropped.
    const uint32_t word = static_cast<uint32_t>(data[0]) << 24 |
                          static_cast<uint32_t>(data[1]) << 16 |
                          static_cast<uint32_t>(data[2]) << 8 | data[3];
    // Nothing waits for the user: the cancel is for an operation that has
    // ended, and must not end the next one.
    if (!m_cancel.Set(word)) KA_LOG(LOG_LEVEL_TRACE, "SetCancel: no operation waits, dropped");
    return 0;
}

uint32_t HidChannel::FidoCancleSend(const DevRecord& rec, uint32_t) {
    static const uint8_t kAll[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Asks for a cancel with an all-ones word. Only for feature-report keys is a cancel APDU also
    // sent; for other kinds nothing more is done here.
    SetCancel(rec, kAll, sizeof(kAll));
    uint32_t result = 0;
    if (rec.kind & DEV_KIND_BIT_FEATURE) {
        static const uint8_t kCancelApdu[5] = {0x80, 0x57, 0x05, 0x00, 0x00};
        // The cancel polls the reports beside the running exchange and may
        // take that exchange's reply (a live code, a token): its own APDU
        // is shown, no reply byte.
        constexpr ExchangeLog kCancelLog{sizeof(kCancelApdu), 0};
        SecureBytes reply(2048);
        uint32_t replyLen = reply.size32();
        result = TransmitFeature(rec, kCancelApdu, sizeof(kCancelApdu), reply.data(), &replyLen,
                                 kCancelLog);
    }
    KA_LOG(LOG_LEVEL_TRACE, "FidoCancleSend leave");
    return result;
}

uint32_t HidChannel::CheckState(const DevRecord& rec, uint32_t* present) {
    if (present == nullptr) return DEV_ERR_BAD_PARAM;
    *present = rec.file != nullptr && rec.file->IsPresent() ? 1 : 0;
    return 0;
}

uint32_t HidChannel::DetectFido21(DevRecord* rec) {
    static const uint8_t kGetInfoApdu[6] = {0x80, 0xC5, 0x03, 0x00, 0x01, 0x04};
    static const uint8_t kInitReplyHead[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0x86, 0x00, 0x11};
    std::vector<uint8_t> reply(5120);
    uint32_t replyLen = static_cast<uint32_t>(reply.size());
    uint32_t err;
    uint32_t result = 0;
    if (rec->kind & DEV_KIND_BIT_CTAPHID) {
        // Option bit 0 makes TransmitCtapHid send these frames as given, CTAPHID header included.
        // It is cleared again at the end on every path.
        m_u1Option.store(1);
        err = TransmitCtapHid(rec, CTAPHID_INIT_FRAME, sizeof(CTAPHID_INIT_FRAME), reply.data(),
                              &replyLen);
        if (err != 0) {
            KA_LOG_RESULT(err);
        } else if (replyLen >= 19 && std::memcmp(reply.data(), kInitReplyHead, 7) == 0) {
            // The frame is the channel id (4 bytes), command 0xC1, length 00 06, then the 6-byte
            // getInfo APDU: 13 bytes.
            uint8_t frame[13];
            std::memcpy(frame, reply.data() + 15, 4);
            frame[4] = CTAPHID_VENDOR_APDU;
            frame[5] = 0x00;
            frame[6] = sizeof(kGetInfoApdu);
            std::memcpy(frame + 7, kGetInfoApdu, sizeof(kGetInfoApdu));
            replyLen = static_cast<uint32_t>(reply.size());
            err = TransmitCtapHid(rec, frame, sizeof(frame), reply.data(), &replyLen);
            if (err != 0) KA_LOG_RESULT(err);
            // 2 means getInfo answered, and it becomes 1 below if the reply matches; any failure
            // leaves 0.
            result = err == 0 ? 2 : 0;
        }
    } else {
        err = TransmitFeature(*rec, kGetInfoApdu, sizeof(kGetInfoApdu), reply.data(), &replyLen);
        if (err != 0) KA_LOG_RESULT(err);
        result = err == 0 ? 2 : 0;
    }
    if (result != 0) {
        KA_LOG_HEX(LOG_LEVEL_TRACE, reply.data(), replyLen);
        std::vector<char> hex(2 * static_cast<size_t>(replyLen) + 1);
        BytesToHexStr(hex.data(), reply.data(), replyLen);
        // The reply is searched as hex text for a fixed byte pattern.
        if (std::strstr(hex.data(), "684649444F5F325F31") != nullptr) result = 1;
        KA_LOG(LOG_LEVEL_TRACE, "The fido2.1 type is %d", static_cast<int>(result));
    }
    m_u1Option.store(0);
    return result;
}
