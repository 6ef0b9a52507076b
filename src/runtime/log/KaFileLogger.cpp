#include "runtime/log/KaFileLogger.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/KaMapGuard.h"
#include "runtime/KaRandom.h"
#include "runtime/KaSafeStr.h"
#include "runtime/KaSystem.h"
#include "runtime/KaWinError.h"
#include "runtime/log/KaLogCipher.h"
#include "runtime/log/KaLogLock.h"
#include "runtime/log/KaLogger.h"

namespace {

constexpr int kAcceleration = 8;
constexpr uint32_t kPayloadCapacity = KA_FILE_LOG_FRAME_BUFFER - 6;

uint64_t FileSize(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool WriteAll(int fd, const void* data, size_t length, off_t offset) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        ssize_t n = pwrite(fd, bytes, length, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t length, off_t offset) {
    auto* bytes = static_cast<uint8_t*>(data);
    while (length > 0) {
        ssize_t n = pread(fd, bytes, length, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

}  // namespace

CKaFileLogger::CKaFileLogger(const char* mutexName) {
    KaStrCopy(mutexName_, sizeof(mutexName_), mutexName != nullptr ? mutexName : KA_FILE_LOG_MUTEX);
    mutexResult_ = KaCreateMutex(nullptr, mutexName_, nullptr, &mutex_);
}

CKaFileLogger::~CKaFileLogger() {
    Close(true);
}

void CKaFileLogger::LoadOsInfo() {
    if (osLoaded_) return;
    KaGetOsVersion(&osMajor_, &osMinor_, &osBuild_);
    osBitness_ = KaIsNative64Bit() ? 64 : 32;
    KaFillProcessInfo(&processInfo_);
    osLoaded_ = true;
}

KaResult CKaFileLogger::OpenFile(const char* path) {
    // The log's folder may be one other users write to: a link put there
    // is never followed (we would write through it, and open its target to
    // everyone), a FIFO never blocks the open, and a file that is there
    // keeps the mode its owner chose.
    constexpr int kAccess = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    bool created = false;
    int fd = open(path, kAccess);
    if (fd < 0 && errno == ENOENT) {
        // Without O_EXCL we could not tell whether the file is ours.
        fd = open(path, kAccess | O_CREAT | O_EXCL, 0666);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST) fd = open(path, kAccess);  // another writer made it
    }
    if (fd < 0) return KA_E_FILE;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return KA_E_FILE;
    }
    if (created) fchmod(fd, 0666);  // shared with every user's processes; best effort
    uint64_t size = FileSize(fd);
    if (size < KA_FILE_LOG_HEADER_SIZE && ftruncate(fd, KA_FILE_LOG_HEADER_SIZE) != 0) {
        KaResult r = KaErrnoToWin32(errno);
        close(fd);
        return r;
    }
    void* view = mmap(nullptr, KA_FILE_LOG_HEADER_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        close(fd);
        return KA_E_FILE;
    }
    // Whoever may write the file may cut it short under the header: the
    // mapping is guarded before the header is read.
    const int guard = KaMapGuardAdd(view, KA_FILE_LOG_HEADER_SIZE, KA_FILE_LOG_DAMAGED_NOTICE);
    if (guard < 0) {
        munmap(view, KA_FILE_LOG_HEADER_SIZE);
        close(fd);
        return KA_ERROR_NOT_ENOUGH_MEMORY;
    }
    fd_ = fd;
    view_ = static_cast<LogFileHeader*>(view);
    guard_ = guard;
    return KA_OK;
}

void CKaFileLogger::CloseFile() {
    KaMapGuardRemove(guard_);
    guard_ = -1;
    if (view_ != nullptr) munmap(view_, KA_FILE_LOG_HEADER_SIZE);
    view_ = nullptr;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool CKaFileLogger::Open(const char* path, uint32_t maximum) {
    LogFileHeader fresh;
    LogBuildFreshHeader(&fresh);
    KaLogLockScope lock(mutex_, lockHeldElsewhere_);
    if (!lock.held()) {
        // Without its mutex (the objects lock was held past its wait, or
        // another process holds the mutex) the file is not opened; the
        // reason is the one its making gave, or the wait's.
        lastResult_ = mutex_ == nullptr && mutexResult_ != KA_OK ? mutexResult_
                      : lock.Result() == KA_E_TIMEOUT            ? KA_E_TIMEOUT
                                                                 : KA_E_OPEN_MUTEX;
        return false;
    }
    if (maximum == 0 || maximum >= KA_FILE_LOG_TRIM_AT) maximum = KA_FILE_LOG_DEFAULT_MAX;
    if (fd_ >= 0 && KaStrCmp(path_, path != nullptr ? path : "") == 0) {
        maximum_ = maximum;
        lastResult_ = KA_OK;
        return true;
    }
    Close(false);
    if (compressor_ == nullptr) {
        lastResult_ = LogCompressorCreate(&compressor_);
        if (lastResult_ != KA_OK) return false;
    }
    char target[260] = {};
    if (path == nullptr || path[0] == '\0') {
        if (KaGetExeDir(target) != KA_OK || !KaStrCat(target, sizeof(target), KA_FILE_LOG_NAME)) {
            lastResult_ = KA_E_FILE;
            return false;
        }
    } else if (!KaStrCopy(target, sizeof(target), path)) {
        lastResult_ = KA_E_FILE;
        return false;
    }
    lastResult_ = OpenFile(target);
    if (lastResult_ != KA_OK) return false;
    LoadOsInfo();
    // A header we cannot trust (a new file, a foreign or damaged one, or a
    // byte total past the end of the file) starts over rather than steering
    // writes and trims to wrong offsets.
    if (!LogHeaderIsValid(*view_, FileSize(fd_))) {
        std::memcpy(view_, &fresh, sizeof(fresh));
        if (ftruncate(fd_, KA_FILE_LOG_HEADER_SIZE) != 0) {
            // The old bytes stay but the header no longer counts them.
        }
    }
    KaGenRandom(mask_, sizeof(mask_));
    for (uint8_t& b : mask_) {
        if (b == 0) b = 0x5A;
    }
    uint8_t block[KA_FILE_LOG_KEY_BLOCK];
    uint32_t blockLength = sizeof(block);
    if (!LogKeyDerive(view_->keyMaterial, KA_FILE_LOG_KEY_SIZE, block, &blockLength)) {
        KaSecureZero(block, sizeof(block));
        Close(false);
        lastResult_ = KA_E_FAIL;
        return false;
    }
    for (uint32_t i = 0; i < KA_FILE_LOG_KEY_SIZE; ++i) maskedKey_[i] = block[i] ^ mask_[i];
    KaSecureZero(block, sizeof(block));
    if (KaMapGuardFaulted(guard_)) {
        // Cut short while the header was read: nothing of it can be trusted.
        Close(false);
        lastResult_ = KA_ERROR_INVALID_HANDLE;
        return false;
    }
    KaStrCopy(path_, sizeof(path_), path != nullptr ? path : "");
    maximum_ = maximum;
    return true;
}

void CKaFileLogger::Close(bool closeMutex) {
    {
        KaLogLockScope lock(mutex_, lockHeldElsewhere_);
        CloseFile();
        path_[0] = '\0';
        KaSecureZero(maskedKey_, sizeof(maskedKey_));
    }
    if (closeMutex && mutex_ != nullptr) {
        KaCloseHandle(mutex_);
        mutex_ = nullptr;
    }
    LogCompressorFree(&compressor_);
    maximum_ = KA_FILE_LOG_DEFAULT_MAX;
}

uint8_t CKaFileLogger::NextRandomByte() {
    // A cheap generator, reseeded for every draw: the byte only varies the
    // per-record key, its secrecy rests on the key base.
    ++counter_;
    uint32_t seed = static_cast<uint32_t>(time(nullptr)) + counter_;
    seed = seed * 214013u + 2531011u;
    return static_cast<uint8_t>((seed >> 16) & 0xFF);
}

KaResult CKaFileLogger::Trim(LogFileHeader* header) {
    uint32_t total = header->u4TotalBytes;
    auto* bytes = static_cast<uint8_t*>(std::calloc(total > 0 ? total : 1, 1));
    if (bytes == nullptr) return KA_E_NO_MEMORY;
    if (total > 0 && !ReadAll(fd_, bytes, total, KA_FILE_LOG_HEADER_SIZE)) {
        std::free(bytes);
        return KaErrnoToWin32(errno != 0 ? errno : EIO);
    }
    uint32_t keep = maximum_;
    uint32_t remainingBytes = 0;
    uint32_t remainingCount = 0;
    if (total >= KA_FILE_LOG_FRAME_OVERHEAD && header->u4Count > keep) {
        uint32_t skip = header->u4Count - keep;
        size_t offset = 0;
        bool valid = true;
        for (uint32_t i = 0; i < skip; ++i) {
            uint16_t length = 0;
            if (!LogFrameLength(bytes + offset, total - offset, &length)) {
                valid = false;
                break;
            }
            offset += length + KA_FILE_LOG_FRAME_OVERHEAD;
        }
        if (valid) {
            remainingBytes = static_cast<uint32_t>(total - offset);
            remainingCount = keep;
            if (remainingBytes > 0 &&
                !WriteAll(fd_, bytes + offset, remainingBytes, KA_FILE_LOG_HEADER_SIZE)) {
                remainingBytes = 0;
                remainingCount = 0;
            }
        }
    }
    // An invalid frame (or too little data) empties the log rather than
    // cutting it at a wrong place.
    header->u4Count = remainingCount;
    header->u4TotalBytes = remainingBytes;
    header->u4Checksum = LogHeaderChecksum(*header);
    off_t end = KA_FILE_LOG_HEADER_SIZE + static_cast<off_t>(remainingBytes);
    if (ftruncate(fd_, end) != 0 && total > remainingBytes) {
        std::memset(bytes, 0, total - remainingBytes);
        WriteAll(fd_, bytes, total - remainingBytes, end);
    }
    std::free(bytes);
    return KA_OK;
}

void CKaFileLogger::UpdateWriterTable(LogFileHeader* header) {
    if (header->u4WriterCount > KA_FILE_LOG_WRITERS) header->u4WriterCount = KA_FILE_LOG_WRITERS;
    KaLogProcessInfo info = processInfo_;
    info.u4ProcessId = KaGetCurrentProcessId();
    for (uint32_t i = 0; i < header->u4WriterCount; ++i) {
        KaLogProcessInfo& entry = header->writers[i];
        if (entry.u4ProcessId != info.u4ProcessId) continue;
        if (entry.szExeName[0] != info.szExeName[0]) entry = info;
        return;
    }
    if (header->u4WriterCount == KA_FILE_LOG_WRITERS) {
        // Full: the oldest entry goes and the new one takes the last place.
        std::memmove(&header->writers[0], &header->writers[1],
                     sizeof(KaLogProcessInfo) * (KA_FILE_LOG_WRITERS - 1));
        header->writers[KA_FILE_LOG_WRITERS - 1] = info;
        return;
    }
    header->writers[header->u4WriterCount++] = info;
}

bool CKaFileLogger::Write(const KaLogRecord& record) {
    KaLogLockScope lock(mutex_, lockHeldElsewhere_);
    if (!lock.held()) return false;
    // A log call from inside our own write (the same thread passes the
    // recursive mutex) is dropped.
    if (busy_) return true;
    busy_ = true;
    KaResult r = KA_OK;
    do {
        if (fd_ < 0 || view_ == nullptr) {
            r = KA_E_NOT_INITIALIZED;
            break;
        }
        LogFileHeader* header = view_;
        if (!LogHeaderIsValid(*header, FileSize(fd_))) {
            // Damaged under us (another writer or a foreign program): start
            // over with the key material kept, so our key base stays valid.
            LogFileHeader fresh;
            LogBuildFreshHeader(&fresh);
            std::memcpy(fresh.keyMaterial, header->keyMaterial, sizeof(fresh.keyMaterial));
            fresh.u4Checksum = LogHeaderChecksum(fresh);
            std::memcpy(header, &fresh, sizeof(fresh));
            if (ftruncate(fd_, KA_FILE_LOG_HEADER_SIZE) != 0) {
                // Stale bytes past the header are no longer counted.
            }
        }
        frame_[0] = KA_FILE_LOG_MARKER;
        frame_[1] = NextRandomByte();
        uint32_t length = kPayloadCapacity;
        r = LogCompress(compressor_, kAcceleration, &record, sizeof(record), frame_ + 6, &length);
        if (r != KA_OK) break;
        if (length > 0xFFFF - KA_FILE_LOG_FRAME_OVERHEAD) {
            r = KA_E_TOO_LARGE;
            break;
        }
        uint8_t key[KA_FILE_LOG_KEY_SIZE];
        uint8_t base[KA_FILE_LOG_KEY_SIZE];
        for (uint32_t i = 0; i < KA_FILE_LOG_KEY_SIZE; ++i) base[i] = maskedKey_[i] ^ mask_[i];
        LogRecordKey(base, frame_[0], frame_[1], key);
        bool enciphered = KaLogRc4(key, frame_ + 6, length);
        KaSecureZero(key, sizeof(key));
        KaSecureZero(base, sizeof(base));
        if (!enciphered) {
            r = KA_E_FAIL;
            break;
        }
        auto payloadLength = static_cast<uint16_t>(length);
        LogFrameSetLength(frame_, payloadLength);
        uint16_t trailer = LogFrameTrailer(frame_ + 6, payloadLength);
        frame_[6 + length] = static_cast<uint8_t>(trailer >> 8);
        frame_[7 + length] = static_cast<uint8_t>(trailer);
        uint32_t frameLength = length + KA_FILE_LOG_FRAME_OVERHEAD;

        if (header->u4Count >= KA_FILE_LOG_TRIM_AT) {
            r = Trim(header);
            if (r != KA_OK) break;
        }
        if (header->u4TotalBytes > 0xFFFFFFFFu - KA_FILE_LOG_HEADER_SIZE - frameLength) {
            r = KA_E_TOO_LARGE;
            break;
        }
        if (!WriteAll(fd_, frame_, frameLength,
                      static_cast<off_t>(KA_FILE_LOG_HEADER_SIZE) + header->u4TotalBytes)) {
            r = KaErrnoToWin32(errno != 0 ? errno : EIO);
            break;
        }
        header->u4Count += 1;
        header->u4TotalBytes += frameLength;
        header->u4Checksum = LogHeaderChecksum(*header);

        LoadOsInfo();
        if (header->u4OsFlag == 0 || header->u4OsMajor != osMajor_) {
            header->u4OsMajor = osMajor_;
            header->u4OsMinor = osMinor_;
            header->u4Bitness = osBitness_;
            header->u4OsBuild = osBuild_;
            header->u4WriterCount = 0;
            header->u4OsFlag = 1;
        }
        UpdateWriterTable(header);
    } while (false);
    if (KaMapGuardFaulted(guard_)) {
        // The file was cut short under its header, which is now private
        // memory: this write and every later one are lost.
        CloseFile();
        r = KA_ERROR_INVALID_HANDLE;
    }
    busy_ = false;
    lastResult_ = r;
    return r == KA_OK;
}
