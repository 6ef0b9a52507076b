// The hidraw back-end: real keys through /dev/hidrawN.
#pragma once
#include <string>
#include <vector>

#include "device/hid/HidDevice.h"

namespace hid {

uint32_t HidrawEnumerate(std::vector<HidDeviceInfo>* out);
uint32_t HidrawOpen(const std::string& devNode, std::unique_ptr<IHidDevice>* out);

}  // namespace hid
