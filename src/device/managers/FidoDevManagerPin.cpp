// The UV token of a CTAPHID key, handed out: the sensor waits for a finger.
#include "device/managers/FidoDevManager.h"

uint32_t FidoDevManager::FidoGetUvPermissionToken(DevRecord* h, uint8_t* tokenOut,
                                                  uint32_t* tokenLenOut) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    UserWaitScope wait(*m_driver, h);
    return HandOutUvToken(h, tokenOut, tokenLenOut);
}
