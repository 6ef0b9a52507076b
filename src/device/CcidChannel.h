// The PC/SC transport: ISO 7816 APDUs to the card in a reader, through
// pcsc-lite, with GET RESPONSE chaining and one resend of a failed command.
#pragma once
#include <cstddef>
#include <cstdint>

#include "device/IChannel.h"

class CcidChannel : public IChannel {
  public:
    // type 4 opens the reader for the reader manager (kind 0x204), any other
    // type for the maker's APDUs (kind 0x200).
    uint32_t Connect(const char* readerName, DevRecord* rec, uint32_t type) override;
    uint32_t Disconnect(DevRecord* rec) override;
    uint32_t Transmit(DevRecord* rec, const uint8_t* cmd, uint32_t len, uint8_t* resp,
                      uint32_t* respLen) override;
    // The option, status and cancel slots have no meaning for a card.
    uint32_t SetOption(const DevRecord& rec, const uint8_t* data, uint32_t len) override;
    uint32_t GetStatus(const DevRecord& rec, uint8_t* out, uint32_t* outLen) override;
    uint32_t SetCancel(const DevRecord& rec, const uint8_t* data, uint32_t len) override;
    uint32_t FidoCancleSend(const DevRecord& rec, uint32_t arg) override;
    uint32_t CheckState(const DevRecord& rec, uint32_t* present) override;
};

// The largest reply a chain of GET RESPONSE may gather.
constexpr uint32_t CCID_ACCUMULATOR_SIZE = 16384;

// True when the ATR is one of the cards this program serves: it holds the
// bytes 86 8E anywhere, or its first min(len, 16) bytes match an entry of
// the supported-card table under the entry's mask.
bool IsSupportedAtr(const uint8_t* atr, size_t len);

// Opens the reader once and tells whether its card is supported. Result 0
// (also when the card cannot be reached: then not supported), 0x1001 for a
// null argument, or the PC/SC error of establishing a context.
uint32_t IsSupportedReaderCard(const char* readerName, uint32_t* supportedOut);
