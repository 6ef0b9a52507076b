// The byte stream every decoder reads through, with a standard I/O file
// implementation and a memory-block implementation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

class CxStream {
  public:
    virtual ~CxStream() = default;
    virtual bool Close() = 0;
    virtual size_t Read(void* buffer, size_t size, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t size, size_t count) = 0;
    virtual bool Seek(int64_t offset, int origin) = 0;
    virtual int64_t Tell() = 0;
    virtual int64_t Size() = 0;
    virtual bool Flush() = 0;
    virtual bool Eof() = 0;
    virtual long Error() = 0;
    virtual bool PutC(uint8_t c) { return Write(&c, 1, 1) == 1; }
    virtual long GetC() = 0;
    virtual char* GetS(char* buffer, int n) = 0;
    virtual long Scanf(const char* format, void* output) = 0;
};

class CxFileStream : public CxStream {
  public:
    // A stream made over a file never closes it; one made without a file
    // owns whatever Open gives it.
    explicit CxFileStream(FILE* file = nullptr) : m_fp(file), m_closeFile(file == nullptr) {}
    ~CxFileStream() override { Close(); }
    CxFileStream(const CxFileStream&) = delete;
    CxFileStream& operator=(const CxFileStream&) = delete;

    bool Open(const char* fileName, const char* mode);
    bool Close() override;
    size_t Read(void* buffer, size_t size, size_t count) override;
    size_t Write(const void* buffer, size_t size, size_t count) override;
    bool Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    int64_t Size() override;
    bool Flush() override;
    bool Eof() override;
    long Error() override;
    bool PutC(uint8_t c) override;
    long GetC() override;
    char* GetS(char* buffer, int n) override;
    long Scanf(const char* format, void* output) override;

  private:
    FILE* m_fp;
    bool m_closeFile;
};

class CxMemoryStream : public CxStream {
  public:
    // Over a caller's block: read only, never freed. Without a block: an
    // owned block that grows as it is written.
    CxMemoryStream(const uint8_t* buffer = nullptr, size_t size = 0);
    ~CxMemoryStream() override { Close(); }
    CxMemoryStream(const CxMemoryStream&) = delete;
    CxMemoryStream& operator=(const CxMemoryStream&) = delete;

    bool Close() override;
    size_t Read(void* buffer, size_t size, size_t count) override;
    size_t Write(const void* buffer, size_t size, size_t count) override;
    bool Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    int64_t Size() override;
    bool Flush() override;
    bool Eof() override;
    long Error() override;
    bool PutC(uint8_t c) override;
    long GetC() override;
    char* GetS(char* buffer, int n) override;
    long Scanf(const char* format, void* output) override;

    const uint8_t* GetBuffer() const { return m_buffer; }
    size_t GetCapacity() const { return m_capacity; }

  private:
    bool Grow(uint64_t needed);

    uint8_t* m_buffer = nullptr;
    size_t m_size = 0;
    bool m_freeOnClose = false;
    int64_t m_position = 0;
    size_t m_capacity = 0;
    bool m_ownsBlock = false;
};
