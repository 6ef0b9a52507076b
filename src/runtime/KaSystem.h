// Operating-system queries: version, type, paths, identities, sleeps.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/KaResult.h"

void KaGetOsVersion(uint32_t* major, uint32_t* minor, uint32_t* build);
// The system family code of a Windows version record; 0xFFFFFFFF for any
// system outside the table (every Linux system).
uint32_t KaGetOsType();
// The table itself, for a given version record.
uint32_t KaOsTypeFromVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t platformId,
                             bool workstation);
bool KaIsNative64Bit();

// The module's file version as "a.b.c.d", read from the version note that
// KA_DEFINE_FILE_VERSION places in an executable.
KaResult KaGetFileVersion(const char* modulePath, char* out, uint32_t* length);
// The executable's directory, its trailing separator kept.
KaResult KaGetModuleDir(char* out, uint32_t capacity);
KaResult KaGetExeDir(char* out /* 260 bytes */);
// Full path of the running executable.
KaResult KaGetModulePath(char* out, uint32_t capacity);
// The user name of the process, cut to fit.
void KaGetUserName(char* out, size_t capacity);

uint32_t KaGetCurrentThreadId();
uint32_t KaGetCurrentProcessId();
uint32_t KaGetTickCount();
uint32_t KaSleep(uint32_t milliseconds);

// Version note layout read by KaGetFileVersion.
struct KaVersionNote {
    uint32_t namesz;
    uint32_t descsz;
    uint32_t type;
    char name[4];
    uint16_t parts[4];
};

#define KA_DEFINE_FILE_VERSION(a, b, c, d)                                    \
    extern "C" __attribute__((section(".note.ka.version"), used, aligned(4))) \
    const KaVersionNote g_kaFileVersionNote = {3, 8, 1, {'K', 'a', 0, 0}, {(a), (b), (c), (d)}}
