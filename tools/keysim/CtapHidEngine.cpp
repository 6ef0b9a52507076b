/*
 * Speaks CTAPHID over 64-byte reports for one simulated key. OnPacket checks each report's
 * channel, then either dispatches a whole message or collects it in m_asm from continuations.
 * Dispatch answers INIT itself and hands PING, WINK, CBOR and vendor APDU messages on. The
 * resulting Outcome sits in m_tx as the single open transaction, which OnTimer moves through
 * delay, touch wait and timeout with keep-alives, and Finish splits the reply into packets through
 * m_send. While m_asm or m_tx is open other channels get busy errors, so the caller must run
 * OnTimer by NextDeadline for deadlines to fire.
 */
#include "CtapHidEngine.h"

#include <sys/random.h>

#include <algorithm>
#include <cstring>

namespace keysim {
namespace {

// Keep-alives go out at most every 80 ms while a transaction is delayed or waits for the user.
constexpr auto kKeepaliveEvery = std::chrono::milliseconds(80);
// An init packet spends 7 bytes on channel, command and 16-bit length and carries 57 data bytes; a
// continuation spends 5 on channel and sequence and carries 59.
constexpr size_t kPacket = 64;

// Channel ids travel most significant byte first, so bytes 12 34 56 78 read as 0x12345678.
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void PutBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

CtapHidEngine::CtapHidEngine(KeyState& state, Authenticator& authenticator, ApduDispatcher& apdus,
                             SendFn send)
    : m_state(state), m_authenticator(authenticator), m_apdus(apdus), m_send(std::move(send)) {
    // If getrandom fails or fills fewer than four bytes the fixed seed is used, so ids still come
    // out but repeat from run to run.
    if (getrandom(&m_cidCounter, sizeof(m_cidCounter), 0) != sizeof(m_cidCounter))
        m_cidCounter = 0x51A00000;
}

// A counter of 0 is off; a negative one fires for ever without changing; a positive one fires and
// counts down, so 2 fires twice and then stops.
bool CtapHidEngine::Spend(int& counter) {
    if (counter == 0) return false;
    if (counter > 0) --counter;
    return true;
}

uint32_t CtapHidEngine::AllocateCid() {
    uint32_t cid = 0;
    // A requested id is used once and then cleared, even when it is refused below.
    if (m_faults.nextCid) {
        cid = *m_faults.nextCid;
        m_faults.nextCid.reset();
    }
    // A reserved or already used id is never handed out, whatever was asked.
    if (cid == 0 || cid == BROADCAST_CID || m_cids.count(cid) != 0) {
        do {
            // A linear congruential step on the 32-bit counter, wrapping modulo 2^32, repeated
            // until the value is neither reserved nor already handed out; ids stay taken until
            // PowerCycle.
            m_cidCounter = m_cidCounter * 1664525u + 1013904223u;
            cid = m_cidCounter;
        } while (cid == 0 || cid == BROADCAST_CID || m_cids.count(cid) != 0);
    }
    m_cids.insert(cid);
    m_stats.channels.push_back(cid);
    return cid;
}

void CtapHidEngine::SendMessage(uint32_t cid, uint8_t cmd, const std::vector<uint8_t>& data) {
    uint8_t packet[kPacket] = {};
    PutBe32(packet, cid);
    packet[4] = cmd;
    packet[5] = static_cast<uint8_t>(data.size() >> 8);
    packet[6] = static_cast<uint8_t>(data.size());
    // For example, 100 data bytes give an init packet with length bytes 00 64 and 57 of the bytes,
    // then one continuation with sequence 0, the other 43 bytes and zero padding.
    size_t first = data.size() < 57 ? data.size() : 57;
    if (first != 0) std::memcpy(packet + 7, data.data(), first);
    // Keep-alives are exempt from this fault; any other message sends only the first 32 bytes of
    // its init packet and no continuations.
    if (cmd != HID_KEEPALIVE && Spend(m_faults.shortReport)) {
        m_send(packet, 32);  // a report cut short; the rest never comes
        return;
    }
    m_send(packet, kPacket);
    size_t sent = first;
    for (uint8_t seq = 0; sent < data.size(); ++seq) {
        // Cleared on each round so that the last continuation is padded with zeros and not with
        // old data.
        std::memset(packet, 0, sizeof(packet));
        PutBe32(packet, cid);
        packet[4] = seq;
        size_t chunk = data.size() - sent < 59 ? data.size() - sent : 59;
        std::memcpy(packet + 5, data.data() + sent, chunk);
        sent += chunk;
        m_send(packet, kPacket);
    }
}

void CtapHidEngine::SendError(uint32_t cid, uint8_t code) {
    if (code == HID_ERR_CHANNEL_BUSY) ++m_stats.busyReplies;
    SendMessage(cid, HID_ERROR, {code});
}

void CtapHidEngine::SendKeepalive(Clock::time_point now) {
    uint8_t status = m_tx.waitingTouch ? KEEPALIVE_UPNEEDED : KEEPALIVE_PROCESSING;
    // A wait object supplies its own keep-alive status while the user is asked to act.
    if (m_tx.waitingTouch && m_tx.outcome.wait) status = m_tx.outcome.wait->Status();
    ++m_stats.keepalives;
    SendMessage(m_tx.cid, HID_KEEPALIVE, {status});
    m_tx.nextKeepalive = now + kKeepaliveEvery;
}

void CtapHidEngine::ExpireAssembly(Clock::time_point now) {
    // There is nothing to expire unless a message is half received and its deadline, which each
    // continuation pushes forward, has passed.
    if (!m_asm.active || now < m_asm.deadline) return;
    // The host stopped in the middle of a message: drop it, so that other
    // channels are served again, and tell the channel that it timed out.
    m_asm.active = false;
    m_asm.data.clear();
    SendError(m_asm.cid, HID_ERR_MSG_TIMEOUT);
}

void CtapHidEngine::OnPacket(const uint8_t* packet, size_t len, Clock::time_point now) {
    ExpireAssembly(now);
    // Reports under five bytes cannot hold a channel and a command byte and are dropped; other
    // short reports are zero-padded into buf, so missing bytes read as 0.
    if (len < 5) return;
    uint8_t buf[kPacket] = {};
    std::memcpy(buf, packet, len < kPacket ? len : kPacket);
    const uint32_t cid = Be32(buf);
    // The high bit of byte 4 marks an init packet's command; a continuation carries a sequence
    // number there, from 0 to 127.
    const bool isInit = (buf[4] & 0x80) != 0;

    if (!isInit) {  // continuation
        // A continuation with nothing to continue, or for another channel, is dropped with no
        // reply; it counts as interleaved only while something is open.
        if (!m_asm.active || cid != m_asm.cid) {
            if (m_asm.active || m_tx.active) ++m_stats.interleaved;
            return;  // nothing to continue on this channel
        }
        // Sequence numbers must run 0, 1, 2 and so on without gaps; a wrong one abandons the
        // message.
        if (buf[4] != m_asm.nextSeq) {
            m_asm.active = false;
            SendError(cid, HID_ERR_INVALID_SEQ);
            return;
        }
        // Takes only the bytes still owed, at most 59: for a 100-byte message the continuation
        // after the 57-byte init packet adds 43 bytes and ignores the rest of the report.
        size_t chunk = m_asm.bcnt - m_asm.data.size();
        if (chunk > 59) chunk = 59;
        m_asm.data.insert(m_asm.data.end(), buf + 5, buf + 5 + chunk);
        ++m_asm.nextSeq;
        m_asm.deadline = now + m_txTimeout;
        if (m_asm.data.size() == m_asm.bcnt) {
            m_asm.active = false;
            Dispatch(cid, m_asm.cmd, std::move(m_asm.data), now);
        }
        return;
    }

    const uint8_t cmd = buf[4];
    const uint32_t bcnt = static_cast<uint32_t>(buf[5]) << 8 | buf[6];
    // CANCEL is handled before the busy check so that it can reach an open transaction.
    if (cmd == HID_CANCEL) {
        ++m_stats.cancels;
        // A wait object decides for itself: it is cancelled, and the reply goes out only if it
        // then reports Done.
        if (m_tx.active && cid == m_tx.cid && m_tx.waitingTouch && m_tx.outcome.wait) {
            m_tx.outcome.wait->Cancel();
            FinishWhenDone();
        } else if (m_tx.active && cid == m_tx.cid && (m_tx.waitingTouch || m_tx.readyAt > now)) {
            std::vector<uint8_t> reply = m_tx.outcome.onCancel;
            if (reply.empty()) {
                reply = m_tx.cmd == HID_VENDOR_APDU
                            ? StatusWordOnly(SW_CANCELLED)
                            : std::vector<uint8_t>{CTAP2_ERR_KEEPALIVE_CANCEL};
            }
            Finish(reply);
        } else if (m_tx.active || m_asm.active) {
            // A CANCEL from another channel changes nothing and is only counted.
            if (cid != (m_tx.active ? m_tx.cid : m_asm.cid)) ++m_stats.interleaved;
        }
        return;  // CANCEL is never answered itself
    }
    // Only one message is served at a time. INIT on the open channel abandons both the assembly
    // and the transaction and is then handled, and INIT on another channel is handled as well. Any
    // other command gets INVALID_SEQ on the open channel, which drops only the assembly, or
    // CHANNEL_BUSY on other channels.
    if (m_asm.active || m_tx.active) {
        ++m_stats.interleaved;
        const uint32_t openCid = m_asm.active ? m_asm.cid : m_tx.cid;
        if (cid == openCid && cmd == HID_INIT) {
            // Resynchronisation: the open transaction is abandoned.
            m_asm.active = false;
            m_tx.active = false;
        } else if (cmd != HID_INIT) {
            SendError(cid, cid == openCid ? HID_ERR_INVALID_SEQ : HID_ERR_CHANNEL_BUSY);
            if (cid == openCid) m_asm.active = false;
            return;
        }
    }
    // Channel 0 is never valid, the broadcast channel takes only INIT, and every other id must
    // have come from AllocateCid since the last PowerCycle.
    if (cid == 0 || (cid == BROADCAST_CID && cmd != HID_INIT) ||
        (cid != BROADCAST_CID && m_cids.count(cid) == 0)) {
        SendError(cid, HID_ERR_INVALID_CHANNEL);
        return;
    }
    // MAX_MESSAGE is 57 + 128 * 59 = 7609, the most that an init packet and 128 continuations can
    // carry.
    if (bcnt > MAX_MESSAGE) {
        SendError(cid, HID_ERR_INVALID_LEN);
        return;
    }
    // A message of up to 57 bytes, including an empty one, is dispatched at once; a longer one
    // starts an assembly with a fresh deadline.
    std::vector<uint8_t> data(buf + 7, buf + 7 + (bcnt < 57 ? bcnt : 57));
    if (data.size() == bcnt) {
        Dispatch(cid, cmd, std::move(data), now);
        return;
    }
    m_asm.active = true;
    m_asm.cid = cid;
    m_asm.cmd = cmd;
    m_asm.bcnt = bcnt;
    m_asm.nextSeq = 0;
    m_asm.data = std::move(data);
    m_asm.deadline = now + m_txTimeout;
}

void CtapHidEngine::HandleInit(uint32_t cid, const std::vector<uint8_t>& nonce) {
    ++m_stats.inits;
    // The nonce must be exactly 8 bytes.
    if (nonce.size() != 8) {
        SendError(cid, HID_ERR_INVALID_LEN);
        return;
    }
    // INIT on the broadcast channel allocates a new channel, while INIT on an existing channel
    // answers with that same id.
    uint32_t newCid = cid == BROADCAST_CID ? AllocateCid() : cid;
    std::vector<uint8_t> reply(nonce);
    // The 17-byte reply is the echoed nonce, the channel id, the protocol version, three
    // device-version bytes and the capability flags.
    reply.resize(17);
    PutBe32(reply.data() + 8, newCid);
    reply[12] = 2;  // CTAPHID protocol version
    reply[13] = 1;  // device version: major, minor, build
    reply[14] = 0;
    reply[15] = 0;
    reply[16] = 0x01 | 0x04 | 0x08;  // WINK, CBOR, no U2F MSG
    // For broadcast INIT only, this fault first sends a copy with an altered nonce and channel id,
    // which is not counted as a reply.
    if (cid == BROADCAST_CID && Spend(m_faults.foreignNonce)) {
        std::vector<uint8_t> foreign(reply);
        for (int i = 0; i < 8; ++i) foreign[i] ^= 0x5A;
        PutBe32(foreign.data() + 8, newCid ^ 0x00FF00FF);
        SendMessage(cid, HID_INIT, foreign);
    }
    ++m_stats.replies;
    SendMessage(cid, HID_INIT, reply);
}

void CtapHidEngine::Dispatch(uint32_t cid, uint8_t cmd, std::vector<uint8_t> data,
                             Clock::time_point now) {
    // Stats are recorded before any fault is applied, so a request dropped by the silent fault
    // still counts.
    ++m_stats.requests;
    m_state.now = now;
    m_stats.lastCommand = cmd;
    m_stats.lastRequest = data;
    // The silent fault opens no transaction, so nothing is ever sent for this request; INIT is
    // checked next, ahead of the busy fault, which therefore never hits INIT.
    if (Spend(m_faults.silent)) return;
    if (cmd == HID_INIT) {
        HandleInit(cid, data);
        return;
    }
    if (Spend(m_faults.busy)) {
        SendError(cid, HID_ERR_CHANNEL_BUSY);
        return;
    }
    Outcome outcome;
    switch (cmd) {
        case HID_PING:
            outcome = Outcome::Now(data);
            break;
        case HID_WINK:
            outcome = Outcome::Now({});
            break;
        case HID_CBOR:
            // A CBOR message needs at least its command byte.
            if (data.empty()) {
                SendError(cid, HID_ERR_INVALID_LEN);
                return;
            }
            outcome = m_authenticator.Handle(m_state, data.data(), data.size());
            break;
        case HID_VENDOR_APDU:
        case VENDOR_COMMAND_ALT:
            // vendorCommand holds the received command byte only for the length of the dispatcher
            // call, which lets GetSerial tell the two vendor commands apart.
            m_state.vendorCommand = cmd;
            outcome = m_apdus.Handle(m_state, data.data(), data.size());
            m_state.vendorCommand = VENDOR_COMMAND;
            break;
        default:
            // Any other command, HID_MSG included, is refused as invalid.
            SendError(cid, HID_ERR_INVALID_CMD);
            return;
    }
    StartTransaction(cid, cmd, std::move(outcome), now);
}

void CtapHidEngine::StartTransaction(uint32_t cid, uint8_t cmd, Outcome outcome,
                                     Clock::time_point now) {
    // The previous transaction is discarded whole, and nextKeepalive starts at the clock's epoch,
    // so a delayed reply sends its first keep-alive at once.
    m_tx = Transaction{};
    m_tx.cid = cid;
    m_tx.cmd = cmd;
    m_tx.outcome = std::move(outcome);
    m_tx.readyAt = now;
    if (Spend(m_faults.delay)) m_tx.readyAt = now + std::chrono::milliseconds(m_faults.delayMs);
    m_tx.active = true;
    // Runs the timer now, so a reply with no delay and no touch goes out within this call.
    OnTimer(now);
}

void CtapHidEngine::Finish(const std::vector<uint8_t>& reply) {
    uint32_t cid = m_tx.cid;
    uint8_t cmd = m_tx.cmd;
    m_tx.active = false;
    m_tx.waitingTouch = false;
    // This fault first sends filler bytes, three more than the reply, with the same command on an
    // altered channel id.
    if (Spend(m_faults.foreignCid)) {
        std::vector<uint8_t> foreign(reply.size() + 3, 0xEE);
        SendMessage(cid ^ 0x80808080, cmd, foreign);
    }
    ++m_stats.replies;
    SendMessage(cid, cmd, reply);
}

void CtapHidEngine::FinishWhenDone() {
    // Only a wait object that reports Done ends the transaction, with the reply it gives.
    if (m_tx.active && m_tx.outcome.wait && m_tx.outcome.wait->Done())
        Finish(m_tx.outcome.wait->Reply());
}

void CtapHidEngine::OnTimer(Clock::time_point now) {
    ExpireAssembly(now);
    if (!m_tx.active) return;
    // Before the wait begins, the reply is held until readyAt with keep-alives; then the engine
    // starts a wait object, answers at once, or starts a plain touch wait with its own deadline.
    if (!m_tx.waitingTouch) {
        if (now < m_tx.readyAt) {
            if (now >= m_tx.nextKeepalive) SendKeepalive(now);
            return;
        }
        if (m_tx.outcome.wait) {
            m_tx.waitingTouch = true;
            m_tx.outcome.wait->Begin(now, m_touchTimeout);
            SendKeepalive(now);
            return;
        }
        if (!m_tx.outcome.waitTouch) {
            Finish(m_tx.outcome.reply);
            return;
        }
        m_tx.waitingTouch = true;
        m_tx.touchDeadline = now + m_touchTimeout;
        SendKeepalive(now);
        return;
    }
    if (m_tx.outcome.wait) {
        // The wait object keeps its own deadline: the engine ticks it, finishes if it is done, and
        // sends a keep-alive only while the transaction is still open.
        m_tx.outcome.wait->Tick(now);
        FinishWhenDone();
        if (m_tx.active && now >= m_tx.nextKeepalive) SendKeepalive(now);
        return;
    }
    // A plain touch wait that outlives its deadline ends with the outcome's onTimeout reply.
    if (now >= m_tx.touchDeadline) {
        Finish(m_tx.outcome.onTimeout);
        return;
    }
    if (now >= m_tx.nextKeepalive) SendKeepalive(now);
}

std::optional<Clock::time_point> CtapHidEngine::NextDeadline() const {
    std::optional<Clock::time_point> next;
    // The result is the earliest of the assembly deadline, the next keep-alive, the end of a
    // delay, and the touch deadline or the wait object's next event.
    if (m_asm.active) next = m_asm.deadline;
    if (!m_tx.active) return next;
    Clock::time_point tx = m_tx.nextKeepalive;
    if (!m_tx.waitingTouch && m_tx.readyAt < tx) tx = m_tx.readyAt;
    if (m_tx.waitingTouch && m_tx.outcome.wait) {
        tx = std::min(tx, m_tx.outcome.wait->NextEvent());
    } else if (m_tx.waitingTouch && m_tx.touchDeadline < tx) {
        tx = m_tx.touchDeadline;
    }
    return next && *next < tx ? *next : tx;
}

bool CtapHidEngine::Press(Clock::time_point now) {
    return Act(UserAction::Press, now);
}

bool CtapHidEngine::Act(UserAction action, Clock::time_point now) {
    // User actions count only while a transaction waits for the user.
    if (!m_tx.active || !m_tx.waitingTouch) return false;
    if (m_tx.outcome.wait) {
        // A wait object may refuse an action, which leaves everything unchanged; only a Press
        // counts as a touch.
        if (!m_tx.outcome.wait->Act(action, now)) return false;
        if (action == UserAction::Press) ++m_state.touches;
        FinishWhenDone();
        return true;
    }
    // A plain touch wait accepts only a press, and answers with onTouch or with CTAP2_OK when the
    // outcome has none.
    if (action != UserAction::Press) return false;
    ++m_state.touches;
    Finish(m_tx.outcome.onTouch ? m_tx.outcome.onTouch() : std::vector<uint8_t>{CTAP2_OK});
    return true;
}

// Faults, stats and the id counter survive, so ids handed out after a power cycle continue the
// same sequence.
void CtapHidEngine::PowerCycle() {
    m_asm = Assembly{};
    m_tx = Transaction{};
    m_cids.clear();
}

EngineStats CtapHidEngine::Snapshot() const {
    EngineStats s = m_stats;
    // The live flags are set only on the copy; the stored stats never carry them.
    s.waitingTouch = m_tx.active && m_tx.waitingTouch;
    s.processing = m_tx.active && !m_tx.waitingTouch;
    s.assembling = m_asm.active;
    return s;
}

}  // namespace keysim
