// The text the devinfo tool prints: one line per field of a key's device
// information, and the kind of a listed device.
#pragma once
#include <cstdint>
#include <string>

#include "device/DevInfoBlock.h"

std::string FormatDevInfo(const DevInfoBlock& info, uint32_t minPinLen, uint32_t minPinResult,
                          uint8_t complexPin, uint32_t complexPinResult);
// "CTAPHID key", "feature-report key" or "PC/SC reader".
const char* DeviceKindName(uint32_t kind);
