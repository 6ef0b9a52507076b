// The authenticator's side of PIN protocol one, computed with OpenSSL alone:
// the reference our host's values are checked against.
#pragma once
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

class RefPinKey {
  public:
    RefPinKey();  // a fresh P-256 key
    ~RefPinKey();
    RefPinKey(const RefPinKey&) = delete;
    RefPinKey& operator=(const RefPinKey&) = delete;

    Bytes Point() const;       // X || Y
    Bytes PrivateKey() const;  // 32 bytes, big-endian
    // The key-agreement reply as a key sends it: status 0 and its COSE key.
    Bytes KeyAgreementReply() const;
    // SHA-256 of the X coordinate of ECDH with the platform's point.
    Bytes SharedSecret(const Bytes& platformPoint) const;

  private:
    EVP_PKEY* m_key = nullptr;
};

Bytes RefSha256(const Bytes& data);
Bytes RefHmacSha256(const Bytes& key, const Bytes& data);
// AES-256-CBC with a zero IV, no padding.
Bytes RefAes256Cbc(bool encrypt, const Bytes& key, const Bytes& in);
// Three-key 3DES-CBC with a zero IV, no padding.
Bytes RefDes3Cbc(bool encrypt, const Bytes& key, const Bytes& in);
Bytes Slice(const Bytes& b, size_t from, size_t n);
Bytes Concat(std::initializer_list<Bytes> parts);
