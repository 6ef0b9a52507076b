/*
 * Plays the key as a card to a virtual reader reached on a loopback TCP port. A thread connects,
 * reads length-prefixed messages, treats one-byte messages as reader control (power, reset, ATR)
 * and longer ones as APDUs, and sends back length-prefixed replies. HandleApdu applies injected
 * faults, joins chained parts, serves SELECT and GET RESPONSE, and routes NFCCTAP_MSG to the
 * Authenticator and everything else to the ApduDispatcher. It splits long replies with 61 xx. A
 * reply that waits for the user is polled under the shared lock until it is done, and Act passes
 * user actions to that wait.
 */
#include "CardFront.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "InterfaceSettings.h"
#include "OtpApplet.h"

namespace keysim {
namespace {

const uint8_t kFidoAid[] = {0xA0, 0x00, 0x00, 0x06, 0x47, 0x2F, 0x00, 0x01};
const uint8_t kOtpAid[] = {0xF0, 0x00, 0x00, 0x01, 0x4F, 0x74, 0x70, 0x01};

// A counter of 0 is spent, a negative one spends without limit, and a positive one counts down.
// Example: 2 allows two uses, then returns false.
bool Spend(int& counter) {
    if (counter == 0) return false;
    if (counter > 0) --counter;
    return true;
}

// Reads exactly n bytes, or fails.
bool ReadAll(int fd, uint8_t* buf, size_t n, const std::atomic<bool>& stop) {
    // Polls in 100 ms slices so the stop flag is noticed while the peer is silent; a closed
    // connection or a failing recv fails the read.
    size_t done = 0;
    while (done < n) {
        // vpcd sends length and payload in two writes: acknowledge at once,
        // or each APDU waits for the delayed acknowledgement.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof(one));
        pollfd p{fd, POLLIN, 0};
        int rc = poll(&p, 1, 100);
        if (stop) return false;
        if (rc <= 0) continue;
        ssize_t got = recv(fd, buf + done, n - done, 0);
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

// TCK is the XOR of every byte after the first, including the historical bytes, and is appended
// last.
std::vector<uint8_t> MakeAtr(std::vector<uint8_t> head, const std::vector<uint8_t>& historical,
                             bool withCheck) {
    head.insert(head.end(), historical.begin(), historical.end());
    if (withCheck) {
        uint8_t tck = 0;
        for (size_t i = 1; i < head.size(); ++i) tck ^= head[i];
        head.push_back(tck);
    }
    return head;
}

std::vector<uint8_t> DefaultCardAtr() {
    // 3B 8B 80 01 and the card product name: the first entry of the table.
    return MakeAtr({0x3B, 0x8B, 0x80, 0x01},
                   {'B', 'R', 'V', 'F', 'I', 'D', 'O', 0x00, 0x00, 0x00, 0x01}, true);
}

CardFront::CardFront(std::mutex& lock, KeyState& state, Authenticator& authenticator,
                     ApduDispatcher& apdus, Faults& faults, std::vector<uint8_t> atr, uint16_t port)
    : m_lock(lock),
      m_state(state),
      m_authenticator(authenticator),
      m_apdus(apdus),
      m_faults(faults),
      m_atr(std::move(atr)),
      m_port(port) {}

CardFront::~CardFront() {
    Stop();
}

void CardFront::Start() {
    // Does nothing while the thread already runs.
    if (m_thread.joinable()) return;
    m_stop = false;
    m_thread = std::thread([this] { Loop(); });
}

void CardFront::Stop() {
    // Stop is set before the join so Loop and ReadAll see it; the session is then cleared under
    // the lock, and the destructor relies on this too.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> guard(m_lock);
    EndSession();
}

CardStats CardFront::Snapshot() {
    CardStats s = m_stats;
    s.connected = m_fd >= 0;
    return s;
}

void CardFront::Loop() {
    while (!m_stop) {
        // Each pass is one connection; a failed connect is retried every 50 ms until stop is set.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
            close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;  // vpcd is not listening yet
        }
        int one = 1;
        // Replies go out at once instead of waiting to be coalesced.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_fd = fd;
        }
        bool pulled = false;
        for (;;) {
            uint8_t head[2];
            if (!ReadAll(fd, head, 2, m_stop)) break;
            // A two-byte big-endian length, e.g. 00 05 followed by five bytes; a length of 0 reads
            // no payload.
            size_t n = static_cast<size_t>(head[0]) << 8 | head[1];
            std::vector<uint8_t> msg(n);
            if (n != 0 && !ReadAll(fd, msg.data(), n, m_stop)) break;
            std::vector<uint8_t> reply;
            {
                std::unique_lock<std::mutex> guard(m_lock);
                // One-byte messages are the reader's own (power, ATR); a
                // longer one is a host's command.
                if (n > 1 && LeavesNow()) {
                    pulled = true;
                    break;
                }
                reply = Handle(msg.data(), msg.size());
                // A command that waits for the user holds its answer back;
                // the reader waits with it.
                while (m_wait && !m_stop) {
                    guard.unlock();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    guard.lock();
                    reply = PollWait(Clock::now());
                }
                // If stop ended the loop while the wait was unfinished, the wait is dropped and
                // reply stays empty, so nothing is sent.
                m_wait.reset();  // pulled out while it waited: nothing is owed
            }
            if (reply.empty()) continue;  // control codes other than "ATR" get no answer
            uint8_t out[2] = {static_cast<uint8_t>(reply.size() >> 8),
                              static_cast<uint8_t>(reply.size())};
            std::vector<uint8_t> frame(out, out + 2);
            frame.insert(frame.end(), reply.begin(), reply.end());
            // A failed send ends the connection, as a failed read does.
            if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) < 0) break;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        close(fd);
        m_fd = -1;
        if (pulled) {  // out of the reader until the key is plugged again
            EndSession();
            return;
        }
        // A short pause before reconnecting after the reader closes the connection.
        if (!m_stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool CardFront::LeavesNow() {
    // Unset means the key is never pulled. Example: 2 lets two more commands through and pulls on
    // the third; the value then clears itself, so the pull happens once.
    if (!m_faults.pullAfter) return false;
    if (*m_faults.pullAfter > 0) {
        --*m_faults.pullAfter;
        return false;
    }
    m_faults.pullAfter.reset();
    return true;
}

std::vector<uint8_t> CardFront::Handle(const uint8_t* msg, size_t len) {
    if (len == 1) {
        switch (msg[0]) {
            case 0x00:  // power off: nothing of the session survives
                EndSession();
                return {};
            case 0x01:  // the reader powers the card: a new tap
                ++m_stats.powerOns;
                EndSession();
                PowerUp(m_state, Clock::now());
                return {};
            // A reset is counted apart from power-ons but otherwise starts a new session the same
            // way.
            case 0x02:
                ++m_stats.resets;
                EndSession();
                PowerUp(m_state, Clock::now());
                return {};
            // The ATR request is the only control code that gets a reply.
            case 0x04:
                return m_atr;
            default:
                return {};
        }
    }
    return HandleApdu(msg, len);
}

void CardFront::EndSession() {
    // Drops the selection, pending GET RESPONSE data, trickle, any open chain and any user wait,
    // so nothing carries over to the next tap.
    m_selected = CardApplet::None;
    m_state.applets.selected = Applet::None;
    m_pendingOut.clear();
    m_trickleLeft = 0;
    m_chainIn.clear();
    m_chainOpen = false;
    m_wait.reset();
}

std::vector<uint8_t> CardFront::Respond(std::vector<uint8_t> data, uint16_t sw, size_t limit) {
    // The chunk is cardChunk when positive, else 256, and never more than the caller's limit.
    // Example: 600 bytes with chunk 256 send 256 bytes and 61 00 (344 left, 256 or more), and keep
    // 344 bytes for GET RESPONSE.
    size_t chunk = m_faults.cardChunk > 0 ? static_cast<size_t>(m_faults.cardChunk) : 256;
    if (limit < chunk) chunk = limit;
    if (data.size() <= chunk) {
        data.push_back(static_cast<uint8_t>(sw >> 8));
        data.push_back(static_cast<uint8_t>(sw));
        return data;
    }
    m_pendingOut.assign(data.begin() + static_cast<std::ptrdiff_t>(chunk), data.end());
    // The status word is held back until the last part.
    m_pendingSw = sw;
    data.resize(chunk);
    data.push_back(0x61);
    data.push_back(static_cast<uint8_t>(m_pendingOut.size() >= 256 ? 0 : m_pendingOut.size()));
    return data;
}

std::vector<uint8_t> CardFront::TricklePart() {
    // Each part is trickleBytes filler bytes ending in 61 nn, except the last, which ends in 90
    // 00. Example: cardTrickle 3 gives two parts with 61, then one with 90 00.
    --m_trickleLeft;
    std::vector<uint8_t> part(static_cast<size_t>(m_faults.trickleBytes), 0x5A);
    part.push_back(m_trickleLeft == 0 ? 0x90 : 0x61);
    part.push_back(m_trickleLeft == 0 ? 0x00 : static_cast<uint8_t>(m_faults.trickleBytes));
    return part;
}

std::vector<uint8_t> CardFront::RespondWhole(std::vector<uint8_t> reply) {
    // Handler replies carry their status word at the end; a reply too short to hold one becomes
    // 6F00.
    if (reply.size() < 2) return StatusWordOnly(0x6F00);
    uint16_t sw = static_cast<uint16_t>(reply[reply.size() - 2] << 8 | reply.back());
    reply.resize(reply.size() - 2);
    return Respond(reply, sw);
}

std::vector<uint8_t> CardFront::StartWait(std::shared_ptr<UserWait> wait) {
    m_wait = std::move(wait);
    // The wait begins with the card's touch timeout, and the immediate poll lets a wait that is
    // already done reply at once.
    m_wait->Begin(Clock::now(), m_touchTimeout);
    return PollWait(Clock::now());
}

std::vector<uint8_t> CardFront::PollWait(Clock::time_point now) {
    if (!m_wait) return {};
    m_wait->Tick(now);
    if (!m_wait->Done()) return {};
    std::vector<uint8_t> reply = m_wait->Reply();
    m_wait.reset();
    // The wait is cleared before replying, so the waiting loop in Loop stops.
    return RespondWhole(reply);
}

bool CardFront::Act(UserAction action, Clock::time_point now) {
    if (!m_wait || !m_wait->Act(action, now)) return false;
    // Only accepted presses count as touches.
    if (action == UserAction::Press) ++m_state.touches;
    return true;
}

namespace {

// The classes this card answers: ISO (00) and proprietary (80), each with
// the chaining bit 10 allowed, and the card OS's own class EE.
bool KnownClass(uint8_t cla) {
    const uint8_t base = cla & 0xEF;
    // Example: 10 masks to 00 and 90 masks to 80, so both are known; EE is accepted only as
    // exactly EE.
    return base == 0x00 || base == 0x80 || cla == 0xEE;
}

bool Chained(uint8_t cla) {
    // Bit 10 of the class marks a part with more parts to follow.
    return cla != 0xEE && (cla & 0x10) != 0;
}

}  // namespace

std::vector<uint8_t> CardFront::HandleApdu(const uint8_t* bytes, size_t len) {
    ++m_stats.apdus;
    // The time is refreshed for each APDU so handlers see the current time.
    m_state.now = Clock::now();
    Apdu apdu;
    if (!ParseApdu(bytes, len, &apdu)) return StatusWordOnly(SW_WRONG_LENGTH);
    if (!KnownClass(apdu.cla)) return StatusWordOnly(SW_CLA_NOT_SUPPORTED);
    // GET RESPONSE in class EE is not treated as GET RESPONSE here; it goes to the dispatcher.
    if (apdu.ins == 0xC0 && apdu.cla != 0xEE) {  // GET RESPONSE
        ++m_stats.getResponses;
        if (m_trickleLeft > 0) return TricklePart();
        // With nothing pending the answer is 6985, conditions not satisfied.
        if (m_pendingOut.empty()) return StatusWordOnly(0x6985);
        std::vector<uint8_t> rest;
        rest.swap(m_pendingOut);
        // No Le means 256; otherwise Le caps the next part.
        return Respond(rest, m_pendingSw, apdu.le < 0 ? 256 : static_cast<size_t>(apdu.le));
    }
    std::vector<uint8_t> whole(bytes, bytes + len);
    // Counts how many times in a row the same APDU bytes arrive.
    if (whole == m_stats.lastApdu) {
        ++m_stats.lastApduCount;
    } else {
        m_stats.lastApdu = whole;
        m_stats.lastApduCount = 1;
    }
    // Any new command drops what an earlier reply left for GET RESPONSE.
    m_pendingOut.clear();
    m_trickleLeft = 0;
    // A trickle fault is used up by one command, whose reply is replaced by filler parts.
    if (m_faults.cardTrickle > 0) {
        m_trickleLeft = m_faults.cardTrickle;
        m_faults.cardTrickle = 0;
        return TricklePart();
    }
    // The forceSw and cardShort counters are checked in this order; cardShort answers with a lone
    // 90, which is shorter than a status word.
    if (Spend(m_faults.forceSw)) return StatusWordOnly(m_faults.forcedSw);
    if (Spend(m_faults.cardShort)) return {0x90};
    // A chain goes on only with parts of the same command; any other command
    // ends it, its data dropped, and is served on its own.
    const bool continues = m_chainOpen && apdu.ins == m_chainIns && apdu.p1 == m_chainP1 &&
                           apdu.p2 == m_chainP2 && (apdu.cla & 0xEF) == m_chainCla;
    if (m_chainOpen && !continues) {
        m_chainIn.clear();
        m_chainOpen = false;
    }
    // Each chained part is acknowledged with 9000 and its data kept; the first part's header fixes
    // which command the chain belongs to.
    if (Chained(apdu.cla)) {
        if (!m_chainOpen) {
            m_chainOpen = true;
            m_chainCla = apdu.cla & 0xEF;
            m_chainIns = apdu.ins;
            m_chainP1 = apdu.p1;
            m_chainP2 = apdu.p2;
        }
        m_chainIn.insert(m_chainIn.end(), apdu.data.begin(), apdu.data.end());
        return StatusWordOnly(SW_OK);
    }
    // The unchained last part closes the chain, and all parts' data become this APDU's data.
    // Example: parts of 200 and 50 bytes followed by 10 bytes give 260.
    if (m_chainOpen) {
        m_chainIn.insert(m_chainIn.end(), apdu.data.begin(), apdu.data.end());
        apdu.data.swap(m_chainIn);
        m_chainIn.clear();
        m_chainOpen = false;
    }
    // SELECT by name. The FIDO applet is refused while FIDO is switched off, and that case falls
    // through to the dispatcher.
    if (apdu.ins == 0xA4 && apdu.p1 == 0x04) {
        if (apdu.data.size() == sizeof(kFidoAid) &&
            std::memcmp(apdu.data.data(), kFidoAid, sizeof(kFidoAid)) == 0 &&
            !FidoSwitchedOff(m_state)) {
            m_selected = CardApplet::Fido;
            m_state.applets.selected = Applet::None;
            return Respond({'F', 'I', 'D', 'O', '_', '2', '_', '0'}, SW_OK);
        }
        if (apdu.data.size() == sizeof(kOtpAid) &&
            std::memcmp(apdu.data.data(), kOtpAid, sizeof(kOtpAid)) == 0) {
            m_selected = CardApplet::Otp;
            m_state.applets.selected = Applet::None;
            return StatusWordOnly(SW_OK);
        }
        m_selected = CardApplet::None;  // another applet, if the key has it, answers below
    }
    if ((apdu.cla & 0xEF) == 0x80 && apdu.ins == 0x10) {  // NFCCTAP_MSG
        // FIDO commands need the FIDO applet selected.
        if (m_selected != CardApplet::Fido) return StatusWordOnly(0x6985);
        Outcome o = m_authenticator.Handle(m_state, apdu.data.data(), apdu.data.size());
        // The reply of a wait gets 9000 appended, because Authenticator replies carry no status
        // word.
        if (o.wait) return StartWait(AppendStatusWord(o.wait, SW_OK));
        // Over the card the touch is the tap that brought the key.
        std::vector<uint8_t> reply = o.waitTouch ? o.onTouch() : o.reply;
        return Respond(reply, SW_OK);
    }
    // The OTP applet's commands reach it only while it is selected; the
    // configuration, serial and random commands work in any applet.
    if (IsOtpAppletApdu(apdu) && m_selected != CardApplet::Otp)
        return StatusWordOnly(SW_INS_NOT_SUPPORTED);
    Outcome o = m_apdus.Handle(m_state, apdu);
    // Dispatcher replies already end in their status word, which RespondWhole separates before
    // splitting.
    if (o.wait) return StartWait(o.wait);
    return RespondWhole(o.waitTouch ? o.onTouch() : o.reply);
}

}  // namespace keysim
