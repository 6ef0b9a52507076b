// Reading what a device path or a reader name says about the device: its
// USB ids, its interface number and the protocol it speaks.
#pragma once
#include <cstdint>

// vid, pid and iface from "vid_XXXX", "pid_XXXX" and "mi_NN" (any case).
// Without "vid_" *iface = 255 and nothing else is set; without "mi_" *iface
// keeps the caller's value. Result 0.
uint32_t ParseHidPath(const char* path, uint16_t* vid, uint16_t* pid, uint16_t* iface);
// DevKind of a path: a name without "vid_" is a PC/SC reader.
uint32_t ClassifyDevicePath(const char* path);
// DevKind by USB product id and HID interface number.
uint32_t ClassifyDevice(uint16_t pid, uint16_t iface);
// 1 when the name is one of the maker's keys seen as a PC/SC reader, with
// *id = maker vid << 16 | the four hex digits of the name; else 0 and *id
// untouched.
uint32_t ParseReaderPid(const char* readerName, uint32_t* id);
// Ends the path right after its first '}' and sets *len to the characters
// kept; a path of length 1 or one without '}' is left alone.
void HidTrimDevicePath(uint32_t* len, char* path);
// The first four characters as two hex bytes, high byte first.
uint16_t ParseHexU16(const char* text);

// The maker's reader-name prefix.
constexpr const char DEV_READER_NAME_PREFIX[] = "Brovantix FIDO2 Security Key(";
