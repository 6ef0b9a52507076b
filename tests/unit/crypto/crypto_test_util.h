// Helpers shared by the crypto tests: hex text, seeded random data and
// OpenSSL as the independent reference.
#pragma once
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes FromHex(const std::string& hex);
std::string ToHex(const uint8_t* data, size_t length);
inline std::string ToHex(const Bytes& b) {
    return ToHex(b.data(), b.size());
}

// Deterministic pseudo-random test data.
class TestRandom {
  public:
    explicit TestRandom(uint32_t seed) : engine_(seed) {}
    Bytes Take(size_t n);
    size_t Below(size_t limit) {
        return std::uniform_int_distribution<size_t>(0, limit - 1)(engine_);
    }

  private:
    std::mt19937 engine_;
};

// Every hash id that computes a digest and that OpenSSL 3.0 also has, with
// OpenSSL's name for it.
struct RefHash {
    uint32_t id;
    const char* opensslName;
};
extern const std::vector<RefHash> kRefHashes;

// Loads the default and legacy providers once (DES, RC2 and RC4 live in
// the legacy one).
void LoadOpenSslProviders();

// OpenSSL's digest of data, by EVP name ("SHA256", "SM3", ...).
Bytes RefDigest(const char* name, const Bytes& data);
// OpenSSL's HMAC by digest name.
Bytes RefHmac(const char* name, const Bytes& key, const Bytes& data);
// OpenSSL's cipher without padding; rc2Bits > 0 sets RC2's effective bits.
Bytes RefCipher(const EVP_CIPHER* cipher, bool encrypt, const Bytes& key, const Bytes& iv,
                const Bytes& in, int rc2Bits = 0);
