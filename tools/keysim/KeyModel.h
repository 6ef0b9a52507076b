// What kind of key is plugged in: chosen at plug time.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DevInfoModel.h"

namespace keysim {

constexpr const char* DEFAULT_PLUG_PIN = "1234";

struct KeyModel {
    std::string name = "fido21";
    uint16_t vid = 0x3A5B;
    uint16_t pid = 0x0010;  // a CTAPHID key
    uint8_t iface = 0;
    bool fido21 = true;
    bool fingerprint = false;
    bool pinSet = false;
    std::string pin;  // the PIN set at plug time (pinSet=1 alone: DEFAULT_PLUG_PIN)
    uint32_t minPinLength = 4;
    size_t tokenLength = 32;        // bytes of a protocol-one PIN token (16 or 32)
    size_t capacity = 50;           // resident credentials the key holds
    size_t credIdLength = 64;       // bytes of the credential ids it makes
    std::vector<uint8_t> pivKey;    // PIV management key at plug time (empty: the default)
    bool pgpNeverBlocks = false;    // the OpenPGP admin PIN never reports blocked
    bool pivResetKeepsKey = false;  // the PIV applet reset leaves a foreign management key
    std::string item07Secret;       // what configuration item 07's writer must know
    uint32_t firmware = 0x00010203;
    uint32_t appearance = 1;
    std::string serial = "SIM0000000001";
    size_t otpCapacity = 50;    // accounts the OTP applet holds (50 or 100)
    size_t otpListPart = 255;   // most bytes of entries in one list reply
    uint32_t fingerMs = 250;    // how long the sensor shows each enrolment step
    bool holdsFingers = false;  // an enrolment's fingers stay until lifted
    DevInfoModel info;
    std::array<uint8_t, 16> aaguid{{0x5B, 0x3A, 0x6B, 0x65, 0x79, 0x73, 0x69, 0x6D, 0x00, 0x01,
                                    0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};
};

// Known model names: "fido20", "fido21", "fido21-bio" (fingerprints by CTAP
// 2.1), "fido21-fp" (fingerprints by the maker's commands) (CTAPHID keys) and
// "feature20", "feature21" (feature-report keys). False for others.
bool ModelByName(const std::string& name, KeyModel* out);

}  // namespace keysim
