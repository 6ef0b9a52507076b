#include "device/CcidChannel.h"

#include <reader.h>
#include <winscard.h>

#include <cstring>

#include "device/ApduChain.h"
#include "device/CardGone.h"
#include "device/DevConvert.h"
#include "device/DevPath.h"
#include "device/DevRecord.h"
#include "device/KeyGone.h"
#include "device/PcscHandles.h"
#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"
#include "runtime/KaSystem.h"

static_assert(sizeof(SCARDCONTEXT) == sizeof(long) && sizeof(SCARDHANDLE) == sizeof(long),
              "the device record keeps PC/SC handles as long");

namespace {

constexpr uint32_t kReceiveBuffer = 4096;
constexpr DWORD kStatusWordLength = 2;

// Status words after which the command is not sent a second time: done,
// record not found, user time-out; and those where a second sending would
// repeat what the user must not see twice: a cancelled operation and a
// failed user verification (a card counts a wrong PIN each time).
bool IsFinal(uint16_t sw) {
    return sw == 0x9000 || sw == 0x6A83 || sw == 0x6FF9 || sw == 0x6FF8 || sw == 0x6983 ||
           (sw & 0xFFF0) == 0x63C0;
}

struct AtrEntry {
    uint8_t pattern[33];
    uint8_t mask[33];
};

// The card product name of the maker's own cards in entries 1 and 2.
#define TW_CARD_NAME 'B', 'R', 'V', 'F', 'I', 'D', 'O'

const AtrEntry kSupportedCards[4] = {
    {{0x3B, 0x8B, 0x80, 0x01, TW_CARD_NAME},
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {{0x3B, 0x1B, 0x96, TW_CARD_NAME},
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {{0x3B, 0x88, 0x80, 0x01, 0x89, 0x00, 0xA0, 0x00, 0x20},
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF}},
    {{0x3B, 0x8F, 0x80, 0x01, 0x54, 0x4B, 0x00, 0x50, 0x49, 0x56, 0x04, 0x00, 0x38, 0x38, 0x38,
      0x38, 0x38, 0x38, 0x38},
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF}},
};

// The card's ATR into a real buffer. Reader drivers that do not serve the
// ATR attribute (vpcd among them) are asked through the card status, which
// reports a reset or removed card the same way.
LONG ReadAtr(SCARDHANDLE card, uint8_t* atr, DWORD* len) {
    const DWORD capacity = *len;
    LONG rv = SCardGetAttrib(card, SCARD_ATTR_ATR_STRING, atr, len);
    if (rv != static_cast<LONG>(SCARD_E_UNSUPPORTED_FEATURE)) return rv;
    *len = capacity;
    DWORD state = 0, protocol = 0, nameLen = 0;
    return SCardStatus(card, nullptr, &nameLen, &state, &protocol, atr, len);
}

// One command and its GET RESPONSE chain, gathered in chain.
uint32_t SendAndGather(const DevRecord& rec, const SCARD_IO_REQUEST* pci, const uint8_t* cmd,
                       uint32_t len, ApduChain* chain) {
    chain->Clear();
    SecureBytes buffer(kReceiveBuffer);
    uint8_t getResponse[5];
    const uint8_t* send = cmd;
    uint32_t sendLen = len;
    for (;;) {
        DWORD got = static_cast<DWORD>(buffer.size());
        LONG rv = SCardTransmit(rec.card, pci, send, sendLen, nullptr, buffer.data(), &got);
        // A card that has left fails as such, whatever pcscd said first:
        // the callers' retries stop at a card that is gone.
        if (rv != SCARD_S_SUCCESS)
            return CardGoneAfter(rec, rv) ? DEV_CARD_REMOVED : static_cast<uint32_t>(rv);
        if (got < kStatusWordLength && CardGoneAfter(rec, rv)) return DEV_CARD_REMOVED;
        bool more = false;
        uint8_t le = 0;
        // The chain is bounded by the accumulator and by its rounds: a card
        // that keeps saying "more" holds the device lock for a bounded time.
        uint32_t err = chain->Take(buffer.data(), static_cast<uint32_t>(got), &more, &le);
        if (err != 0 || !more) return err;
        BuildGetResponse(le, getResponse);
        send = getResponse;
        sendLen = sizeof(getResponse);
    }
}

}  // namespace

uint32_t CcidChannel::Connect(const char* readerName, DevRecord* rec, uint32_t type) {
    if (readerName == nullptr || rec == nullptr) return DEV_ERR_BAD_PARAM;
    if (std::strlen(readerName) >= sizeof(rec->path)) return DEV_ERR_BAD_PARAM;
    PcscHandles pcsc;
    const LONG rv = pcsc.Connect(readerName);
    if (rv != SCARD_S_SUCCESS) return static_cast<uint32_t>(rv);
    rec->kind = type == DEV_TYPE_READER ? DEV_KIND_CCID_READER : DEV_KIND_CCID;
    if (rec->kind == DEV_KIND_CCID) {
        uint32_t id = 0;
        ParseReaderPid(readerName, &id);
        rec->vid = static_cast<uint16_t>(id >> 16);
        rec->pid = static_cast<uint16_t>(id);
    }
    rec->context = pcsc.context();
    rec->card = pcsc.card();
    rec->protocol = static_cast<uint32_t>(pcsc.protocol());
    pcsc.Release();  // the record keeps them open until Disconnect
    KaStrCopy(rec->path, sizeof(rec->path), readerName);
    return 0;
}

uint32_t CcidChannel::Disconnect(DevRecord* rec) {
    if (rec == nullptr) return DEV_ERR_BAD_PARAM;
    KA_LOG(LOG_LEVEL_ERROR, "CcidDisConnect called");
    PcscClose(rec->card, rec->context);
    rec->card = 0;
    rec->context = 0;
    return 0;
}

uint32_t CcidChannel::Transmit(DevRecord* rec, const uint8_t* cmd, uint32_t len, uint8_t* resp,
                               uint32_t* respLen) {
    if (rec == nullptr || cmd == nullptr || resp == nullptr || respLen == nullptr)
        return DEV_ERR_BAD_PARAM;
    const uint32_t capacity = *respLen;
    *respLen = 0;
    const SCARD_IO_REQUEST* pci = rec->protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    ApduChain chain(CCID_ACCUMULATOR_SIZE);
    uint32_t err = SendAndGather(*rec, pci, cmd, len, &chain);
    if (err != 0) return err;
    if (!IsFinal(chain.StatusWord())) {
        KaSleep(100);
        KA_LOG(LOG_LEVEL_ERROR, "CCID Send error ,retry %d ", 1);
        err = SendAndGather(*rec, pci, cmd, len, &chain);
        if (err != 0) return err;
    }
    const SecureBytes& reply = chain.Reply();
    if (reply.size() > capacity) return DEV_ERR_BUFFER_TOO_SMALL;
    std::memcpy(resp, reply.data(), reply.size());
    *respLen = reply.size32();
    return 0;
}

uint32_t CcidChannel::SetOption(const DevRecord&, const uint8_t*, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}
uint32_t CcidChannel::GetStatus(const DevRecord&, uint8_t*, uint32_t*) {
    return DEV_ERR_NOT_SUPPORTED;
}
uint32_t CcidChannel::SetCancel(const DevRecord&, const uint8_t*, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}
uint32_t CcidChannel::FidoCancleSend(const DevRecord&, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t CcidChannel::CheckState(const DevRecord& rec, uint32_t* present) {
    if (present == nullptr) return DEV_ERR_BAD_PARAM;
    // A real buffer: pcsc-lite answers a size query with "insufficient
    // buffer", which would make a present card look absent.
    uint8_t atr[MAX_ATR_SIZE + 1];
    DWORD len = sizeof(atr);
    LONG rv = ReadAtr(rec.card, atr, &len);
    *present = rv == SCARD_S_SUCCESS || rv == static_cast<LONG>(SCARD_W_RESET_CARD) ? 1 : 0;
    return 0;
}

bool IsSupportedAtr(const uint8_t* atr, size_t len) {
    if (atr == nullptr) return false;
    for (size_t i = 0; i + 1 < len; ++i)
        if (atr[i] == 0x86 && atr[i + 1] == 0x8E) return true;
    const size_t n = len < 16 ? len : 16;
    for (const AtrEntry& entry : kSupportedCards) {
        bool match = true;
        for (size_t i = 0; i < n && match; ++i)
            match = (atr[i] & entry.mask[i]) == entry.pattern[i];
        if (match) return true;
    }
    return false;
}

uint32_t IsSupportedReaderCard(const char* readerName, uint32_t* supportedOut) {
    if (readerName == nullptr || supportedOut == nullptr) return DEV_ERR_BAD_PARAM;
    *supportedOut = 0;
    PcscHandles pcsc;
    const LONG rv = pcsc.Establish(SCARD_SCOPE_SYSTEM);
    if (rv != SCARD_S_SUCCESS) return static_cast<uint32_t>(rv);
    // A card that cannot be reached is one this program does not serve.
    if (pcsc.ConnectCard(readerName) != SCARD_S_SUCCESS) return 0;
    uint8_t atr[64] = {};
    DWORD len = sizeof(atr);
    if (ReadAtr(pcsc.card(), atr, &len) != SCARD_S_SUCCESS) return 0;
    if (IsSupportedAtr(atr, len)) {
        *supportedOut = 1;
    } else {
        KA_LOG_HEX(LOG_LEVEL_ERROR, atr, len < 16 ? len : 16);
    }
    return 0;
}
