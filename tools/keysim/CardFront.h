// The key as a smart card in pcsc-lite's virtual reader vpcd: the card
// connects to vpcd's TCP port and answers its messages (2-byte big-endian
// length, then the payload; a 1-byte payload is a control code: 00 power
// off, 01 power on, 02 reset, 04 give the ATR). APDUs: SELECT of the FIDO
// and OTP applets, CTAP2 in NFCCTAP_MSG, command chaining (CLA bit 0x10),
// replies longer than a short APDU carries in 61xx chains fetched with GET
// RESPONSE, and the maker's APDUs.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "Apdu.h"
#include "Authenticator.h"
#include "CtapHidEngine.h"
#include "KeyState.h"

namespace keysim {

struct CardStats {
    uint64_t apdus = 0;  // command APDUs received (GET RESPONSE included)
    uint64_t getResponses = 0;
    uint64_t powerOns = 0;
    uint64_t resets = 0;
    bool connected = false;
    std::vector<uint8_t> lastApdu;  // the last APDU other than GET RESPONSE
    uint64_t lastApduCount = 0;     // how often that APDU came in a row
};

// An ATR from its interface bytes and historical bytes, with the check byte
// that an ATR offering T=1 carries.
std::vector<uint8_t> MakeAtr(std::vector<uint8_t> head, const std::vector<uint8_t>& historical,
                             bool withCheck);
// The maker's card: T=0 and T=1, historical bytes with the product name.
std::vector<uint8_t> DefaultCardAtr();

class CardFront {
  public:
    CardFront(std::mutex& lock, KeyState& state, Authenticator& authenticator,
              ApduDispatcher& apdus, Faults& faults, std::vector<uint8_t> atr, uint16_t port);
    ~CardFront();
    void Start();
    // Takes the card out of the reader.
    void Stop();
    CardStats Snapshot();  // call under the key's lock
    // The user acts at the key while a command waits; under the key's lock.
    bool Act(UserAction action, Clock::time_point now);
    void SetTouchTimeout(std::chrono::milliseconds t) { m_touchTimeout = t; }
    // One vpcd message in, its answer out (empty: none); under the key's lock.
    std::vector<uint8_t> Handle(const uint8_t* msg, size_t len);

  private:
    void Loop();
    std::vector<uint8_t> HandleApdu(const uint8_t* apdu, size_t len);
    std::vector<uint8_t> RespondWhole(std::vector<uint8_t> reply);
    // Starts a command that waits for the user: its reply comes from
    // PollWait once the wait is done.
    std::vector<uint8_t> StartWait(std::shared_ptr<UserWait> wait);
    std::vector<uint8_t> PollWait(Clock::time_point now);
    // The reply with its status word, or its first part (at most limit
    // bytes) and 61xx when more waits for GET RESPONSE.
    std::vector<uint8_t> Respond(std::vector<uint8_t> data, uint16_t sw, size_t limit = 256);
    // The next part of a reply that trickles in (the cardTrickle fault).
    std::vector<uint8_t> TricklePart();
    void EndSession();
    // The pullAfter fault: true when the card leaves as this command arrives.
    bool LeavesNow();

    std::mutex& m_lock;
    KeyState& m_state;
    Authenticator& m_authenticator;
    ApduDispatcher& m_apdus;
    Faults& m_faults;
    std::vector<uint8_t> m_atr;
    uint16_t m_port;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    int m_fd = -1;
    CardStats m_stats;
    enum class CardApplet { None, Fido, Otp } m_selected = CardApplet::None;
    std::vector<uint8_t> m_pendingOut;  // reply bytes left for GET RESPONSE
    uint16_t m_pendingSw = 0;
    int m_trickleLeft = 0;             // parts left of a trickling reply
    std::vector<uint8_t> m_chainIn;    // data of a chained command so far
    std::shared_ptr<UserWait> m_wait;  // the command waiting for the user
    std::chrono::milliseconds m_touchTimeout{30000};
    bool m_chainOpen = false;
    uint8_t m_chainCla = 0, m_chainIns = 0, m_chainP1 = 0, m_chainP2 = 0;
};

}  // namespace keysim
