// Whether a transport's result says the key is gone from under its handle:
// the HID device went away, or the card left its reader. No later exchange
// on that handle can reach the key (a key plugged or a card put back is
// opened afresh), so trying again only repeats the failure.
#pragma once
#include <cstdint>

#include "runtime/KaWinError.h"

// PC/SC's SCARD_W_REMOVED_CARD: the card channel's result for every card,
// reader or service that has gone (CardGone.h), whatever pcscd answered.
constexpr uint32_t DEV_CARD_REMOVED = 0x80100069;

constexpr bool KeyGone(uint32_t result) {
    return result == KA_ERROR_DEVICE_NOT_CONNECTED || result == DEV_CARD_REMOVED;
}
