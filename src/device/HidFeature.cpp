// The feature-report protocol: the command goes out in frames of 61 bytes
// with HidD_SetFeature, the reply is polled with HidD_GetFeature and
// gathered by FeatureReply while the key sends wait frames.
#include <cstring>

#include "device/DevRecord.h"
#include "device/ExchangeLog.h"
#include "device/FeatureReply.h"
#include "device/HidChannel.h"
#include "runtime/KaLog.h"
#include "runtime/KaSystem.h"
#include "runtime/KaWinError.h"

namespace {

constexpr uint32_t kReportHead = 4;  // report id, mark, PCB, LEN
constexpr uint32_t kMaxResendRounds = 10;
constexpr uint32_t kResendPauseMs = 1000;
constexpr uint32_t kWaitPauseMs = 100;
constexpr uint32_t kErrorPauseMs = 10;
constexpr uint32_t kMaxReadErrors = 4;

// Bytes of a report that may be logged: all, or its header (and, in the
// first frame of a command, the command's own header).
uint32_t ReportHead(const ExchangeLog& log, bool first, bool command) {
    const uint32_t head = command ? log.commandHead : log.replyHead;
    if (head == ExchangeLog::kWhole) return ExchangeLog::kWhole;
    return kReportHead + (first && command ? head : 0);
}

// Writes a command as feature reports of 61 data bytes; a null command is
// the poll request, an empty one sends nothing.
uint32_t SendFeatureCommand(hid::IHidDevice& dev, const uint8_t* cmd, uint32_t len,
                            const ExchangeLog& log) {
    uint8_t report[FEATURE_REPORT];
    ScopedWipe wipe(report, sizeof(report));
    if (cmd == nullptr) {
        std::memset(report, 0, sizeof(report));
        report[1] = FEATURE_MARK;
        return dev.SetFeature(report, sizeof(report));
    }
    uint8_t seq = 0;
    for (uint32_t sent = 0; sent < len; sent += FEATURE_DATA, ++seq) {
        const uint32_t left = len - sent;
        const uint32_t chunk = left < FEATURE_DATA ? left : FEATURE_DATA;
        std::memset(report, 0, sizeof(report));
        report[1] = FEATURE_MARK;
        report[2] = static_cast<uint8_t>((seq & 0x0F) | (left >= FEATURE_DATA + 1 ? 0x20 : 0x00));
        report[3] = static_cast<uint8_t>(chunk);
        std::memcpy(report + 4, cmd + sent, chunk);
        KA_LOG(LOG_LEVEL_ERROR, "---------HidD_SetFeature enter");
        KA_LOG_BYTES(LOG_LEVEL_ERROR, report, sizeof(report), ReportHead(log, sent == 0, true));
        uint32_t err = dev.SetFeature(report, sizeof(report));
        if (err != 0) return err;
    }
    return 0;
}

}  // namespace

uint32_t HidChannel::PollFeatureReply(const DevRecord& rec, const ExchangeLog& log,
                                      FeatureReply* reply, FeaturePoll* poll) {
    hid::IHidDevice& dev = *rec.file;
    uint8_t report[FEATURE_REPORT];
    ScopedWipe wipe(report, sizeof(report));
    for (;;) {
        std::memset(report, 0, sizeof(report));
        size_t got = 0;
        uint32_t err = dev.GetFeature(report, sizeof(report), &got);
        if (err != 0) {
            KA_LOG_BYTES(LOG_LEVEL_FAILURE, report, sizeof(report), ReportHead(log, false, false));
            KA_LOG(LOG_LEVEL_FAILURE, "HidD_GetFeature: u4Result=%08X", err);
            if (err != KA_ERROR_SEM_TIMEOUT && err != KA_ERROR_GEN_FAILURE) return err;
            if (poll->errors >= kMaxReadErrors) return KA_ERROR_SEM_TIMEOUT;
            ++poll->errors;
            if (m_cancel.Take()) return DEV_ERR_CARD_SW | 0x6FF8;
            KaSleep(kErrorPauseMs);
            continue;
        }
        KA_LOG(LOG_LEVEL_ERROR, "-------HidD_GetFeature,RecvData:");
        KA_LOG_BYTES(LOG_LEVEL_ERROR, report, sizeof(report), ReportHead(log, false, false));
        switch (reply->Take(report)) {
            case FeatureVerdict::Complete:
                return 0;
            case FeatureVerdict::Continue:
                continue;
            case FeatureVerdict::Resend:
                poll->resend = true;
                return 0;
            case FeatureVerdict::Wait:
                // The key works or waits for a touch: as long as it says so.
                m_u1Status.store(reply->Status());
                KaSleep(kWaitPauseMs);
                continue;
            case FeatureVerdict::Unmarked:
                // Not ours to read; but a key that sends nothing else must not
                // keep the call for ever.
                if (KaGetTickCount() - poll->startMs >= m_u4FeatureTimeoutMs.load())
                    return KA_ERROR_SEM_TIMEOUT;
                KaSleep(kErrorPauseMs);
                continue;
            case FeatureVerdict::BadFrame:
                return DEV_ERR_FRAME;
            case FeatureVerdict::TooLong:
                return DEV_ERR_BUFFER_TOO_SMALL;
        }
    }
}

uint32_t HidChannel::TransmitFeature(const DevRecord& rec, const uint8_t* cmd, uint32_t len,
                                     uint8_t* resp, uint32_t* respLen, const ExchangeLog& log) {
    if (rec.file == nullptr || resp == nullptr || respLen == nullptr) return DEV_ERR_BAD_PARAM;
    const uint32_t capacity = *respLen;
    *respLen = 0;
    FeatureReply reply(cmd == nullptr, capacity);
    FeaturePoll poll;
    poll.startMs = KaGetTickCount();
    for (uint32_t rounds = 0;; ++rounds) {  // one round per sending of the command
        uint32_t err = SendFeatureCommand(*rec.file, cmd, len, log);
        if (err == 0) err = PollFeatureReply(rec, log, &reply, &poll);
        if (err != 0) return err;
        if (!poll.resend) break;
        // The key lost the command: send it again, a bounded number of times.
        if (rounds + 1 > kMaxResendRounds) return KA_ERROR_SEM_TIMEOUT;
        poll.resend = false;
        reply.Restart();
        KaSleep(kResendPauseMs);
    }
    const SecureBytes& data = reply.Data();
    if (!data.empty()) std::memcpy(resp, data.data(), data.size());
    *respLen = data.size32();
    return 0;
}
