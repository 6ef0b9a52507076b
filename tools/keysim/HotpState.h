// The key's keyboard HOTP slot and its switchable interfaces and options:
// what the host wrote (reported at once in the vendor information) and
// what the key runs with (taken over at the next plug).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace keysim {

struct TypedCode {
    std::string code;
    bool enter = false;   // Enter typed after the code
    bool keypad = false;  // typed with numeric-keypad key codes
};

struct HotpState {
    std::vector<uint8_t> seed;  // empty: not configured
    uint8_t digits = 6;
    uint64_t counter = 0;
    std::vector<TypedCode> typed;  // what a press of the button typed
    bool Configured() const { return !seed.empty(); }
};

// Interface bits: a set bit switches the interface off.
constexpr uint8_t IF_FIDO = 0x01;
constexpr uint8_t IF_OTP = 0x02;
constexpr uint8_t IF_CCID = 0x04;

struct InterfaceState {
    // As written (and reported in the vendor information).
    uint8_t disabled = 0;
    bool autoEnter = true;
    bool keypad = false;
    // As the key runs since it was plugged.
    uint8_t activeDisabled = 0;
    bool activeAutoEnter = true;
    bool activeKeypad = false;
};

}  // namespace keysim
