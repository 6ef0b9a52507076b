// Throughput of the crypto library beside OpenSSL's on the same inputs:
// SHA-256, SHA-1, AES-256-CBC, SM4-CBC and HMAC-SHA-256 on 64-byte and
// 16 KiB messages. After the run it prints each pair as a ratio, then runs
// itself again with OPENSSL_ia32cap=0 so that OpenSSL takes its generic code
// path (no AES-NI, SHA extensions or vector units).
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "runtime/crypto/KaCrypto.h"

namespace {
// Builds the same deterministic bytes for ours and OpenSSL: byte i is i*131+7 cut to 8 bits, so
// i=0 gives 7, i=1 gives 138 and i=2 gives 269-256=13.
std::vector<uint8_t> Message(size_t n) {
    std::vector<uint8_t> m(n);
    for (size_t i = 0; i < n; ++i) m[i] = uint8_t(i * 131 + 7);
    return m;
}
// AES-256 takes all 32 bytes; OpenSSL's SM4-CBC takes a 16-byte key and so reads only the first
// 16.
const uint8_t kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const uint8_t kIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

// out has 64 bytes, enough for any digest size. Bytes processed is iterations times message
// length, so the reporter's bytes_per_second comparison divides equal work.
void Ours_Hash(benchmark::State& state, uint32_t id) {
    auto m = Message(size_t(state.range(0)));
    uint8_t out[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(KaAlgHash(id, m.data(), m.size(), out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void OpenSsl_Hash(benchmark::State& state, const char* name) {
    auto m = Message(size_t(state.range(0)));
    // The digest is fetched once, outside the timed loop. EVP_Digest then does init, update and
    // final on every pass.
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    uint8_t out[64];
    unsigned int length = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_Digest(m.data(), m.size(), out, &length, md, nullptr));
        benchmark::ClobberMemory();
    }
    EVP_MD_free(md);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// out is exactly the message size. Both sizes, 64 and 16384, are whole 16-byte blocks. length is
// reset each pass because the call takes it as the room available.
void Ours_Cbc(benchmark::State& state, uint32_t id) {
    auto m = Message(size_t(state.range(0)));
    std::vector<uint8_t> out(m.size());
    for (auto _ : state) {
        uint32_t length = uint32_t(out.size());
        benchmark::DoNotOptimize(
            KaAlgEncryptIv(id, kKey, kIv, m.data(), uint32_t(m.size()), out.data(), &length));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void OpenSsl_Cbc(benchmark::State& state, const char* name) {
    auto m = Message(size_t(state.range(0)));
    // The 16 spare bytes are room for one block. With padding off and block-multiple inputs, the
    // output is the input's length.
    std::vector<uint8_t> out(m.size() + 16);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // This first init only binds the cipher with no key or IV; the key and IV are set inside the
    // loop.
    EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (auto _ : state) {
        // A fresh key schedule per message, as the library call does.
        int n = 0;
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, kKey, kIv);
        // No EVP_EncryptFinal_ex: with padding off and whole blocks, Update already writes every
        // output byte.
        benchmark::DoNotOptimize(EVP_EncryptUpdate(ctx, out.data(), &n, m.data(), int(m.size())));
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void Ours_HmacSha256(benchmark::State& state) {
    auto m = Message(size_t(state.range(0)));
    uint8_t out[32];
    for (auto _ : state) {
        uint32_t length = sizeof(out);
        benchmark::DoNotOptimize(
            KaAlgHmac(KA_HASH_SHA256, kKey, 32, m.data(), uint32_t(m.size()), out, &length));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void OpenSsl_HmacSha256(benchmark::State& state) {
    auto m = Message(size_t(state.range(0)));
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    // A writable array because the OSSL_PARAM constructor takes char*. Its length argument 0 lets
    // OpenSSL take the length from the terminating NUL.
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    uint8_t out[32];
    for (auto _ : state) {
        size_t length = 0;
        // Re-initialising with the key each pass redoes the HMAC key setup, matching the one-shot
        // library call it is compared with.
        EVP_MAC_init(ctx, kKey, 32, params);
        EVP_MAC_update(ctx, m.data(), m.size());
        benchmark::DoNotOptimize(EVP_MAC_final(ctx, out, &length, sizeof(out)));
        benchmark::ClobberMemory();
    }
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Each pair shares a label under "Ours/" and "OpenSsl/", giving run names such as
// "Ours/SHA-256/64"; PairsByPrefix("Ours/", "OpenSsl/") matches them by that label and PrintRatios
// by the argument after the last slash.
void Register() {
    struct Hash {
        const char* label;
        uint32_t id;
        const char* name;
    } hashes[] = {{"SHA-256", KA_HASH_SHA256, "SHA256"}, {"SHA-1", KA_HASH_SHA1, "SHA1"}};
    for (const Hash& h : hashes) {
        benchmark::RegisterBenchmark((std::string("Ours/") + h.label).c_str(), Ours_Hash, h.id)
            ->Arg(64)
            ->Arg(16384);
        benchmark::RegisterBenchmark((std::string("OpenSsl/") + h.label).c_str(), OpenSsl_Hash,
                                     h.name)
            ->Arg(64)
            ->Arg(16384);
    }
    struct Cipher {
        const char* label;
        uint32_t id;
        const char* name;
    } ciphers[] = {{"AES-256-CBC", KA_CIPHER_AES256, "AES-256-CBC"},
                   {"SM4-CBC", KA_CIPHER_SM4, "SM4-CBC"}};
    for (const Cipher& c : ciphers) {
        benchmark::RegisterBenchmark((std::string("Ours/") + c.label).c_str(), Ours_Cbc, c.id)
            ->Arg(64)
            ->Arg(16384);
        benchmark::RegisterBenchmark((std::string("OpenSsl/") + c.label).c_str(), OpenSsl_Cbc,
                                     c.name)
            ->Arg(64)
            ->Arg(16384);
    }
    benchmark::RegisterBenchmark("Ours/HMAC-SHA-256", Ours_HmacSha256)->Arg(64)->Arg(16384);
    benchmark::RegisterBenchmark("OpenSsl/HMAC-SHA-256", OpenSsl_HmacSha256)->Arg(64)->Arg(16384);
}
}  // namespace

int main(int argc, char** argv) {
    // The environment is read when libcrypto starts, so the generic pass
    // needs a fresh process.
    const bool generic = std::getenv("OPENSSL_ia32cap") != nullptr;
    // The full argument list is copied first because benchmark::Initialize removes the flags it
    // recognises from argv and lowers argc. The re-exec needs the original list.
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    benchmark::Initialize(&argc, argv);
    Register();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(std::string("Ours / OpenSSL (") +
                             (generic ? "OPENSSL_ia32cap=0, generic code" : "OpenSSL as it is") +
                             ")",
                         "OpenSSL", reporter.PairsByPrefix("Ours/", "OpenSsl/"));
    // Output is flushed before execv replaces the process image, or buffered lines would be lost.
    benchmark::Shutdown();
    std::fflush(stdout);
    // The second run finds OPENSSL_ia32cap set, takes the generic branch and returns, so the
    // program executes itself once at most.
    if (!generic) {
        setenv("OPENSSL_ia32cap", "0", 1);
        std::printf("\n=== again with OPENSSL_ia32cap=0 ===\n");
        std::fflush(stdout);
        // execv passes the current environment on, including the variable just set. The lines
        // after it run only if the exec fails.
        execv("/proc/self/exe", args.data());
        std::perror("execv");
        return 1;
    }
    return 0;
}
