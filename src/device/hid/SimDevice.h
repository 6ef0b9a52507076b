// The simulated back-end: keys served by tools/keysim on Unix sockets.
#pragma once
#include <string>
#include <vector>

#include "device/hid/HidDevice.h"

namespace hid {

// Parses a socket file name VVVV-PPPP-II-<label>.sock.
bool ParseSimSocketName(const std::string& name, uint16_t* vid, uint16_t* pid, uint8_t* iface);
// Keys whose sockets lie in dir (nothing when dir is empty or missing).
uint32_t SimEnumerate(const std::string& dir, std::vector<HidDeviceInfo>* out);
uint32_t SimOpen(const std::string& socketPath, std::unique_ptr<IHidDevice>* out);

}  // namespace hid
