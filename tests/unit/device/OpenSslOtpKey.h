// The key's side of the OTP key agreement, played with OpenSSL alone: its
// P-256 key pair, and the decryption of a write payload the host sealed for
// it. Independent of the program's own crypto library.
#pragma once
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

class OpenSslOtpKey {
  public:
    OpenSslOtpKey();
    ~OpenSslOtpKey();
    OpenSslOtpKey(const OpenSslOtpKey&) = delete;
    OpenSslOtpKey& operator=(const OpenSslOtpKey&) = delete;

    // X || Y of the key's public point.
    std::vector<uint8_t> Point() const;
    // The data of a write APDU: the host's point, then the ciphertext. The
    // IV is given, or (empty) the head of the shared X. Returns the
    // plaintext with its PKCS#7 padding removed; empty when anything fails.
    std::vector<uint8_t> Open(const std::vector<uint8_t>& data,
                              const std::vector<uint8_t>& iv) const;

  private:
    EVP_PKEY* m_key = nullptr;
};
