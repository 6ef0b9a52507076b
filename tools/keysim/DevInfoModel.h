// What a simulated key reports about itself through the maker's device
// information APDUs, beside the fields of its model. Chosen at plug time.
#pragma once
#include <cstdint>
#include <string>

namespace keysim {

struct DevInfoModel {
    bool vendorConfig = true;  // false: deaf to the configuration APDU (a plain FIDO card)
    uint8_t disabledIf = 0;    // interfaces switched off: bit 0 FIDO, 1 OTP, 2 CCID
    bool otpKeyboard = true;   // the OTP keyboard interface exists
    bool ccidSwitch = true;    // the key offers switching its CCID interface
    bool ctap21Bio = false;    // fingerprints driven by CTAP 2.1 bio enrolment
    bool fpEnrolled = false;   // fingerprints are enrolled
    bool proVariant = false;
    uint8_t complexPin = 0;  // the complex-PIN status: 0 off, else the rules' length
    bool pinBlocked = false;
    bool hotpConfigured = false;
    bool numericKeypad = false;
    int alwaysUv = -1;                // in getInfo: -1 absent, 0 false, 1 true
    bool serialOnAltCommand = false;  // answers the serial only on CTAPHID command 0x89
    bool oddVendorInfo = false;       // answers the information read with 11 bytes
    bool serialLengthLie = false;     // the serial's length byte claims 5 bytes more than sent
};

struct KeyModel;

// Sets one field of a model from "key=value" text (plug-time options):
// serial, appearance, firmware (major.minor.patch or a number), pinSet,
// pin (text, %XX escapes), minPin (4-63), tokenLength (16 or 32), capacity,
// credIdLength (16-255), fingerprint, fido21, pid and iface (the USB ids
// the socket shows), complexPin (the status byte, 0-255), and every field of
// DevInfoModel by name.
// False for an unknown key or a bad value.
bool ApplyModelSetting(KeyModel* model, const std::string& key, const std::string& value);

}  // namespace keysim
