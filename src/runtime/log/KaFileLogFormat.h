// The file log's on-disk format: the 2048-byte header, the record frames
// (LZ4 block, enciphered with a per-record RC4 key, closed by a checksum),
// the checksum, the compressor state and the key derivation. Writer, reader
// and the decoding tool all use these.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/KaLog.h"
#include "runtime/KaResult.h"

constexpr uint32_t KA_FILE_LOG_HEADER_SIZE = 2048;
constexpr uint32_t KA_FILE_LOG_WRITERS = 16;
constexpr uint32_t KA_FILE_LOG_FRAME_BUFFER = 5376;
constexpr uint32_t KA_FILE_LOG_FRAME_OVERHEAD = 8;  // marker, random byte, two lengths, trailer
constexpr uint8_t KA_FILE_LOG_MARKER = 0xDA;
constexpr uint32_t KA_FILE_LOG_KEY_SIZE = 16;
constexpr uint32_t KA_FILE_LOG_KEY_BLOCK = 24;

#pragma pack(push, 1)
struct LogFileHeader {
    char szMagic1[4];  // "1000"
    char szMagic2[4];  // "3000"
    uint8_t keyMaterial[32];
    uint32_t u4Count;
    uint32_t u4TotalBytes;
    uint32_t u4Checksum;  // LogChecksum of bytes 0..47
    uint32_t u4OsFlag;
    uint32_t u4OsMajor;
    uint32_t u4OsMinor;
    uint32_t u4Bitness;
    uint32_t u4WriterCount;
    KaLogProcessInfo writers[KA_FILE_LOG_WRITERS];
    uint32_t u4OsBuild;
    uint8_t filler1[60];
    char szMagic3[4];  // "1234"
    uint8_t filler2[628];
};
#pragma pack(pop)
static_assert(sizeof(LogFileHeader) == KA_FILE_LOG_HEADER_SIZE);
static_assert(offsetof(LogFileHeader, u4Count) == 40);
static_assert(offsetof(LogFileHeader, u4Checksum) == 48);
static_assert(offsetof(LogFileHeader, u4WriterCount) == 68);
static_assert(offsetof(LogFileHeader, writers) == 72);
static_assert(offsetof(LogFileHeader, u4OsBuild) == 1352);
static_assert(offsetof(LogFileHeader, szMagic3) == 1416);

uint32_t LogChecksum(const void* data, size_t length);
// Checksum of the header's first 48 bytes.
uint32_t LogHeaderChecksum(const LogFileHeader& header);
// A fresh header: magics, random non-zero key material, zero counts.
void LogBuildFreshHeader(LogFileHeader* header);
// Magics and checksum hold, and the records it counts fit in fileSize.
bool LogHeaderIsValid(const LogFileHeader& header, uint64_t fileSize);

// Compressor state: tag, state size, then LZ4's state.
struct LogCompressorState;
KaResult LogCompressorCreate(LogCompressorState** out);
KaResult LogCompress(LogCompressorState* state, int acceleration, const void* input,
                     uint32_t length, void* output, uint32_t* outLength);
KaResult LogCompressorFree(LogCompressorState** state);

// Derives the 24-byte key block from the header's key material.
bool LogKeyDerive(const uint8_t* material, uint32_t materialLength, uint8_t* out,
                  uint32_t* outLength);
// The per-record key: key base with frame byte 0 in its even bytes and frame
// byte 1 in its odd ones.
void LogRecordKey(const uint8_t* keyBase, uint8_t marker, uint8_t random,
                  uint8_t key[KA_FILE_LOG_KEY_SIZE]);

// Frame length fields and trailer.
void LogFrameSetLength(uint8_t* frame, uint16_t payloadLength);
// True when the frame starts with the marker and both length fields agree.
bool LogFrameLength(const uint8_t* frame, size_t available, uint16_t* payloadLength);
uint16_t LogFrameTrailer(const uint8_t* payload, uint16_t payloadLength);

// Deciphers and decompresses one frame into a record; frame points at its
// marker, available is the bytes from there on. Returns KA_OK, or KA_E_FAIL
// for a malformed, corrupted or truncated frame; *frameLength is set when
// the frame's framing holds (so a reader can skip a frame it cannot decode).
KaResult LogDecodeFrame(const uint8_t* keyBase, const uint8_t* frame, size_t available,
                        KaLogRecord* record, size_t* frameLength);
