// Standard I/O file stream: each operation maps to its stdio call.
#include <cstdio>

#include "cximage/CxStream.h"

// Any earlier file is closed first; the new FILE is owned, so Close will fclose it.
bool CxFileStream::Open(const char* fileName, const char* mode) {
    Close();
    m_fp = std::fopen(fileName, mode);
    m_closeFile = true;
    return m_fp != nullptr;
}

bool CxFileStream::Close() {
    bool ok = false;
    // Returns false with no file or one not owned; the pointer is cleared either way.
    if (m_fp && m_closeFile) ok = std::fclose(m_fp) == 0;
    m_fp = nullptr;
    return ok;
}

size_t CxFileStream::Read(void* buffer, size_t size, size_t count) {
    if (!m_fp) return 0;
    return std::fread(buffer, size, count, m_fp);
}

size_t CxFileStream::Write(const void* buffer, size_t size, size_t count) {
    if (!m_fp) return 0;
    return std::fwrite(buffer, size, count, m_fp);
}

bool CxFileStream::Seek(int64_t offset, int origin) {
    if (!m_fp) return false;
    return fseeko(m_fp, off_t(offset), origin) == 0;
}

int64_t CxFileStream::Tell() {
    if (!m_fp) return 0;
    return int64_t(ftello(m_fp));
}

// Finds the size by seeking to the end and back to the saved position; -1 with no file.
int64_t CxFileStream::Size() {
    if (!m_fp) return -1;
    const off_t pos = ftello(m_fp);
    fseeko(m_fp, 0, SEEK_END);
    const off_t size = ftello(m_fp);
    fseeko(m_fp, pos, SEEK_SET);
    return int64_t(size);
}

bool CxFileStream::Flush() {
    return m_fp && std::fflush(m_fp) == 0;
}
bool CxFileStream::Eof() {
    return !m_fp || std::feof(m_fp) != 0;
}
long CxFileStream::Error() {
    return m_fp ? std::ferror(m_fp) : -1;
}
bool CxFileStream::PutC(uint8_t c) {
    return m_fp && std::fputc(c, m_fp) == c;
}
// Returns a negative value at end of file or with no file, which DecodeExif treats as the end of
// the data.
long CxFileStream::GetC() {
    return m_fp ? std::getc(m_fp) : -1;
}
char* CxFileStream::GetS(char* buffer, int n) {
    return m_fp ? std::fgets(buffer, n, m_fp) : nullptr;
}

long CxFileStream::Scanf(const char* format, void* output) {
    if (!m_fp) return -1;
    return std::fscanf(m_fp, format, output);
}
