// The two halves of the device list: HID interfaces and PC/SC readers, each
// as a list of names that passed the filter.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "device/DevTypes.h"

uint32_t HidEnumDevices(std::vector<std::string>* out, const DevFilterTable& filter,
                        uint32_t flags);
// A failure (no PC/SC service, no readers) gives an empty list; the result
// says why, for the log.
uint32_t CcidListReaders(std::vector<std::string>* out, const DevFilterTable& filter,
                         uint32_t flags);
