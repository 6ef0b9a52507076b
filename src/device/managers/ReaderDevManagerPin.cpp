// The token FidoVerifyPin hands out on a card in a reader.
#include "device/managers/ReaderDevManager.h"

uint32_t ReaderDevManager::VerifyPinToken(CtapLink& link, DevRecord* h, const char* pin,
                                          uint32_t pinLen, PinToken* token) {
    return FidoGetCredMgmtToken(link, h, pin, pinLen, token);
}
