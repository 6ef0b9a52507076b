// The HID transport: CTAPHID messages over 64-byte reports (HidCtapHid.cpp),
// and the vendor feature-report protocol for keys that do not speak
// CTAPHID (HidFeature.cpp). Opening, closing, the option, status and cancel
// words and the CTAP 2.1 probe are here.
#pragma once
#include <atomic>
#include <cstdint>

#include "device/CancelWord.h"
#include "device/ExchangeLog.h"
#include "device/IChannel.h"

class CtapHidReply;
enum class CtapHidVerdict;
class FeatureReply;
struct DevRecord;
namespace hid {
class IHidDevice;
}

// CTAPHID commands this transport uses.
constexpr uint8_t CTAPHID_PING = 0x81;
constexpr uint8_t CTAPHID_INIT = 0x86;
constexpr uint8_t CTAPHID_CBOR = 0x90;
constexpr uint8_t CTAPHID_CANCEL = 0x91;
constexpr uint8_t CTAPHID_KEEPALIVE = 0xBB;
constexpr uint8_t CTAPHID_ERROR = 0xBF;
constexpr uint8_t CTAPHID_VENDOR_APDU = 0xC1;
constexpr uint8_t CTAPHID_ERR_CHANNEL_BUSY = 0x06;

// Largest message a CTAPHID transaction can carry: 57 bytes in the
// initialisation packet and 59 in each of 128 continuation packets.
constexpr uint32_t CTAPHID_MAX_MESSAGE = 57 + 128 * 59;

// Broadcast INIT with a fixed nonce, for callers that frame their own
// messages; a good reply begins FF FF FF FF 86 00 11.
extern const uint8_t CTAPHID_INIT_FRAME[15];

// How long a feature-report exchange may go on receiving reports that are
// not frames of the protocol before it gives up with the time-out code.
constexpr uint32_t FEATURE_EXCHANGE_TIMEOUT_MS = 30000;

class HidChannel : public IChannel {
  public:
    uint32_t Connect(const char* path, DevRecord* rec, uint32_t type) override;
    uint32_t Disconnect(DevRecord* rec) override;
    uint32_t Transmit(DevRecord* rec, const uint8_t* cmd, uint32_t len, uint8_t* resp,
                      uint32_t* respLen) override;
    uint32_t SetOption(const DevRecord& rec, const uint8_t* data, uint32_t len) override;
    uint32_t GetStatus(const DevRecord& rec, uint8_t* out, uint32_t* outLen) override;
    // An operation that waits for the user (reset, enrolment, verification,
    // a code behind the button) starts from status 0 and without a cancel,
    // never from what an earlier one left; the cancel word is its own until
    // it ends.
    void BeginUserWait();
    void EndUserWait();
    // Kept only while an operation that waits for the user runs.
    uint32_t SetCancel(const DevRecord& rec, const uint8_t* data, uint32_t len) override;
    uint32_t FidoCancleSend(const DevRecord& rec, uint32_t arg) override;
    uint32_t CheckState(const DevRecord& rec, uint32_t* present) override;

    uint32_t TransmitCtapHid(DevRecord* rec, const uint8_t* cmd, uint32_t len, uint8_t* resp,
                             uint32_t* respLen);
    // log: how much of the reports the log may show. The exchange's own
    // record says it for Transmit; the cancel beside a running exchange
    // shows its own APDU and no reply byte, since it may read the running
    // exchange's reply.
    uint32_t TransmitFeature(const DevRecord& rec, const uint8_t* cmd, uint32_t len, uint8_t* resp,
                             uint32_t* respLen, const ExchangeLog& log = kLogWhole);
    // 0 not known, 1 the key's getInfo lists FIDO_2_1, 2 it does not.
    uint32_t DetectFido21(DevRecord* rec);

    // Tests shorten the feature exchange's time-out.
    void SetFeatureTimeout(uint32_t ms) { m_u4FeatureTimeoutMs.store(ms); }

  private:
    // One CTAPHID message out and its reply in, on the message's channel.
    struct CtapHidMessage {
        uint32_t cid;
        uint8_t command;
        const uint8_t* data;
        uint32_t bcnt;
        const uint8_t* nonce;  // the INIT nonce the reply must echo, or null
    };
    uint32_t BuildMessage(const DevRecord& rec, bool raw, const uint8_t* cmd, uint32_t len,
                          uint8_t nonce[8], CtapHidMessage* msg);
    // Reads until the reply is complete, is an error, or says busy (*last),
    // within one deadline: 2 s of silence on our channel (each packet of the
    // reply and each keep-alive gives the key 2 s again; other channels'
    // reports, passed over at once, never do).
    uint32_t ReceiveReply(hid::IHidDevice& dev, const CtapHidMessage& msg, CtapHidReply* reply,
                          CtapHidVerdict* last);
    uint32_t SendCancelIfAsked(hid::IHidDevice& dev, uint32_t cid);
    // What one feature exchange counts over all its rounds.
    struct FeaturePoll {
        uint32_t errors = 0;   // failed reads with a time-out or general failure
        uint32_t startMs = 0;  // tick count at the start of the exchange
        bool resend = false;   // the key asked for the command again
    };
    uint32_t PollFeatureReply(const DevRecord& rec, const ExchangeLog& log, FeatureReply* reply,
                              FeaturePoll* poll);

    std::atomic<uint8_t> m_u1Option{0};  // bit 0: the caller frames whole CTAPHID messages
    std::atomic<uint8_t> m_u1Status{0};  // last keep-alive or wait status
    CancelWord m_cancel;                 // the running operation's cancel word
    std::atomic<uint32_t> m_u4FeatureTimeoutMs{FEATURE_EXCHANGE_TIMEOUT_MS};
};
