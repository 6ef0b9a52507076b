// Reads a file log back as another process would: checks the header,
// derives the key base from its key material and decodes every frame.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/KaResult.h"
#include "runtime/log/KaFileLogFormat.h"

struct KaFileLogContents {
    LogFileHeader header{};
    bool headerValid = false;
    std::vector<KaLogRecord> records;
    uint32_t framesSeen = 0;
    uint32_t badFrames = 0;
};

// KA_E_FILE when the file cannot be read or is shorter than a header.
KaResult KaReadFileLog(const char* path, KaFileLogContents* out);

// One line describing a record: every field, text escaped (\n, \\).
std::string KaLogRecordToText(const KaLogRecord& record);
