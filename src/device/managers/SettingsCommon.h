// The configuration writes every manager sends the same way: one item of
// the key's configuration per APDU, 80 C5 02 P2 01 value.
#pragma once
#include <cstdint>

constexpr uint8_t CONFIG_ITEM_INTERFACES = 0x01;
constexpr uint8_t CONFIG_ITEM_AUTO_ENTER = 0x02;
constexpr uint8_t CONFIG_ITEM_NUMERIC_KEYPAD = 0x06;
constexpr uint32_t CONFIG_APDU_LEN = 6;

void BuildConfigApdu(uint8_t item, uint8_t value, uint8_t out[CONFIG_APDU_LEN]);
// A disable mask may switch off some interfaces, never all three (the key
// could not be reached again to switch one back on), and names no other
// bits. 0 or DEV_ERR_BAD_PARAM (logged).
uint32_t CheckDisableMask(uint8_t mask);
// The byte each option write sends: auto-enter is stored inverted (1 off),
// the keypad as 0 or 1.
uint8_t AutoEnterValue(uint32_t on);
uint8_t NumericKeypadValue(uint8_t on);
