// A byte vector for secrets and for the frames that carry them: its bytes
// are wiped when it is cleared, resized down or destroyed.
#pragma once
#include <string.h>

#include <cstdint>
#include <vector>

class SecureBytes {
  public:
    SecureBytes() = default;
    explicit SecureBytes(size_t n) : m_bytes(n) {}
    SecureBytes(const uint8_t* data, size_t n) : m_bytes(data, data + n) {}
    SecureBytes(const SecureBytes&) = default;
    SecureBytes& operator=(const SecureBytes& other) {
        if (this != &other) {
            Wipe();
            m_bytes = other.m_bytes;
        }
        return *this;
    }
    ~SecureBytes() { Wipe(); }

    uint8_t* data() { return m_bytes.data(); }
    const uint8_t* data() const { return m_bytes.data(); }
    // The bytes as characters, for a buffer that holds a text (a seed's).
    char* text() { return reinterpret_cast<char*>(m_bytes.data()); }
    size_t size() const { return m_bytes.size(); }
    uint32_t size32() const { return static_cast<uint32_t>(m_bytes.size()); }
    bool empty() const { return m_bytes.empty(); }
    uint8_t& operator[](size_t i) { return m_bytes[i]; }
    const uint8_t& operator[](size_t i) const { return m_bytes[i]; }

    // Growing may move the bytes: the old block is wiped first, so no copy
    // of a secret is left behind in freed memory.
    void Append(const uint8_t* data, size_t n) {
        if (m_bytes.size() + n > m_bytes.capacity()) {
            std::vector<uint8_t> bigger;
            bigger.reserve((m_bytes.size() + n) * 2);
            bigger.assign(m_bytes.begin(), m_bytes.end());
            Wipe();
            m_bytes.swap(bigger);
        }
        m_bytes.insert(m_bytes.end(), data, data + n);
    }
    void Push(uint8_t b) { Append(&b, 1); }
    void Resize(size_t n) {
        if (n < m_bytes.size()) explicit_bzero(m_bytes.data() + n, m_bytes.size() - n);
        if (n > m_bytes.capacity()) {
            SecureBytes bigger;
            bigger.m_bytes.reserve(n);
            bigger.Append(data(), size());
            Wipe();
            m_bytes.swap(bigger.m_bytes);
        }
        m_bytes.resize(n);
    }
    void Clear() {
        Wipe();
        m_bytes.clear();
    }

  private:
    void Wipe() {
        if (!m_bytes.empty()) explicit_bzero(m_bytes.data(), m_bytes.size());
    }
    std::vector<uint8_t> m_bytes;
};

// Wipes a fixed buffer (a packet, a key, a digest) when its scope ends, on
// every way out.
class ScopedWipe {
  public:
    ScopedWipe(void* p, size_t n) : m_p(p), m_n(n) {}
    ~ScopedWipe() { explicit_bzero(m_p, m_n); }
    ScopedWipe(const ScopedWipe&) = delete;
    ScopedWipe& operator=(const ScopedWipe&) = delete;

  private:
    void* m_p;
    size_t m_n;
};
