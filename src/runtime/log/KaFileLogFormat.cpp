/*
 * Implements the file log's on-disk pieces: a rotating checksum, fresh-header construction and
 * validation, an LZ4 compressor behind a tagged header, SHA-1 key derivation, and decoding of one
 * record frame. A frame holds the marker byte, a random byte, the payload length stored twice
 * under different rotations, the payload, and a 16-bit trailer folded from the checksum.
 * LogDecodeFrame checks the framing and trailer, deciphers a copy with the key LogRecordKey builds
 * from the key base and the frame's first two bytes, and decompresses it into one record.
 */
#include "runtime/log/KaFileLogFormat.h"

#include <lz4.h>

#include <cstdlib>
#include <cstring>

#include "runtime/KaRandom.h"
#include "runtime/KaSafeStr.h"
#include "runtime/log/KaLogCipher.h"

// Header of a single calloc block; LZ4's working state begins right after it and is reached as
// state + 1.
struct LogCompressorState {
    uint32_t u4Tag;
    uint32_t u4StateSize;
    // LZ4's state follows.
};

namespace {

constexpr uint32_t kCompressorTag = 0x345A4C00;
constexpr char kKeyConstant[] = "TrellisMoonV4";
constexpr size_t kKeyConstantLength = 13;

uint32_t Rotr32(uint32_t v, unsigned n) {
    return (v >> n) | (v << (32 - n));
}
uint16_t Rotr16(uint16_t v, unsigned n) {
    return static_cast<uint16_t>((v >> n) | (v << (16 - n)));
}
uint16_t Rotl16(uint16_t v, unsigned n) {
    return static_cast<uint16_t>((v << n) | (v >> (16 - n)));
}
uint16_t ReadBe16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
void WriteBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

}  // namespace

// Rotates the running sum right by 13 and adds each byte. For bytes {1, 2} this gives 1, then
// 0x80000 + 2 = 0x80002.
uint32_t LogChecksum(const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum = Rotr32(sum, 13) + bytes[i];
    return sum;
}

uint32_t LogHeaderChecksum(const LogFileHeader& header) {
    // Covers only the bytes before u4Checksum, so fields after it can change without breaking the
    // check.
    return LogChecksum(&header, offsetof(LogFileHeader, u4Checksum));
}

void LogBuildFreshHeader(LogFileHeader* header) {
    std::memset(header, 0, sizeof(*header));
    auto* bytes = reinterpret_cast<uint8_t*>(header);
    std::memcpy(header->szMagic1, "1000", 4);
    std::memcpy(header->szMagic2, "3000", 4);
    KaRandomNonZeroBytes(header->keyMaterial, sizeof(header->keyMaterial));
    header->u4Count = 0;
    header->u4TotalBytes = 0;
    // The checksum is taken before the random fill below. That fill starts after the checksum, so
    // the checksum stays valid, and u4OsFlag and szMagic3 are then written over the random bytes.
    header->u4Checksum = LogHeaderChecksum(*header);
    KaRandomBytes(bytes + 56, 1352 - 56);
    KaRandomBytes(bytes + 1352, 1416 - 1352);
    KaRandomBytes(bytes + 1416, KA_FILE_LOG_HEADER_SIZE - 1416);
    header->u4OsFlag = 0;
    std::memcpy(header->szMagic3, "1234", 4);
}

bool LogHeaderIsValid(const LogFileHeader& header, uint64_t fileSize) {
    if (std::memcmp(header.szMagic1, "1000", 4) != 0 ||
        std::memcmp(header.szMagic2, "3000", 4) != 0 ||
        std::memcmp(header.szMagic3, "1234", 4) != 0) {
        return false;
    }
    if (header.u4Checksum != LogHeaderChecksum(header)) return false;
    // Summed in 64 bits so a large u4TotalBytes cannot wrap. For example, u4TotalBytes 1000 needs
    // a file of at least 3048 bytes.
    return static_cast<uint64_t>(KA_FILE_LOG_HEADER_SIZE) + header.u4TotalBytes <= fileSize;
}

KaResult LogCompressorCreate(LogCompressorState** out) {
    if (out == nullptr) return KA_E_INVALID_PARAM;
    int stateSize = LZ4_sizeofState();
    if (stateSize < 1) return KA_E_FAIL;
    // Zero-filled block holding the header, the state size LZ4 reports, and four more bytes.
    void* block = std::calloc(1, sizeof(LogCompressorState) + static_cast<size_t>(stateSize) + 4);
    if (block == nullptr) return KA_E_NO_MEMORY;
    auto* state = static_cast<LogCompressorState*>(block);
    state->u4Tag = kCompressorTag;
    state->u4StateSize = static_cast<uint32_t>(stateSize);
    *out = state;
    return KA_OK;
}

KaResult LogCompress(LogCompressorState* state, int acceleration, const void* input,
                     uint32_t length, void* output, uint32_t* outLength) {
    // Rejects empty or oversized input and in-place compression. The tag check refuses blocks not
    // made by LogCompressorCreate.
    if (state == nullptr || state->u4Tag != kCompressorTag || input == nullptr || length == 0 ||
        length >= static_cast<uint32_t>(LZ4_MAX_INPUT_SIZE) || output == input ||
        outLength == nullptr) {
        return KA_E_INVALID_PARAM;
    }
    uint32_t bound = static_cast<uint32_t>(LZ4_compressBound(static_cast<int>(length)));
    // A null output only asks for the worst-case size, returned in *outLength.
    if (output == nullptr) {
        *outLength = bound;
        return KA_OK;
    }
    // *outLength is the caller's capacity on entry. When it is below the bound, the bound is
    // returned with KA_E_BUFFER_TOO_SMALL.
    if (*outLength < bound) {
        *outLength = bound;
        return KA_E_BUFFER_TOO_SMALL;
    }
    int written = LZ4_compress_fast_extState(state + 1, static_cast<const char*>(input),
                                             static_cast<char*>(output), static_cast<int>(length),
                                             static_cast<int>(*outLength), acceleration);
    if (written < 1) return KA_E_FAIL;
    *outLength = static_cast<uint32_t>(written);
    return KA_OK;
}

KaResult LogCompressorFree(LogCompressorState** state) {
    if (state == nullptr || *state == nullptr) return KA_OK;
    // Null counts as already freed; a block without the tag is left untouched.
    if ((*state)->u4Tag != kCompressorTag) return KA_E_INVALID_PARAM;
    std::free(*state);
    *state = nullptr;
    return KA_OK;
}

bool LogKeyDerive(const uint8_t* material, uint32_t materialLength, uint8_t* out,
                  uint32_t* outLength) {
    // Only the first KA_FILE_LOG_KEY_SIZE bytes of material are hashed, however long it is.
    // *outLength must offer room for the 24-byte block.
    if (material == nullptr || materialLength < KA_FILE_LOG_KEY_SIZE || out == nullptr ||
        outLength == nullptr || *outLength < KA_FILE_LOG_KEY_BLOCK) {
        return false;
    }
    uint8_t materialDigest[20];
    uint8_t constantDigest[20];
    uint8_t mix[60];
    uint8_t finalDigest[20];
    bool ok = KaLogSha1(material, KA_FILE_LOG_KEY_SIZE, materialDigest) &&
              KaLogSha1(kKeyConstant, kKeyConstantLength, constantDigest);
    if (ok) {
        // Both digests, then their XOR.
        std::memcpy(mix, materialDigest, 20);
        std::memcpy(mix + 20, constantDigest, 20);
        for (int i = 0; i < 20; ++i) mix[40 + i] = materialDigest[i] ^ constantDigest[i];
        ok = KaLogSha1(mix, sizeof(mix), finalDigest);
    }
    if (ok) {
        std::memcpy(out, finalDigest, 20);
        // The block is the 20-byte final digest followed by the first four bytes of the material's
        // digest, 24 bytes in all.
        std::memcpy(out + 20, materialDigest, 4);
        *outLength = KA_FILE_LOG_KEY_BLOCK;
    }
    // Intermediates are wiped whether or not hashing succeeded; out is written only on success.
    KaSecureZero(materialDigest, sizeof(materialDigest));
    KaSecureZero(constantDigest, sizeof(constantDigest));
    KaSecureZero(mix, sizeof(mix));
    KaSecureZero(finalDigest, sizeof(finalDigest));
    return ok;
}

void LogRecordKey(const uint8_t* keyBase, uint8_t marker, uint8_t random,
                  uint8_t key[KA_FILE_LOG_KEY_SIZE]) {
    for (uint32_t i = 0; i < KA_FILE_LOG_KEY_SIZE; ++i) {
        // Even bytes take the marker and odd bytes the random byte: key[0] is keyBase[0] ^ marker
        // and key[1] is keyBase[1] ^ random.
        key[i] = keyBase[i] ^ ((i % 2 == 0) ? marker : random);
    }
}

void LogFrameSetLength(uint8_t* frame, uint16_t payloadLength) {
    // The length is stored twice, rotated right by 5 and left by 6, so 0x0020 becomes 0x0001 and
    // 0x0800.
    WriteBe16(frame + 2, Rotr16(payloadLength, 5));
    WriteBe16(frame + 4, Rotl16(payloadLength, 6));
}

bool LogFrameLength(const uint8_t* frame, size_t available, uint16_t* payloadLength) {
    if (available < KA_FILE_LOG_FRAME_OVERHEAD || frame[0] != KA_FILE_LOG_MARKER) return false;
    uint16_t first = Rotl16(ReadBe16(frame + 2), 5);
    uint16_t second = Rotr16(ReadBe16(frame + 4), 6);
    // Undoing both rotations must give the same value; 0x0001 and 0x0800 both give back 0x0020.
    if (first != second) return false;
    // The whole frame, payload plus eight overhead bytes, must lie within available.
    if (static_cast<size_t>(first) + KA_FILE_LOG_FRAME_OVERHEAD > available) return false;
    *payloadLength = first;
    return true;
}

uint16_t LogFrameTrailer(const uint8_t* payload, uint16_t payloadLength) {
    uint32_t c = LogChecksum(payload, payloadLength);
    // Folds the 32-bit checksum to 16 bits by XORing its halves.
    return static_cast<uint16_t>((c >> 16) ^ (c & 0xFFFF));
}

KaResult LogDecodeFrame(const uint8_t* keyBase, const uint8_t* frame, size_t available,
                        KaLogRecord* record, size_t* frameLength) {
    uint16_t length = 0;
    if (!LogFrameLength(frame, available, &length)) return KA_E_FAIL;
    // Set before the trailer and payload are checked, so a reader can step over a frame that fails
    // to decode.
    if (frameLength != nullptr) *frameLength = length + KA_FILE_LOG_FRAME_OVERHEAD;
    if (ReadBe16(frame + 6 + length) != LogFrameTrailer(frame + 6, length)) return KA_E_FAIL;
    // The payload is deciphered in a private copy because frame is const. One byte is allocated
    // when the payload is empty.
    auto* payload = static_cast<uint8_t*>(std::malloc(length > 0 ? length : 1));
    if (payload == nullptr) return KA_E_NO_MEMORY;
    std::memcpy(payload, frame + 6, length);
    uint8_t key[KA_FILE_LOG_KEY_SIZE];
    LogRecordKey(keyBase, frame[0], frame[1], key);
    bool ok = KaLogRc4(key, payload, length);
    KaSecureZero(key, sizeof(key));
    int produced = ok ? LZ4_decompress_safe(reinterpret_cast<const char*>(payload),
                                            reinterpret_cast<char*>(record), length,
                                            static_cast<int>(sizeof(KaLogRecord)))
                      : -1;
    std::free(payload);
    // Only a payload that decompresses to exactly one whole record counts as decoded.
    return produced == static_cast<int>(sizeof(KaLogRecord)) ? KA_OK : KA_E_FAIL;
}
