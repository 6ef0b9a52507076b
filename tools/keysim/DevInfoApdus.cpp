/*
 * Serves the serial-number APDU and the ten vendor-information bytes from the key's model and
 * state. Only GetSerial is registered with the dispatcher; ReadVendorInfo adds the OK status word
 * to VendorInfoBytes.
 */
#include "DevInfoApdus.h"

namespace keysim {
namespace {

Outcome WithSw(std::vector<uint8_t> data, uint16_t sw) {
    return WithStatusWord(Outcome::Now(std::move(data)), sw);
}

Outcome GetSerial(KeyState& state, const Apdu& apdu) {
    const KeyModel& m = state.model;
    // The request must have P2 set to 0 and exactly 18 data bytes, or it fails with a wrong-length
    // status.
    if (apdu.p2 != 0 || apdu.data.size() != 18)
        return Outcome::Now(StatusWordOnly(SW_WRONG_LENGTH));
    // Some firmware answers the serial only on the older vendor command.
    if (m.info.serialOnAltCommand && state.vendorCommand != VENDOR_COMMAND_ALT)
        return Outcome::Now(StatusWordOnly(SW_INS_NOT_SUPPORTED));
    // With serialLengthLie the length byte claims 5 more bytes than actually follow; the reply is
    // the tag, the length, the serial and SW_OK.
    const size_t claimed = m.serial.size() + (m.info.serialLengthLie ? 5 : 0);
    std::vector<uint8_t> reply = {SERIAL_TAG, static_cast<uint8_t>(claimed)};
    reply.insert(reply.end(), m.serial.begin(), m.serial.end());
    return WithSw(reply, SW_OK);
}

}  // namespace

Outcome ReadVendorInfo(KeyState& state, const Apdu&) {
    std::vector<uint8_t> info = VendorInfoBytes(state);
    // With oddVendorInfo an eleventh byte of 0 is appended.
    if (state.model.info.oddVendorInfo) info.push_back(0);
    return WithSw(info, SW_OK);
}

std::vector<uint8_t> VendorInfoBytes(const KeyState& state) {
    const KeyModel& m = state.model;
    const DevInfoModel& d = m.info;
    std::vector<uint8_t> info(10, 0);
    const InterfaceState& ifs = state.interfaces;
    info[0] = ifs.disabled & 0x07;
    const FidoState& f = state.fido;
    // The PIN counts as blocked when it is set and no retries are left, and bit 0 of byte 1 is
    // always set.
    const bool blocked = f.pinSet && f.pinRetries == 0;
    info[1] = static_cast<uint8_t>(0x01 | (f.pinSet ? 0x02 : 0) | (d.otpKeyboard ? 0x04 : 0) |
                                   (m.fingerprint ? 0x08 : 0) | (d.proVariant ? 0x10 : 0) |
                                   (blocked ? 0x40 : 0) | (state.hotp.Configured() ? 0x80 : 0));
    // Bytes 2 to 5 hold appearance big-endian, and bytes 6 to 8 hold the low 24 bits of firmware.
    for (int i = 0; i < 4; ++i) info[2 + i] = static_cast<uint8_t>(m.appearance >> (24 - 8 * i));
    info[6] = static_cast<uint8_t>(m.firmware >> 16);
    info[7] = static_cast<uint8_t>(m.firmware >> 8);
    info[8] = static_cast<uint8_t>(m.firmware);
    // Bit 0 carries auto-enter.
    info[9] = static_cast<uint8_t>((ifs.autoEnter ? 0x01 : 0) | (d.ctap21Bio ? 0x02 : 0) |
                                   (state.fingerprints.templates.empty() ? 0 : 0x04) |
                                   (ifs.keypad ? 0x08 : 0) | (d.ccidSwitch ? 0x10 : 0));
    return info;
}

void RegisterDevInfoApdus(ApduDispatcher& dispatcher) {
    dispatcher.Register(INS_GET_SERIAL, 0x00, GetSerial);
}

}  // namespace keysim
