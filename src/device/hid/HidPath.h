// Device paths of the HID layer: hid#vid_XXXX&pid_XXXX&mi_NN#<locator>,
// the locator being /dev/hidrawN or sim:<socket path>. The markers are the
// ones the device layer's path parsing looks for; the same path names the
// same device in every process.
#pragma once
#include <cstdint>
#include <string>

namespace hid {

constexpr const char kSimLocatorPrefix[] = "sim:";

std::string HidBuildPath(uint16_t vid, uint16_t pid, uint8_t iface, const std::string& locator);
// The locator of a path built by HidBuildPath; false for any other text.
bool HidPathLocator(const std::string& path, std::string* locator);

}  // namespace hid
