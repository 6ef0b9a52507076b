// ka_logdecode: decode a file log ("KaLogX.dat") and print its header
// summary, its writer table and every record, one line each.
//
//   ka_logdecode FILE
//
// Exit status: 0 all frames decoded, 1 some frames bad, 2 unreadable file
// or header not valid.
#include <cstdio>

#include "runtime/log/KaFileLogReader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ka_logdecode FILE\n");
        return 2;
    }
    KaFileLogContents contents;
    KaResult r = KaReadFileLog(argv[1], &contents);
    if (r != KA_OK) {
        std::fprintf(stderr, "ka_logdecode: cannot read %s (result %08X)\n", argv[1], r);
        return 2;
    }
    if (!contents.headerValid) {
        std::fprintf(stderr, "ka_logdecode: %s has no valid log header\n", argv[1]);
        return 2;
    }
    const LogFileHeader& h = contents.header;
    std::printf("count=%u bytes=%u os=%u.%u.%u bits=%u writers=%u\n", h.u4Count, h.u4TotalBytes,
                h.u4OsMajor, h.u4OsMinor, h.u4OsBuild, h.u4Bitness, h.u4WriterCount);
    for (uint32_t i = 0; i < h.u4WriterCount && i < KA_FILE_LOG_WRITERS; ++i) {
        const KaLogProcessInfo& w = h.writers[i];
        std::printf("writer pid=%u exe=%.31s version=%.19s user=%.19s\n", w.u4ProcessId,
                    w.szExeName, w.szExeVersion, w.szUserName);
    }
    for (const KaLogRecord& record : contents.records) {
        std::printf("%s\n", KaLogRecordToText(record).c_str());
    }
    std::printf("frames=%u decoded=%zu bad=%u\n", contents.framesSeen, contents.records.size(),
                contents.badFrames);
    return contents.badFrames == 0 ? 0 : 1;
}
