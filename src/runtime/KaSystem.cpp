/*
 * Answers questions about the host, the running executable and the clock from Linux sources:
 * uname, /proc/self/exe, the password database, an ELF section and CLOCK_MONOTONIC. Each call
 * stands alone, with no shared state. ReadAt gives ReadVersionNote all-or-nothing reads while it
 * walks the ELF section headers to a version note, and KaGetFileVersion formats that note's four
 * parts as dotted text.
 */
#include "runtime/KaSystem.h"

#include <elf.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "runtime/KaCommon.h"
#include "runtime/KaSafeStr.h"
#include "runtime/KaWinError.h"

// Reads up to three leading numbers of the kernel release, so "6.8.0-45-generic" gives 6, 8, 0.
// Missing parts, or a failed uname, leave zeros.
void KaGetOsVersion(uint32_t* major, uint32_t* minor, uint32_t* build) {
    utsname u{};
    unsigned a = 0, b = 0, c = 0;
    if (uname(&u) == 0) std::sscanf(u.release, "%u.%u.%u", &a, &b, &c);
    if (major != nullptr) *major = a;
    if (minor != nullptr) *minor = b;
    if (build != nullptr) *build = c;
}

// major and minor pick the row, and workstation picks between the two codes of a pair. For 10.0, a
// workstation splits on build 21996, so build 22000 gives 0x1100, while other builds match exact
// build numbers or else fall to 0x1001.
uint32_t KaOsTypeFromVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t platformId,
                             bool workstation) {
    if (major == 4 && minor == 0)
        return platformId == 2 ? 0x104 : (platformId == 1 ? 0x95 : 0xFFFFFFFF);
    if (major == 4 && minor == 10) return 0x98;
    if (major == 5 && minor == 0) return 0x120;
    if (major == 5 && minor == 1) return 0x121;
    if (major == 5 && minor == 2) return workstation ? 0x121 : 0x123;
    if (major == 6 && minor == 0) return workstation ? 0x225 : 0x228;
    if (major == 6 && minor == 1) return workstation ? 0x229 : 0x230;
    if (major == 6 && minor == 2) return workstation ? 0x408 : 0x409;
    if (major == 6 && minor == 3) return workstation ? 0x603 : 0x604;
    if (major == 10 && minor == 0) {
        if (workstation) return build < 21996 ? 0x1000 : 0x1100;
        if (build == 14393) return 0x1002;
        if (build == 17763) return 0x1004;
        return 0x1001;
    }
    return 0xFFFFFFFF;
}

uint32_t KaGetOsType() {
    // The version numbers uname gives belong to Linux, not to the Windows
    // family the table describes; no row applies.
    return 0xFFFFFFFF;
}

// Only these two machine strings count as 64-bit; any other, or a failed uname, gives false.
bool KaIsNative64Bit() {
    utsname u{};
    if (uname(&u) != 0) return false;
    return std::strcmp(u.machine, "x86_64") == 0 || std::strcmp(u.machine, "aarch64") == 0;
}

namespace {

// A short read counts as a failure, so callers never use a partly filled struct.
bool ReadAt(int fd, uint64_t offset, void* out, size_t size) {
    ssize_t got = pread(fd, out, size, static_cast<off_t>(offset));
    return got == static_cast<ssize_t>(size);
}

// Finds the ".note.ka.version" section of an ELF64 file and reads its note.
bool ReadVersionNote(int fd, uint16_t (&parts)[4]) {
    Elf64_Ehdr eh{};
    if (!ReadAt(fd, 0, &eh, sizeof(eh))) return false;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    // Section headers must have the ELF64 size and the string-table index must be in range,
    // otherwise the indexing below could step out of bounds.
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum)
        return false;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (!ReadAt(fd, eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
        return false;
    const Elf64_Shdr& strtab = sections[eh.e_shstrndx];
    // The name table is capped at 16 MiB (1 << 24), and one extra zero byte is added so strcmp
    // always stops inside the buffer.
    if (strtab.sh_size == 0 || strtab.sh_size > (1u << 24)) return false;
    std::vector<char> names(strtab.sh_size + 1, '\0');
    if (!ReadAt(fd, strtab.sh_offset, names.data(), strtab.sh_size)) return false;
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_name >= strtab.sh_size) continue;
        if (std::strcmp(&names[s.sh_name], ".note.ka.version") != 0) continue;
        KaVersionNote note{};
        // The first section with the matching name decides the result; a bad note there fails at
        // once, without looking at later sections.
        if (s.sh_size < sizeof(note) || !ReadAt(fd, s.sh_offset, &note, sizeof(note))) return false;
        if (note.namesz != 3 || note.descsz != 8 || std::memcmp(note.name, "Ka", 3) != 0)
            return false;
        // sizeof(parts) is 8, the size of the referenced array of four uint16_t, not the size of a
        // pointer.
        std::memcpy(parts, note.parts, sizeof(parts));
        return true;
    }
    return false;
}

}  // namespace

KaResult KaGetFileVersion(const char* modulePath, char* out, uint32_t* length) {
    if (modulePath == nullptr || length == nullptr) return KA_E_INVALID_PARAM;
    int fd = open(modulePath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return KaErrnoToWin32(errno);
    uint16_t parts[4] = {};
    bool found = ReadVersionNote(fd, parts);
    close(fd);
    if (!found) return KA_E_INVALID_PARAM;
    char text[32];
    int n =
        std::snprintf(text, sizeof(text), "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
    return KaCopyOutString(text, static_cast<size_t>(n), out, length);
}

KaResult KaGetModulePath(char* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) return KA_E_INVALID_PARAM;
    char path[4096];
    // readlink does not add a terminator, so one byte is kept free and the NUL is written by hand.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n < 0) return KaErrnoToWin32(errno);
    path[n] = '\0';
    return KaStrCopy(out, capacity, path) ? KA_OK : KA_E_BUFFER_TOO_SMALL;
}

KaResult KaGetModuleDir(char* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) return KA_E_INVALID_PARAM;
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n < 0) return KaErrnoToWin32(errno);
    path[n] = '\0';
    // The trailing slash is kept: "/opt/app/bin/tool" becomes "/opt/app/bin/".
    char* slash = std::strrchr(path, '/');
    if (slash != nullptr) slash[1] = '\0';
    size_t len = std::strlen(path);
    // On a short buffer the cut-down prefix is still written and terminated, and the error code
    // tells the caller it was cut.
    if (len + 1 > capacity) {
        std::memcpy(out, path, capacity - 1);
        out[capacity - 1] = '\0';
        return KA_E_BUFFER_TOO_SMALL;
    }
    std::memcpy(out, path, len + 1);
    return KA_OK;
}

KaResult KaGetExeDir(char* out) {
    // The caller's buffer must hold at least 260 bytes.
    return KaGetModuleDir(out, 260);
}

void KaGetUserName(char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return;
    out[0] = '\0';
    passwd pw{};
    passwd* result = nullptr;
    char buffer[1024];
    // The password entry for the effective user comes first, then the USER variable. If neither is
    // available, out stays empty.
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof(buffer), &result) == 0 && result != nullptr) {
        std::strncpy(out, result->pw_name, capacity - 1);
        out[capacity - 1] = '\0';
        return;
    }
    const char* env = std::getenv("USER");
    if (env != nullptr) {
        std::strncpy(out, env, capacity - 1);
        out[capacity - 1] = '\0';
    }
}

uint32_t KaGetCurrentThreadId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}
uint32_t KaGetCurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}

uint32_t KaGetTickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Milliseconds since an unspecified monotonic start, cut to 32 bits, so the count wraps about
    // every 49.7 days. For example, 5 s and 250,000,000 ns give 5250.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

uint32_t KaSleep(uint32_t milliseconds) {
    timespec ts{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
    // After a signal, nanosleep leaves the time still to sleep in ts, so the loop sleeps only for
    // the rest: 2500 ms starts as {2, 500000000}.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    return 0;
}
