#include "device/managers/ApduCtapLink.h"

#include <cstring>

#include "device/ApduLength.h"
#include "device/DevConvert.h"
#include "device/managers/DevManagerCommon.h"
#include "runtime/KaLog.h"

ApduCtapLink::ApduCtapLink(DevManagerCommon& manager, DevRecord* h, const uint8_t head[4],
                           bool extendedLc)
    : m_manager(manager), m_h(h), m_extendedLc(extendedLc) {
    std::memcpy(m_head, head, sizeof(m_head));
}

uint32_t ApduCtapLink::Ctap(const uint8_t* request, uint32_t len, bool secret, SecureBytes* reply) {
    if (len == 0 || len > 0xFFFF) return DEV_ERR_BAD_PARAM;
    if (uint32_t r = CheckApduDataFits("CTAP request", len, m_extendedLc)) return r;
    SecureBytes apdu;
    apdu.Append(m_head, sizeof(m_head));
    if (len <= 0xFF) {
        apdu.Push(static_cast<uint8_t>(len));
    } else {
        // Extended Lc: 00 and two length bytes.
        const uint8_t lc[3] = {0x00, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
        apdu.Append(lc, sizeof(lc));
    }
    // A secret exchange's log shows the APDU header with the CTAP command
    // byte, and the reply's status byte.
    const ExchangeLog log = secret ? ExchangeLog{apdu.size32() + 1, 1} : kLogWhole;
    apdu.Append(request, len);
    // The exchange logs its own failure; the reply's checks log theirs here.
    uint32_t r = m_manager.TransmitApdu(m_h, apdu.data(), apdu.size32(), reply, log);
    if (r == 0) {
        // The CTAP status and CBOR come before a status word of 90 00.
        r = StatusWordToResult(reply->data(), reply->size32());
        if (r == 0 && reply->size() < 3) r = DEV_ERR_BAD_REPLY;
        if (r != 0) KA_LOG_RESULT(r);
    }
    if (r != 0) {
        reply->Clear();
        return r;
    }
    reply->Resize(reply->size() - 2);
    return 0;
}

uint32_t ApduCtapLink::Apdu(const uint8_t* apdu, uint32_t len, bool secret, SecureBytes* reply) {
    return m_manager.TransmitApdu(m_h, apdu, len, reply, secret ? kLogSecretApdu : kLogWhole);
}
