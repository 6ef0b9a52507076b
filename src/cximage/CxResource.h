// Resources by numeric id: a registry filled by tables that the build
// generates from res/ (see cmake/CxResources.cmake). Each generated table
// registers itself when its object file is linked into a program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct CxResourceEntry {
    uint32_t id;
    const char* type;  // "BITMAP", "PNG", ...
    const char* name;  // file name under res/, for diagnostics
    const uint8_t* data;
    size_t size;
};

// Adds a table; later tables win for the same id and type.
void CxRegisterResources(const CxResourceEntry* entries, size_t count);
// Null when no resource of that id and type is registered.
const CxResourceEntry* CxFindResource(uint32_t id, const char* type);
// The ids of every registered resource of that type, ascending, each once.
std::vector<uint32_t> CxResourceIds(const char* type);
