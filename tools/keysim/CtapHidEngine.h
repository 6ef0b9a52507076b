// CTAPHID as a key speaks it: channel allocation, message assembly from
// 64-byte packets, one transaction at a time (other channels get "busy"),
// keep-alives while a command works or waits for a touch, CANCEL, and the
// replies split into packets again. No sockets here: packets come in
// through OnPacket and go out through the send function, time through
// OnTimer, so the same engine serves any front.
//
// The engine also records what a checker needs: a packet of another
// channel arriving while a transaction is open counts as interleaved.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "Apdu.h"
#include "Authenticator.h"
#include "KeyState.h"

namespace keysim {

// CTAPHID command and error values.
constexpr uint8_t HID_PING = 0x81;
constexpr uint8_t HID_MSG = 0x83;
constexpr uint8_t HID_INIT = 0x86;
constexpr uint8_t HID_WINK = 0x88;
constexpr uint8_t HID_CBOR = 0x90;
constexpr uint8_t HID_CANCEL = 0x91;
constexpr uint8_t HID_KEEPALIVE = 0xBB;
constexpr uint8_t HID_ERROR = 0xBF;
constexpr uint8_t HID_VENDOR_APDU = 0xC1;
constexpr uint8_t HID_ERR_INVALID_CMD = 0x01;
constexpr uint8_t HID_ERR_INVALID_LEN = 0x03;
constexpr uint8_t HID_ERR_INVALID_SEQ = 0x04;
constexpr uint8_t HID_ERR_MSG_TIMEOUT = 0x05;
constexpr uint8_t HID_ERR_CHANNEL_BUSY = 0x06;
constexpr uint8_t HID_ERR_INVALID_CHANNEL = 0x0B;
constexpr uint8_t KEEPALIVE_PROCESSING = 1;
constexpr uint8_t KEEPALIVE_UPNEEDED = 2;
constexpr uint32_t BROADCAST_CID = 0xFFFFFFFF;
constexpr uint32_t MAX_MESSAGE = 57 + 128 * 59;

// Faults the tests switch on; each counter is spent one message at a time
// (-1: for ever).
struct Faults {
    int busy = 0;   // answer the next requests with ERROR busy
    int delay = 0;  // delay the next replies by delayMs, with keep-alives
    uint32_t delayMs = 0;
    int foreignCid = 0;               // send a reply on a foreign channel before the real one
    int foreignNonce = 0;             // send an INIT reply with a foreign nonce first
    int shortReport = 0;              // send the next reply as one short report
    int silent = 0;                   // do not answer the next requests at all
    int featureErrors = 0;            // fail the next feature-report reads with 121
    int resend = 0;                   // ask for the next feature-report commands again (C4)
    int badMark = 0;                  // send feature reports that do not start with 0x21
    int badSeq = 0;                   // start the next feature-report replies at sequence 1
    std::optional<uint32_t> nextCid;  // the next channel id INIT hands out (never 0 or FFFFFFFF)
    int cardChunk = 0;                // card replies longer than this chain with 61xx (0: 256)
    int forceSw = 0;                  // answer the next card commands with this status word
    int cardShort = 0;                // answer the next card commands with one byte
    // The next card reply comes in cardTrickle parts of trickleBytes data
    // bytes each, every part but the last saying 61 xx (a bare 61 00 when
    // the parts carry no data): a card whose reply never seems to end.
    int cardTrickle = 0;
    int trickleBytes = 0;
    uint16_t forcedSw = 0;
    // The card leaves its reader as a card command arrives, after answering
    // pullAfter others: that command is never answered, and the card stays
    // out until the key is plugged again (none: it stays in).
    std::optional<int> pullAfter;
};

struct EngineStats {
    uint64_t requests = 0;  // whole messages received (INIT included)
    uint64_t inits = 0;
    uint64_t cancels = 0;  // CANCEL packets received
    uint64_t busyReplies = 0;
    uint64_t interleaved = 0;
    uint64_t keepalives = 0;
    uint64_t replies = 0;
    bool waitingTouch = false;
    bool processing = false;
    bool assembling = false;  // a message is half received
    uint8_t lastCommand = 0;
    std::vector<uint8_t> lastRequest;  // data of the last whole message
    std::vector<uint32_t> channels;    // channel ids handed out
};

class CtapHidEngine {
  public:
    using SendFn = std::function<void(const uint8_t* packet, size_t len)>;

    CtapHidEngine(KeyState& state, Authenticator& authenticator, ApduDispatcher& apdus,
                  SendFn send);

    void OnPacket(const uint8_t* packet, size_t len, Clock::time_point now);
    void OnTimer(Clock::time_point now);
    // When OnTimer wants to run next; nothing when no transaction waits.
    std::optional<Clock::time_point> NextDeadline() const;
    // The user touches the key; true when a command was waiting for it.
    bool Press(Clock::time_point now);
    // The user acts at the key (button or sensor); true when a command was
    // waiting for it.
    bool Act(UserAction action, Clock::time_point now);
    // Power went away: channels, messages and transactions are forgotten.
    void PowerCycle();

    Faults& faults() { return m_faults; }
    EngineStats Snapshot() const;
    void SetTouchTimeout(std::chrono::milliseconds t) { m_touchTimeout = t; }
    // How long a half-received message may wait for its next packet.
    void SetTransactionTimeout(std::chrono::milliseconds t) { m_txTimeout = t; }

  private:
    struct Assembly {
        bool active = false;
        uint32_t cid = 0;
        uint8_t cmd = 0;
        uint32_t bcnt = 0;
        uint8_t nextSeq = 0;
        std::vector<uint8_t> data;
        Clock::time_point deadline;  // the next packet must come before this
    };
    struct Transaction {
        bool active = false;
        uint32_t cid = 0;
        uint8_t cmd = 0;
        bool waitingTouch = false;
        Clock::time_point readyAt;  // end of a delay
        Clock::time_point touchDeadline;
        Clock::time_point nextKeepalive;
        Outcome outcome;
    };

    void ExpireAssembly(Clock::time_point now);
    void Dispatch(uint32_t cid, uint8_t cmd, std::vector<uint8_t> data, Clock::time_point now);
    void HandleInit(uint32_t cid, const std::vector<uint8_t>& nonce);
    void StartTransaction(uint32_t cid, uint8_t cmd, Outcome outcome, Clock::time_point now);
    void Finish(const std::vector<uint8_t>& reply);
    void SendError(uint32_t cid, uint8_t code);
    void SendKeepalive(Clock::time_point now);
    void FinishWhenDone();
    void SendMessage(uint32_t cid, uint8_t cmd, const std::vector<uint8_t>& data);
    uint32_t AllocateCid();
    bool Spend(int& counter);

    KeyState& m_state;
    Authenticator& m_authenticator;
    ApduDispatcher& m_apdus;
    SendFn m_send;
    Faults m_faults;
    EngineStats m_stats;
    Assembly m_asm;
    Transaction m_tx;
    std::set<uint32_t> m_cids;
    std::chrono::milliseconds m_touchTimeout{30000};
    std::chrono::milliseconds m_txTimeout{1000};
    uint32_t m_cidCounter;
};

}  // namespace keysim
