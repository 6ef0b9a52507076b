#include "device/HidChannel.h"

#include <cstring>
#include <vector>

#include "device/DevConvert.h"
#include "device/DevPath.h"
#include "device/DevRecord.h"
#include "runtime/KaLog.h"
#include "runtime/KaRandom.h"
#include "runtime/KaSafeStr.h"
#include "runtime/KaSystem.h"
#include "runtime/KaWinError.h"

const uint8_t CTAPHID_INIT_FRAME[15] = {0xFF, 0xFF, 0xFF, 0xFF, 0x86, 0x00, 0x08, 0x11,
                                        0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

namespace {

constexpr size_t kPacket = 64;
constexpr size_t kInitData = 57;
constexpr size_t kContData = 59;
constexpr int kReadTimeoutMs = 2000;
constexpr uint32_t kForeignPauseMs = 50;
// A busy key is asked again after a pause, for a bounded time: the device
// lock is held meanwhile.
constexpr uint32_t kBusyPauseMs = 100;
constexpr uint32_t kBusyLimitMs = 5000;
// An INIT reply: nonce (8), channel id (4), protocol and version bytes (5).
constexpr uint32_t kInitReplyData = 17;

uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Continuation packets behind the initialisation packet for bcnt data bytes.
uint32_t ContinuationCount(uint32_t bcnt) {
    return bcnt <= kInitData ? 0 : (bcnt + 1) / 59;
}

// One input report as a 64-byte packet; a short report, a time-out or a
// read error is a failure with its own code.
uint32_t ReadPacket(hid::IHidDevice& dev, uint8_t* packet) {
    uint8_t report[hid::kReportLength + 1];
    size_t got = 0;
    uint32_t err = dev.Read(report, sizeof(report), kReadTimeoutMs, &got);
    if (err != 0) return err;
    const uint8_t* data = report;
    if (got > 0 && report[0] == 0) {  // the report id
        data = report + 1;
        got -= 1;
    }
    if (got != kPacket) return KA_ERROR_GEN_FAILURE;
    std::memcpy(packet, data, kPacket);
    return 0;
}

uint32_t WritePacket(hid::IHidDevice& dev, const uint8_t* packet) {
    uint8_t report[hid::kReportLength] = {};
    std::memcpy(report + 1, packet, kPacket);
    return dev.Write(report, sizeof(report));
}

// Writes one message as an initialisation packet and its continuations.
uint32_t SendMessage(hid::IHidDevice& dev, uint32_t cid, uint8_t command, const uint8_t* data,
                     uint32_t bcnt) {
    uint8_t packet[kPacket] = {};
    PutBe32(packet, cid);
    packet[4] = command;
    packet[5] = static_cast<uint8_t>(bcnt >> 8);
    packet[6] = static_cast<uint8_t>(bcnt);
    uint32_t first = bcnt < kInitData ? bcnt : kInitData;
    if (first != 0) std::memcpy(packet + 7, data, first);
    uint32_t err = WritePacket(dev, packet);
    if (err != 0) return err;
    uint32_t sent = first;
    const uint32_t n = ContinuationCount(bcnt);
    for (uint32_t seq = 0; seq < n; ++seq) {
        std::memset(packet, 0, sizeof(packet));
        PutBe32(packet, cid);
        packet[4] = static_cast<uint8_t>(seq);
        uint32_t chunk = bcnt - sent < kContData ? bcnt - sent : kContData;
        std::memcpy(packet + 5, data + sent, chunk);
        sent += chunk;
        err = WritePacket(dev, packet);
        if (err != 0) return err;
    }
    return 0;
}

constexpr size_t kFeatureReport = 65;
constexpr uint8_t kFeatureMark = 0x21;
constexpr uint32_t kFeatureData = 61;
constexpr uint32_t kMaxResendRounds = 10;

// Writes a command as feature reports of 61 data bytes; a null command is
// the poll request, an empty one sends nothing.
uint32_t SendFeatureCommand(hid::IHidDevice& dev, const uint8_t* cmd, uint32_t len) {
    uint8_t report[kFeatureReport];
    if (cmd == nullptr) {
        std::memset(report, 0, sizeof(report));
        report[1] = kFeatureMark;
        return dev.SetFeature(report, sizeof(report));
    }
    uint8_t seq = 0;
    for (uint32_t sent = 0; sent < len; sent += kFeatureData, ++seq) {
        const uint32_t left = len - sent;
        const uint32_t chunk = left < kFeatureData ? left : kFeatureData;
        std::memset(report, 0, sizeof(report));
        report[1] = kFeatureMark;
        report[2] = static_cast<uint8_t>((seq & 0x0F) | (left >= kFeatureData + 1 ? 0x20 : 0x00));
        report[3] = static_cast<uint8_t>(chunk);
        std::memcpy(report + 4, cmd + sent, chunk);
        KA_LOG(LOG_LEVEL_ERROR, "---------HidD_SetFeature enter");
        KA_LOG_HEX(LOG_LEVEL_ERROR, report, sizeof(report));
        uint32_t err = dev.SetFeature(report, sizeof(report));
        if (err != 0) return err;
    }
    return 0;
}

void LogReadFailure(uint32_t err) {
    LogPrintf(LOG_LEVEL_FAILURE, __FILE__, __LINE__, "Hid_read_timeout failed, ulResult=%08X", err);
}

}  // namespace

uint32_t HidChannel::Connect(const char* path, DevRecord* rec, uint32_t type) {
    if (path == nullptr || rec == nullptr) return DEV_ERR_BAD_PARAM;
    KA_LOG(LOG_LEVEL_ERROR, "------HidChannel::Connect enter, szDevicePath=%s", path);
    if (std::strlen(path) >= sizeof(rec->path)) return DEV_ERR_BAD_PARAM;
    std::unique_ptr<hid::IHidDevice> dev;
    uint32_t err = hid::HidOpen(path, &dev);
    if (err != 0) {
        KA_LOG(LOG_LEVEL_TRACE, "HidChannel::Connect CreateFile fail, Err=%d",
               static_cast<int>(err));
        return err;
    }
    rec->inputReportLen = dev->InputReportLength();
    rec->outputReportLen = dev->OutputReportLength();
    rec->file = std::move(dev);
    rec->readPending = 0;
    rec->cid = CTAPHID_BROADCAST_CID;
    KaStrCopy(rec->path, sizeof(rec->path), path);
    uint16_t iface = 0;
    ParseHidPath(path, &rec->vid, &rec->pid, &iface);
    rec->kind = ClassifyDevicePath(path);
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
    if (rec->kind & DEV_KIND_BIT_FEATURE) return TransmitFeature(*rec, cmd, len, resp, respLen);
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

uint32_t HidChannel::SetCancel(const DevRecord&, const uint8_t* data, uint32_t len) {
    if (data == nullptr || len < 4) return DEV_ERR_BAD_PARAM;
    m_u4Cancel.store(Be32(data));
    return 0;
}

uint32_t HidChannel::FidoCancleSend(const DevRecord& rec, uint32_t) {
    static const uint8_t kAll[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    SetCancel(rec, kAll, sizeof(kAll));
    uint32_t result = 0;
    if (rec.kind & DEV_KIND_BIT_FEATURE) {
        static const uint8_t kCancelApdu[5] = {0x80, 0x57, 0x05, 0x00, 0x00};
        std::vector<uint8_t> reply(2048);
        uint32_t replyLen = static_cast<uint32_t>(reply.size());
        result = TransmitFeature(rec, kCancelApdu, sizeof(kCancelApdu), reply.data(), &replyLen);
    }
    KA_LOG(LOG_LEVEL_TRACE, "FidoCancleSend leave");
    return result;
}

uint32_t HidChannel::CheckState(const DevRecord& rec, uint32_t* present) {
    if (present == nullptr) return DEV_ERR_BAD_PARAM;
    *present = rec.file != nullptr && rec.file->IsPresent() ? 1 : 0;
    return 0;
}

uint32_t HidChannel::TransmitCtapHid(DevRecord* rec, const uint8_t* cmd, uint32_t len,
                                     uint8_t* resp, uint32_t* respLen) {
    if (rec == nullptr || rec->file == nullptr || resp == nullptr || respLen == nullptr ||
        (cmd == nullptr && len != 0))
        return DEV_ERR_BAD_PARAM;
    hid::IHidDevice& dev = *rec->file;
    const uint32_t capacity = *respLen;
    *respLen = 0;
    uint32_t busyWaitedMs = 0;

    // One round per message sent: an INIT before the first command, the
    // command itself, and a resend after each busy answer.
    for (;;) {
        const bool raw = (m_u1Option.load() & 1) != 0;
        uint32_t cid;
        uint8_t command;
        uint32_t bcnt;
        const uint8_t* data;
        uint8_t nonce[8] = {};
        if (raw) {
            if (len < 7) return DEV_ERR_BAD_PARAM;
            cid = Be32(cmd);
            command = cmd[4];
            bcnt = Be16(cmd + 5);
            if (bcnt > len - 7 || bcnt > CTAPHID_MAX_MESSAGE) return DEV_ERR_BAD_PARAM;
            data = cmd + 7;
            std::memcpy(nonce, data, bcnt < 8 ? bcnt : 8);
        } else {
            cid = rec->cid;
            if (cid == CTAPHID_BROADCAST_CID) {
                // The nonce is the command's first bytes; a shorter command
                // is padded with random bytes, never read past.
                command = CTAPHID_INIT;
                bcnt = sizeof(nonce);
                uint32_t take = len < sizeof(nonce) ? len : sizeof(nonce);
                if (take != 0) std::memcpy(nonce, cmd, take);
                if (take < sizeof(nonce)) KaRandomBytes(nonce + take, sizeof(nonce) - take);
                data = nonce;
            } else {
                if (len > CTAPHID_MAX_MESSAGE) return DEV_ERR_BAD_PARAM;
                command = CTAPHID_VENDOR_APDU;
                bcnt = len;
                data = cmd;
            }
        }
        const bool initRound = cid == CTAPHID_BROADCAST_CID;
        const bool wrappedInit = !raw && initRound;

        uint32_t err = SendMessage(dev, cid, command, data, bcnt);
        if (err != 0) return err;

        // Wait for the first packet of our reply.
        uint8_t packet[kPacket];
        bool busy = false;
        for (;;) {
            err = ReadPacket(dev, packet);
            if (err != 0) {
                LogReadFailure(err);
                return err;
            }
            const bool ours = Be32(packet) == cid;
            const uint8_t pcmd = packet[4];
            const uint16_t pbcnt = Be16(packet + 5);
            if (ours && pcmd == CTAPHID_ERROR) {
                if (pbcnt == 1 && packet[7] == CTAPHID_ERR_CHANNEL_BUSY) {
                    busy = true;
                    break;
                }
                // An INIT answered with an error gives no channel.
                if (wrappedInit) return DEV_ERR_REPLY_MISMATCH;
                break;
            }
            if (ours && pcmd == CTAPHID_KEEPALIVE && pbcnt == 1) m_u1Status.store(packet[7]);
            if (m_u4Cancel.exchange(0) != 0) {
                uint8_t cancel[kPacket] = {};
                PutBe32(cancel, cid);
                cancel[4] = CTAPHID_CANCEL;
                uint32_t cerr = WritePacket(dev, cancel);
                if (cerr != 0) {
                    KA_LOG(LOG_LEVEL_ERROR, "send cancel failed, ulResult=%08X", cerr);
                    return cerr;
                }
            }
            if (ours && pcmd == command &&
                (!initRound || std::memcmp(packet + 7, nonce, sizeof(nonce)) == 0))
                break;
            KaSleep(kForeignPauseMs);
        }
        if (busy) {
            if (busyWaitedMs >= kBusyLimitMs) return KA_ERROR_BUSY;
            KaSleep(kBusyPauseMs);
            busyWaitedMs += kBusyPauseMs;
            continue;
        }

        // Gather the whole reply frame: header and data.
        const uint32_t pbcnt = Be16(packet + 5);
        if (pbcnt > CTAPHID_MAX_MESSAGE) {
            LogReadFailure(DEV_ERR_FRAME);
            return DEV_ERR_FRAME;
        }
        const uint32_t total = pbcnt + 7;
        std::vector<uint8_t> frame(packet, packet + (total < kPacket ? total : kPacket));
        const uint32_t n = ContinuationCount(pbcnt);
        for (uint32_t seq = 0; seq < n && !busy; ++seq) {
            for (;;) {
                err = ReadPacket(dev, packet);
                if (err != 0) {
                    LogReadFailure(err);
                    return err;
                }
                if (Be32(packet) == cid) break;  // foreign channels are skipped
            }
            if (packet[4] == CTAPHID_ERROR) {
                if (Be16(packet + 5) == 1 && packet[7] == CTAPHID_ERR_CHANNEL_BUSY) {
                    busy = true;
                    break;
                }
                // The error ends the exchange as its reply: header and code,
                // then a good status word.
                if (capacity < 10) return DEV_ERR_BUFFER_TOO_SMALL;
                std::memcpy(resp, packet, 8);
                resp[8] = 0x90;
                resp[9] = 0x00;
                *respLen = 10;
                return 0;
            }
            if (packet[4] != seq) {
                LogReadFailure(DEV_ERR_FRAME);
                return DEV_ERR_FRAME;
            }
            uint32_t chunk = total - static_cast<uint32_t>(frame.size());
            if (chunk > kContData) chunk = kContData;
            frame.insert(frame.end(), packet + 5, packet + 5 + chunk);
        }
        if (busy) {
            if (busyWaitedMs >= kBusyLimitMs) return KA_ERROR_BUSY;
            KaSleep(kBusyPauseMs);
            busyWaitedMs += kBusyPauseMs;
            continue;
        }

        if (raw) {
            if (total + 2 > capacity) return DEV_ERR_BUFFER_TOO_SMALL;
            std::memcpy(resp, frame.data(), total);
            resp[total] = 0x90;
            resp[total + 1] = 0x00;
            *respLen = total + 2;
            return 0;
        }
        if (wrappedInit) {
            if (frame[4] != CTAPHID_INIT || pbcnt < kInitReplyData) return DEV_ERR_REPLY_MISMATCH;
            rec->cid = Be32(frame.data() + 7 + 8);
            continue;  // now the command itself, on the new channel
        }
        if (pbcnt > capacity) return DEV_ERR_BUFFER_TOO_SMALL;
        if (pbcnt != 0) std::memcpy(resp, frame.data() + 7, pbcnt);
        *respLen = pbcnt;
        return 0;
    }
}

uint32_t HidChannel::TransmitFeature(const DevRecord& rec, const uint8_t* cmd, uint32_t len,
                                     uint8_t* resp, uint32_t* respLen) {
    if (rec.file == nullptr || resp == nullptr || respLen == nullptr) return DEV_ERR_BAD_PARAM;
    hid::IHidDevice& dev = *rec.file;
    const uint32_t capacity = *respLen;
    *respLen = 0;
    uint32_t errorCount = 0;
    uint32_t resendRounds = 0;
    for (;;) {  // one round per sending of the command
        uint32_t err = SendFeatureCommand(dev, cmd, len);
        if (err != 0) return err;
        uint32_t offset = 0;
        bool first = true;
        uint8_t prevPcb = 0;
        bool resend = false;
        *respLen = 0;
        while (!resend) {
            uint8_t report[kFeatureReport] = {};
            size_t got = 0;
            err = dev.GetFeature(report, sizeof(report), &got);
            if (err != 0) {
                KA_LOG_HEX(LOG_LEVEL_FAILURE, report, sizeof(report));
                KA_LOG(LOG_LEVEL_FAILURE, "HidD_GetFeature: u4Result=%08X", err);
                if (err != KA_ERROR_SEM_TIMEOUT && err != KA_ERROR_GEN_FAILURE) return err;
                if (errorCount > 3) return KA_ERROR_SEM_TIMEOUT;
                ++errorCount;
                if (m_u4Cancel.exchange(0) != 0) return DEV_ERR_CARD_SW | 0x6FF8;
                KaSleep(10);
                continue;
            }
            KA_LOG(LOG_LEVEL_ERROR, "-------HidD_GetFeature,RecvData:");
            KA_LOG_HEX(LOG_LEVEL_ERROR, report, sizeof(report));
            const uint8_t* frame = report + 1;  // without the report id
            if (frame[0] != kFeatureMark) continue;
            const uint8_t pcb = frame[1];
            const uint32_t flen = frame[2];
            const uint8_t* data = frame + 3;
            if (pcb == 0xC4 && flen == 0) {
                // The key lost the command: send it again, a bounded number
                // of times.
                if (++resendRounds > kMaxResendRounds) return KA_ERROR_SEM_TIMEOUT;
                KaSleep(1000);
                resend = true;
                continue;
            }
            if (pcb == 0xC3) {  // the key works or waits for a touch: no limit
                m_u1Status.store(data[0]);
                KaSleep(100);
                continue;
            }
            if (flen > kFeatureData || (cmd == nullptr && flen > 40)) return DEV_ERR_FRAME;
            // A reply starts with sequence 0 and counts up by one.
            if (first ? (pcb & 0x0F) != 0 : ((prevPcb + 1) & 0x0F) != (pcb & 0x0F))
                return DEV_ERR_FRAME;
            if (flen > capacity - offset) {
                *respLen = 0;
                return DEV_ERR_BUFFER_TOO_SMALL;
            }
            if (flen != 0) std::memcpy(resp + offset, data, flen);
            offset += flen;
            *respLen = offset;
            prevPcb = pcb;
            first = false;
            if ((pcb >> 4) == 0) return 0;
            if ((pcb >> 4) != 2) {
                *respLen = 0;
                return DEV_ERR_FRAME;
            }
        }
    }
}

uint32_t HidChannel::DetectFido21(DevRecord* rec) {
    static const uint8_t kGetInfoApdu[6] = {0x80, 0xC5, 0x03, 0x00, 0x01, 0x04};
    static const uint8_t kInitReplyHead[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0x86, 0x00, 0x11};
    std::vector<uint8_t> reply(5120);
    uint32_t replyLen = static_cast<uint32_t>(reply.size());
    uint32_t err;
    uint32_t result = 0;
    if (rec->kind & DEV_KIND_BIT_CTAPHID) {
        m_u1Option.store(1);
        err = TransmitCtapHid(rec, CTAPHID_INIT_FRAME, sizeof(CTAPHID_INIT_FRAME), reply.data(),
                              &replyLen);
        if (err != 0) {
            KA_LOG_RESULT(err);
        } else if (replyLen >= 19 && std::memcmp(reply.data(), kInitReplyHead, 7) == 0) {
            uint8_t frame[13];
            std::memcpy(frame, reply.data() + 15, 4);
            frame[4] = CTAPHID_VENDOR_APDU;
            frame[5] = 0x00;
            frame[6] = sizeof(kGetInfoApdu);
            std::memcpy(frame + 7, kGetInfoApdu, sizeof(kGetInfoApdu));
            replyLen = static_cast<uint32_t>(reply.size());
            err = TransmitCtapHid(rec, frame, sizeof(frame), reply.data(), &replyLen);
            if (err != 0) KA_LOG_RESULT(err);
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
        if (std::strstr(hex.data(), "684649444F5F325F31") != nullptr) result = 1;
        KA_LOG(LOG_LEVEL_TRACE, "The fido2.1 type is %d", static_cast<int>(result));
    }
    m_u1Option.store(0);
    return result;
}
