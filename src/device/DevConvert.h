// Hex and Base32 conversions, byte-order and padding helpers, and the
// mapping of an APDU status word to a result code.
#pragma once
#include <cstdint>

// 0 to 15 for 0-9, a-f, A-F; 0 for anything else.
uint8_t HexDigitValue(char c);
// Two digits a byte until the NUL or until outCapacity bytes are written; a
// final single digit fills the high nibble; characters that are not hex
// count as 0. Returns the bytes written.
uint32_t HexStrToBytes(const char* hex, uint8_t* out, uint32_t outCapacity);
// count bytes from 2 * count digits; -1 at the first character that is not
// a hex digit, else 0.
int HexToBytes(uint8_t* out, uint32_t count, const char* hex);
// Upper-case hex and a NUL: out holds 2 * len + 1 bytes.
uint32_t BytesToHexStr(char* out, const uint8_t* data, uint32_t len);
// RFC 4648 Base32 with '=' padding and a NUL: out holds
// (len + 4) / 5 * 8 + 1 bytes.
void Base32Encode(const uint8_t* data, uint32_t len, char* out);
// A-Z and 2-7 only.
bool IsBase32Char(char c);
// Decodes RFC 4648 Base32 (upper case). *outLenInOut carries the capacity in
// and the bytes written out; a NUL follows them only when it fits inside the
// capacity. Returns 0 when the whole text was decoded and fitted, and
// DEV_ERR_BAD_PARAM when decoding stopped at a character outside the
// alphabet, at bad padding, or when bytes had to be dropped.
uint32_t Base32Decode(const char* text, uint32_t len, uint8_t* out, uint32_t* outLenInOut);
// Reverses the byte order of each 32-bit word in place.
void SwapBytes32(uint8_t* data, uint16_t words);
// Appends n bytes of value n, n = block - *len % block; *len grows by n.
// The buffer must hold *len + block bytes.
void PadBlock(uint8_t* data, uint16_t* len, uint8_t block);
void MoveBytes16(void* dst, const void* src, uint16_t len);
// Seconds since 1970, low 32 bits.
void GetHostTime(uint32_t* out);
// Tests put a clock of their own in place of the system's; null restores it.
void SetHostTimeSource(uint32_t (*source)());
// The longest prefix of a UTF-8 text of len bytes that fits max bytes and
// ends on a character boundary.
uint32_t Utf8CutLength(const uint8_t* text, uint32_t len, uint32_t max);
// 0 for a reply ending 90 00, else DEV_ERR_CARD_SW | SW. A reply shorter
// than a status word gives DEV_ERR_CARD_SW (no status word at all).
uint32_t StatusWordToResult(const uint8_t* reply, uint32_t len);
