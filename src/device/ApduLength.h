// Short and extended APDUs: a card on T=0 takes only short ones (a one-byte
// Lc), so a command whose data need more is refused before anything goes
// out, with a result the caller can tell from a refusal by the card.
#pragma once
#include <cstdint>

// The most data bytes a short APDU carries.
constexpr uint32_t SHORT_APDU_DATA_MAX = 0xFF;

// 0 when dataLen bytes of command data may go out on a transport that
// carries extended-length APDUs or not; else DEV_ERR_BAD_PARAM, logged with
// the operation's name.
uint32_t CheckApduDataFits(const char* operation, uint32_t dataLen, bool extendedLength);
