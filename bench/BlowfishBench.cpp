// Blowfish in ECB and CBC over 64 MiB: the component's stream operations between two in-memory
// streams, and the raw many-block step over one buffer, beside OpenSSL 3's Blowfish (legacy provider)
// without padding over the same bytes. Skipped with a message when the legacy provider is missing.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "blowfish/Blowfish.h"

namespace {

using namespace ruririvuda;

// Equals 8,388,608 whole blocks of 8 bytes, so the peer can run with padding off.
constexpr std::size_t k64MiB = 64 << 20;
// Setup passes this array with 15 and 16, and the IV with 7 and 8: the last index and the length.
// Resizing an array means changing both numbers, and the key's 16 also stands in Blocks and Peer.
const uint8 kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                        0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};
const uint8 kIv[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

const std::string& Plain64MiB() {
    static const std::string plain = [] {
        std::string b(k64MiB, '\0');
        std::mt19937 random(20261222);
        for (auto& c : b) c = static_cast<char>(random() >> 24);
        return b;
    }();
    return plain;
}

// Mode and direction in one value, so that a single capture argument selects the whole case for
// the three benchmark functions.
enum TCase { kEcbEncrypt, kEcbDecrypt, kCbcEncrypt, kCbcDecrypt };

// Sets the IV in the ECB cases too, which keeps the preparation the same for all four.
void Setup(TBlowfish& bf, TCase c) {
    bf.SetKeyFromBytes(kKey, 15, 16);
    bf.SetCipherMode(c == kEcbEncrypt || c == kEcbDecrypt ? ECB : CBC);
    bf.SetIVFromBytes(kIv, 7, 8);
}

bool Encrypting(TCase c) {
    return c == kEcbEncrypt || c == kCbcEncrypt;
}

// Times the component with its streams. For decryption, the same object first makes the cipher
// text outside the timing, under the key, mode and IV from Setup.
void Streams(benchmark::State& state, TCase c) {
    TBlowfish bf;
    Setup(bf, c);
    TMemoryStream plain(Plain64MiB()), cipher;
    if (!Encrypting(c)) bf.EncryptStreamTo(plain, cipher);
    TMemoryStream& in = Encrypting(c) ? plain : cipher;
    TMemoryStream out;
    // Makes the output's memory before the timing, with one 8-byte block of room beyond the input.
    out.SetSize(in.Size() + 8);
    for (auto _ : state) {
        // Starts each iteration from the IV that Setup used, which is also the one the cipher text
        // was made with.
        bf.SetIVFromBytes(kIv, 7, 8);
        Encrypting(c) ? bf.EncryptStreamTo(in, out) : bf.DecryptStreamTo(in, out);
        benchmark::DoNotOptimize(out.Memory());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64MiB));
    state.SetLabel(BlowfishProvider());
}

// The block step the component runs underneath, without the streams: the many-block calls (CBC
// encryption, serial by nature, one block at a time on words).
void Blocks(benchmark::State& state, TCase c) {
    // The key is expanded once, outside the timing. The schedule costs 521 block encryptions
    // (1,042 words, two per block), which is nothing beside the 8,388,608 blocks of one iteration.
    TBlowfishTables tables;
    BlowfishExpandKey(tables, kKey, 16);
    // A private copy, because the block calls work in place and the shared plain text must stay
    // unchanged. From the second iteration on, the input is the previous output; the amount of
    // work stays the same.
    std::vector<uint8> data(Plain64MiB().begin(), Plain64MiB().end());
    const std::size_t blocks = k64MiB / 8;
    for (auto _ : state) {
        // A fresh copy of the IV per iteration, so whatever a call leaves in the chain does not
        // reach the next one.
        uint8 chain[8];
        std::memcpy(chain, kIv, 8);
        switch (c) {
        case kEcbEncrypt:
        case kEcbDecrypt:
            BlowfishBlocksECB(tables, data.data(), data.data(), blocks, c == kEcbEncrypt);
            break;
        // CBC decryption has a many-block call because each plain block depends on two cipher
        // blocks that are already there, not on an earlier result.
        case kCbcDecrypt:
            BlowfishBlocksCBCDecrypt(tables, chain, data.data(), data.data(), blocks);
            break;
        case kCbcEncrypt:
            BlowfishBlocksChained(tables, chain, data.data(), data.data(), blocks, TChainedStep::CBCEncrypt);
            break;
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64MiB));
    state.SetLabel(BlowfishProvider());
}

void Peer(benchmark::State& state, TCase c) {
    // Loading a provider explicitly stops OpenSSL from loading the default one by itself, so both
    // are named here.
    if (!OSSL_PROVIDER_load(nullptr, "legacy") || !OSSL_PROVIDER_load(nullptr, "default")) {
        state.SkipWithError("OpenSSL's legacy provider (Blowfish) is not available");
        return;
    }
    // A fetched cipher is owned by the caller, hence the EVP_CIPHER_free at the end. When the
    // fetch fails, there is nothing to release yet.
    EVP_CIPHER* cipher =
        EVP_CIPHER_fetch(nullptr, c == kEcbEncrypt || c == kEcbDecrypt ? "BF-ECB" : "BF-CBC", nullptr);
    if (!cipher) {
        state.SkipWithError("OpenSSL's Blowfish cannot be fetched");
        return;
    }
    const std::string& in = Plain64MiB();
    std::vector<unsigned char> out(k64MiB + 8);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const bool encrypt = Encrypting(c);
    for (auto _ : state) {
        int length = 0, tail = 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
        const int n = static_cast<int>(in.size());
        // The order matters: the cipher is chosen without a key, then the key length is set, and
        // only then is the key read at that length. This repeats per iteration, so the peer's time
        // includes its key schedule.
        const bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, encrypt) == 1 &&
                        EVP_CIPHER_CTX_set_key_length(ctx, 16) == 1 &&
                        EVP_CipherInit_ex(ctx, nullptr, nullptr, kKey, kIv, encrypt) == 1 &&
                        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                        EVP_CipherUpdate(ctx, out.data(), &length, bytes, n) == 1 &&
                        EVP_CipherFinal_ex(ctx, out.data() + length, &tail) == 1;
        if (!ok) {
            state.SkipWithError("EVP Blowfish failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64MiB));
}

// Registers three benchmarks per case. For ECB_encrypt, the rows "stream" and "blocks" both stand
// beside "Blowfish_ECB_encrypt_64MiB/peer". The last statement has no semicolon, because the line
// that uses the macro supplies it.
#define BLOWFISH_BENCH(label, c)                                                                             \
    BENCHMARK_CAPTURE(Streams, label, c)                                                                     \
        ->Name("Blowfish_" #label "_64MiB/ours_stream")                                                      \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(Blocks, label, c)                                                                      \
        ->Name("Blowfish_" #label "_64MiB/ours_blocks")                                                      \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(Peer, label, c)->Name("Blowfish_" #label "_64MiB/peer")->Unit(benchmark::kMillisecond)

BLOWFISH_BENCH(ECB_encrypt, kEcbEncrypt);
BLOWFISH_BENCH(ECB_decrypt, kEcbDecrypt);
BLOWFISH_BENCH(CBC_encrypt, kCbcEncrypt);
BLOWFISH_BENCH(CBC_decrypt, kCbcDecrypt);

} // namespace
