// OTP accounts of a key that takes the maker's APDUs: each APDU through the
// driver, the OTP applet selected first on a card.
#include "device/DevRecord.h"
#include "device/managers/GmDevManager.h"

CallbackPort GmDevManager::OtpApduPort(DevRecord* h) {
    CallbackPort::Shape shape;
    // A card on T=0 cannot take a three-byte Lc.
    shape.extendedLc = m_u4Type != DEV_TYPE_GM_CCID || m_driver->GetProtocol(h) != DEV_PROTOCOL_T0;
    CallbackPort::SelectFn select;
    if (m_u4Type == DEV_TYPE_GM_CCID) select = [this, h] { return SelectOtpApplet(h); };
    return CallbackPort([this, h](const std::vector<uint8_t>& apdu, SecureBytes* reply,
                                  bool secret) { return ExchangeApdu(h, apdu, reply, secret); },
                        select, shape);
}
