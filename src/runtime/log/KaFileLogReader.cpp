/*
 * Reads a whole log file into memory and copies out its header. If the header checks out against
 * the file size, it derives the key block from the header's key material. It then decodes frames
 * one after another, from just past the header up to the header's byte total. Decoded records are
 * collected and failed frames are counted. KaLogRecordToText turns one record into a single text
 * line with its string fields escaped.
 */
#include "runtime/log/KaFileLogReader.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "runtime/KaSafeStr.h"

KaResult KaReadFileLog(const char* path, KaFileLogContents* out) {
    if (path == nullptr || out == nullptr) return KA_E_INVALID_PARAM;
    *out = KaFileLogContents();
    std::ifstream file(path, std::ios::binary);
    if (!file) return KA_E_FILE;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    if (bytes.size() < KA_FILE_LOG_HEADER_SIZE) return KA_E_FILE;
    std::memcpy(&out->header, bytes.data(), sizeof(out->header));
    out->headerValid = LogHeaderIsValid(out->header, bytes.size());
    // An invalid header is not treated as an error: the caller gets KA_OK with headerValid false
    // and no records.
    if (!out->headerValid) return KA_OK;

    uint8_t block[KA_FILE_LOG_KEY_BLOCK];
    uint32_t blockLength = sizeof(block);
    if (!LogKeyDerive(out->header.keyMaterial, KA_FILE_LOG_KEY_SIZE, block, &blockLength)) {
        return KA_E_FAIL;
    }
    // The walk is bounded by the header's byte total rather than the file length, so any bytes
    // after the counted frames are ignored.
    size_t end = KA_FILE_LOG_HEADER_SIZE + static_cast<size_t>(out->header.u4TotalBytes);
    size_t offset = KA_FILE_LOG_HEADER_SIZE;
    while (offset < end) {
        KaLogRecord record;
        size_t frameLength = 0;
        ++out->framesSeen;
        KaResult r =
            LogDecodeFrame(block, bytes.data() + offset, end - offset, &record, &frameLength);
        if (r == KA_OK) {
            out->records.push_back(record);
        } else {
            ++out->badFrames;
            // A failed frame with a nonzero length is stepped over below, so decoding resumes at
            // the next frame.
            if (frameLength == 0) break;  // framing lost: nothing further can be trusted
        }
        offset += frameLength;
    }
    KaSecureZero(block, sizeof(block));
    return KA_OK;
}

namespace {

std::string Escaped(const char* text, size_t capacity) {
    std::string out;
    // Stops at the first NUL or at capacity, so a field that fills its whole array without a
    // terminator is still read only within its bounds.
    for (size_t i = 0; i < capacity && text[i] != '\0'; ++i) {
        char c = text[i];
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string KaLogRecordToText(const KaLogRecord& r) {
    char head[256];
    std::snprintf(head, sizeof(head),
                  "level=%" PRIu32 " pid=%" PRIu32 " tid=%" PRIu32 " line=%" PRIu32 " time=%" PRIu64
                  " time2=%" PRIu64 " tag=%" PRIu32,
                  r.u4Level, r.u4ProcessId, r.u4ThreadId, r.u4Line, r.u8Time, r.u8Time2, r.u4Tag);
    std::string line = head;
    line += " exe=" + Escaped(r.szExeName, sizeof(r.szExeName));
    line += " version=" + Escaped(r.szExeVersion, sizeof(r.szExeVersion));
    line += " user=" + Escaped(r.szUserName, sizeof(r.szUserName));
    line += " source=" + Escaped(r.szSourceFile, sizeof(r.szSourceFile));
    line += " text=" + Escaped(r.szText, sizeof(r.szText));
    return line;
}
