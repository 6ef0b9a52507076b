// The CTAPHID exchange: one message out as an initialisation packet and its
// continuations, the reply in through CtapHidReply, a busy channel asked
// again, and the reply handed over as the caller's mode wants it.
//
// The key's handle is shared with every other program that has it open:
// each gets every input report, theirs and ours. What piled up on ours
// while it was idle (or while this process waited for the key's lock) is
// dropped before a request goes out, and another channel's report met
// while the reply is awaited is passed over at once; only our own channel
// (its reply, its keep-alives) gives the key more time.
#include <cstring>

#include "device/CtapHidReply.h"
#include "device/DevRecord.h"
#include "device/HidChannel.h"
#include "device/SecureBytes.h"
#include "runtime/KaLog.h"
#include "runtime/KaRandom.h"
#include "runtime/KaSystem.h"
#include "runtime/KaWinError.h"

namespace {

// How long the key may stay silent on our channel: every packet of our
// reply, and every keep-alive, gives it this long again; another channel's
// traffic never does.
constexpr uint32_t kReplyTimeoutMs = 2000;
// After a keep-alive the key is given a moment before the next read.
constexpr uint32_t kKeepAlivePauseMs = 50;
// Reports dropped before a request at most: far more than a handle's queue
// holds (hidraw keeps 64), so that a drain ends however busy the key is.
constexpr size_t kDropLimit = 1024;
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
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void LogReadFailure(uint32_t err) {
    LogPrintf(LOG_LEVEL_FAILURE, __FILE__, __LINE__, "Hid_read_timeout failed, ulResult=%08X", err);
}

// One input report as a 64-byte packet, waiting at most until `deadline`
// (a tick count); a short report, a time-out or a read error is a failure
// with its own code.
uint32_t ReadPacket(hid::IHidDevice& dev, uint32_t deadline, uint8_t* packet) {
    const uint32_t now = KaGetTickCount();
    const int32_t left = static_cast<int32_t>(deadline - now);
    if (left <= 0) return KA_ERROR_TIMEOUT;
    uint8_t report[hid::kReportLength + 1];
    ScopedWipe wipe(report, sizeof(report));
    size_t got = 0;
    uint32_t err = dev.Read(report, sizeof(report), left, &got);
    if (err != 0) return err;
    const uint8_t* data = report;
    if (got > 0 && report[0] == 0) {  // the report id
        data = report + 1;
        got -= 1;
    }
    if (got != CTAPHID_PACKET) return KA_ERROR_GEN_FAILURE;
    std::memcpy(packet, data, CTAPHID_PACKET);
    return 0;
}

uint32_t WritePacket(hid::IHidDevice& dev, const uint8_t* packet) {
    uint8_t report[hid::kReportLength] = {};
    ScopedWipe wipe(report, sizeof(report));
    std::memcpy(report + 1, packet, CTAPHID_PACKET);
    return dev.Write(report, sizeof(report));
}

// Writes one message as an initialisation packet and its continuations.
uint32_t SendMessage(hid::IHidDevice& dev, uint32_t cid, uint8_t command, const uint8_t* data,
                     uint32_t bcnt) {
    uint8_t packet[CTAPHID_PACKET] = {};
    ScopedWipe wipe(packet, sizeof(packet));
    PutBe32(packet, cid);
    packet[4] = command;
    packet[5] = static_cast<uint8_t>(bcnt >> 8);
    packet[6] = static_cast<uint8_t>(bcnt);
    uint32_t sent = bcnt < CTAPHID_INIT_DATA ? bcnt : CTAPHID_INIT_DATA;
    if (sent != 0) std::memcpy(packet + 7, data, sent);
    uint32_t err = WritePacket(dev, packet);
    const uint32_t n = CtapHidContinuations(bcnt);
    for (uint32_t seq = 0; seq < n && err == 0; ++seq) {
        std::memset(packet, 0, sizeof(packet));
        PutBe32(packet, cid);
        packet[4] = static_cast<uint8_t>(seq);
        uint32_t chunk = bcnt - sent < CTAPHID_CONT_DATA ? bcnt - sent : CTAPHID_CONT_DATA;
        std::memcpy(packet + 5, data + sent, chunk);
        sent += chunk;
        err = WritePacket(dev, packet);
    }
    return err;
}

// What the handle received before a request answers no request of ours
// (another program's exchanges, a reply given up on): dropped, so that the
// reply is not read behind it.
uint32_t DropQueuedReports(hid::IHidDevice& dev) {
    size_t dropped = 0;
    const uint32_t err = dev.DropQueued(kDropLimit, &dropped);
    if (dropped != 0)
        KA_LOG(LOG_LEVEL_TRACE, "Dropped %u reports queued before the request",
               static_cast<unsigned>(dropped));
    if (err != 0) KA_LOG(LOG_LEVEL_ERROR, "Dropping queued reports failed, ulResult=%08X", err);
    return err;
}

// The reply in the caller's mode: raw mode gets the whole frame and a good
// status word, wrapped mode the data only. An error that came in place of a
// continuation is its header and code and a good status word in both.
uint32_t Deliver(const CtapHidReply& reply, bool raw, bool errorReply, uint8_t* resp,
                 uint32_t capacity, uint32_t* respLen) {
    const SecureBytes& frame = reply.Frame();
    const bool whole = raw || (errorReply && reply.ErrorInContinuation());
    const uint32_t from = whole ? 0 : 7;
    const uint32_t n = frame.size32() - from;
    const uint32_t need = whole ? n + 2 : n;
    if (need > capacity) return DEV_ERR_BUFFER_TOO_SMALL;
    if (n != 0) std::memcpy(resp, frame.data() + from, n);
    if (whole) {
        resp[n] = 0x90;
        resp[n + 1] = 0x00;
    }
    *respLen = need;
    return 0;
}

}  // namespace

uint32_t HidChannel::BuildMessage(const DevRecord& rec, bool raw, const uint8_t* cmd, uint32_t len,
                                  uint8_t nonce[8], CtapHidMessage* msg) {
    std::memset(nonce, 0, 8);
    if (raw) {
        // The caller's frame: channel id, command, length, data.
        if (len < 7) return DEV_ERR_BAD_PARAM;
        msg->cid = Be32(cmd);
        msg->command = cmd[4];
        msg->bcnt = static_cast<uint32_t>(cmd[5]) << 8 | cmd[6];
        if (msg->bcnt > len - 7 || msg->bcnt > CTAPHID_MAX_MESSAGE) return DEV_ERR_BAD_PARAM;
        msg->data = cmd + 7;
        std::memcpy(nonce, msg->data, msg->bcnt < 8 ? msg->bcnt : 8);
        msg->nonce = msg->cid == CTAPHID_BROADCAST_CID ? nonce : nullptr;
        return 0;
    }
    msg->cid = rec.cid;
    if (msg->cid != CTAPHID_BROADCAST_CID) {
        if (len > CTAPHID_MAX_MESSAGE) return DEV_ERR_BAD_PARAM;
        msg->command = CTAPHID_VENDOR_APDU;
        msg->bcnt = len;
        msg->data = cmd;
        msg->nonce = nullptr;
        return 0;
    }
    // No channel yet: an INIT whose nonce is the command's first bytes; a
    // shorter command is padded with random bytes, never read past.
    const uint32_t take = len < 8 ? len : 8;
    if (take != 0) std::memcpy(nonce, cmd, take);
    if (take < 8) KaRandomBytes(nonce + take, 8 - take);
    msg->command = CTAPHID_INIT;
    msg->bcnt = 8;
    msg->data = nonce;
    msg->nonce = nonce;
    return 0;
}

uint32_t HidChannel::SendCancelIfAsked(hid::IHidDevice& dev, uint32_t cid) {
    if (!m_cancel.Take()) return 0;
    uint8_t cancel[CTAPHID_PACKET] = {};
    PutBe32(cancel, cid);
    cancel[4] = CTAPHID_CANCEL;
    uint32_t err = WritePacket(dev, cancel);
    if (err != 0) KA_LOG(LOG_LEVEL_ERROR, "send cancel failed, ulResult=%08X", err);
    return err;
}

uint32_t HidChannel::ReceiveReply(hid::IHidDevice& dev, const CtapHidMessage& msg,
                                  CtapHidReply* reply, CtapHidVerdict* last) {
    uint8_t packet[CTAPHID_PACKET];
    ScopedWipe wipe(packet, sizeof(packet));
    bool started = false;
    // One deadline for the whole reply. Another program's exchanges reach
    // this handle too (each packet of them a Skip): they are passed over at
    // once and never move it, however long they go on.
    uint32_t deadline = KaGetTickCount() + kReplyTimeoutMs;
    for (;;) {
        uint32_t err = ReadPacket(dev, deadline, packet);
        if (err != 0) {
            LogReadFailure(err);
            return err;
        }
        *last = reply->Take(packet);
        switch (*last) {
            case CtapHidVerdict::Complete:
            case CtapHidVerdict::ErrorReply:
            case CtapHidVerdict::Busy:
                return 0;
            case CtapHidVerdict::BadFrame:
                LogReadFailure(DEV_ERR_FRAME);
                return DEV_ERR_FRAME;
            case CtapHidVerdict::Continue:
                started = true;
                deadline = KaGetTickCount() + kReplyTimeoutMs;
                continue;
            case CtapHidVerdict::KeepAlive:
                // The key works on our request (or waits for the user):
                // its silence is counted afresh.
                m_u1Status.store(reply->Status());
                deadline = KaGetTickCount() + kReplyTimeoutMs;
                break;
            case CtapHidVerdict::Skip:
                break;
        }
        if (started) continue;
        // Still waiting for the reply to begin: act on a cancel request,
        // and after a keep-alive give the key a moment.
        err = SendCancelIfAsked(dev, msg.cid);
        if (err != 0) return err;
        if (*last == CtapHidVerdict::KeepAlive) KaSleep(kKeepAlivePauseMs);
    }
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
        uint8_t nonce[8];
        CtapHidMessage msg{};
        uint32_t err = BuildMessage(*rec, raw, cmd, len, nonce, &msg);
        if (err == 0) err = DropQueuedReports(dev);
        if (err == 0) err = SendMessage(dev, msg.cid, msg.command, msg.data, msg.bcnt);
        if (err != 0) return err;

        CtapHidReply reply(msg.cid, msg.command, msg.nonce);
        CtapHidVerdict verdict = CtapHidVerdict::Skip;
        err = ReceiveReply(dev, msg, &reply, &verdict);
        if (err != 0) return err;
        if (verdict == CtapHidVerdict::Busy) {
            if (busyWaitedMs >= kBusyLimitMs) return KA_ERROR_BUSY;
            KaSleep(kBusyPauseMs);
            busyWaitedMs += kBusyPauseMs;
            continue;
        }
        if (!raw && msg.nonce != nullptr) {
            // Our own INIT: keep the channel it gives, then send the command.
            const SecureBytes& frame = reply.Frame();
            if (verdict == CtapHidVerdict::ErrorReply || frame.size() < 7 + kInitReplyData)
                return DEV_ERR_REPLY_MISMATCH;
            rec->cid = Be32(frame.data() + 7 + 8);
            continue;
        }
        return Deliver(reply, raw, verdict == CtapHidVerdict::ErrorReply, resp, capacity, respLen);
    }
}
