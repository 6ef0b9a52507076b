// Reading the simulated key's JSON dump in tests: one member's raw value.
#pragma once
#include <string>

// The raw JSON value of the first member named key ("" when absent).
std::string JsonValue(const std::string& json, const std::string& key);
// The same as a number (-1 when absent).
long JsonInt(const std::string& json, const std::string& key);
