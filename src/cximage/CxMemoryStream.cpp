// Memory-block stream: reads a caller's block in place, or writes into a
// block of its own that grows in 64 KB steps.
#include <cstdlib>
#include <cstring>

#include "cximage/CxStream.h"

// Over a caller's block, the capacity is its size and the block is never freed. Without a block,
// Grow(1) gives an owned block of 0x10000 bytes.
CxMemoryStream::CxMemoryStream(const uint8_t* buffer, size_t size)
    : m_buffer(const_cast<uint8_t*>(buffer)),
      m_size(buffer ? size : 0),
      m_freeOnClose(buffer == nullptr),
      m_position(0),
      m_capacity(buffer ? size : 0),
      m_ownsBlock(buffer == nullptr) {
    // A stream made without a block owns one from the start, so a first
    // write has somewhere to go.
    if (!buffer) Grow(1);
}

// Only an owned block is freed. Afterwards, Tell, Size and Error return -1, and reads and writes
// return 0.
bool CxMemoryStream::Close() {
    if (m_buffer && m_freeOnClose) std::free(m_buffer);
    m_buffer = nullptr;
    m_size = 0;
    m_capacity = 0;
    return true;
}

bool CxMemoryStream::Grow(uint64_t needed) {
    if (needed <= m_capacity) return true;
    // A caller's block is never written past its end or reallocated.
    if (!m_ownsBlock) return false;
    // Rounds up to the next 64 KB step strictly above needed: both 0x10000 and 0x1FFFF give
    // 0x20000.
    const uint64_t capacity = (needed & ~uint64_t(0xFFFF)) + 0x10000;
    if (capacity > SIZE_MAX) return false;
    // A realloc of null acts as a fresh allocation. On failure, the old block and capacity stay as
    // they were.
    void* block = std::realloc(m_freeOnClose ? m_buffer : nullptr, size_t(capacity));
    if (!block) return false;
    m_buffer = static_cast<uint8_t*>(block);
    m_capacity = size_t(capacity);
    m_freeOnClose = true;
    return true;
}

size_t CxMemoryStream::Read(void* buffer, size_t size, size_t count) {
    if (!buffer || !m_buffer || size == 0) return 0;
    // A position at or past the end, reached by seeking beyond it, reads nothing.
    if (m_position < 0 || uint64_t(m_position) >= m_size) return 0;
    // The product is formed in 128 bits so that size * count cannot wrap. The copy stops at the
    // end of the data, and only whole items are counted: size 4 with 10 bytes left copies 10 bytes
    // and returns 2.
    const unsigned __int128 wanted = (unsigned __int128)size * count;
    const uint64_t left = m_size - uint64_t(m_position);
    const uint64_t n = wanted < left ? uint64_t(wanted) : left;
    std::memcpy(buffer, m_buffer + m_position, size_t(n));
    m_position += int64_t(n);
    return size_t(n / size);
}

size_t CxMemoryStream::Write(const void* buffer, size_t size, size_t count) {
    if (!m_buffer || !buffer || size == 0 || count == 0) return 0;
    const unsigned __int128 bytes = (unsigned __int128)size * count;
    // A write of more bytes than size_t can hold, or one at a negative position, writes nothing.
    if (bytes > SIZE_MAX || m_position < 0) return 0;
    const uint64_t end = uint64_t(m_position) + uint64_t(bytes);
    // Past the end of a caller's block Grow refuses, so the whole write fails and nothing is
    // copied.
    if (end > m_capacity && !Grow(end)) return 0;
    std::memcpy(m_buffer + m_position, buffer, size_t(bytes));
    m_position = int64_t(end);
    // The size only grows; overwriting inside the data keeps it.
    if (end > m_size) m_size = size_t(end);
    return count;
}

bool CxMemoryStream::Seek(int64_t offset, int origin) {
    if (!m_buffer) return false;
    int64_t pos;
    if (origin == SEEK_SET)
        pos = offset;
    else if (origin == SEEK_CUR)
        pos = m_position + offset;
    else if (origin == SEEK_END)
        pos = int64_t(m_size) + offset;
    else
        return false;
    // A negative target clamps to 0. A target past the end is kept, so a later write can extend
    // the data and Error reports 1 meanwhile.
    m_position = pos < 0 ? 0 : pos;
    return true;
}

int64_t CxMemoryStream::Tell() {
    return m_buffer ? m_position : -1;
}
int64_t CxMemoryStream::Size() {
    return m_buffer ? int64_t(m_size) : -1;
}
bool CxMemoryStream::Flush() {
    return m_buffer != nullptr;
}
bool CxMemoryStream::Eof() {
    return !m_buffer || uint64_t(m_position) >= m_size;
}
long CxMemoryStream::Error() {
    return m_buffer ? long(uint64_t(m_position) > m_size) : -1;
}

bool CxMemoryStream::PutC(uint8_t c) {
    if (!m_buffer) return false;
    if (uint64_t(m_position) >= m_capacity && !Grow(uint64_t(m_position) + 1)) return false;
    m_buffer[m_position++] = c;
    if (uint64_t(m_position) > m_size) m_size = size_t(m_position);
    return true;
}

long CxMemoryStream::GetC() {
    if (Eof()) return -1;
    return m_buffer[m_position++];
}

char* CxMemoryStream::GetS(char* buffer, int n) {
    if (!buffer || n <= 0) return nullptr;
    int i = 0;
    // Reads at most n - 1 bytes and keeps the newline. If the data end before that, it returns
    // null even though the bytes read were consumed.
    while (i < n - 1) {
        const long c = GetC();
        if (c == -1) return nullptr;
        buffer[i++] = char(c);
        if (c == '\n') break;
    }
    buffer[i] = 0;
    return buffer;
}

long CxMemoryStream::Scanf(const char*, void*) {
    return 0;
}
