// The maker's device-information APDUs: the vendor information (item 00
// of the configuration APDU, whose items VendorConfig.cpp serves) and the
// serial number. Every front (CTAPHID vendor frames, feature reports, the
// card) reaches them through the APDU dispatcher.
#pragma once
#include <vector>

#include "Apdu.h"

namespace keysim {

constexpr uint8_t INS_CONFIG = 0xC5;
constexpr uint8_t P1_CONFIG = 0x02;
constexpr uint8_t INS_GET_SERIAL = 0x33;
constexpr uint8_t CONFIG_ITEM_INFO = 0x00;
constexpr uint8_t CONFIG_ITEM_COMPLEX_PIN = 0x0A;
constexpr uint8_t SERIAL_TAG = 0xD1;

void RegisterDevInfoApdus(ApduDispatcher& dispatcher);

// The vendor-information read (configuration item 00).
Outcome ReadVendorInfo(KeyState& state, const Apdu& apdu);
// The ten vendor-information bytes of a key in its state.
std::vector<uint8_t> VendorInfoBytes(const KeyState& state);

}  // namespace keysim
