// AES-256 in ECB and CBC over 64 MiB: our stream drivers between two in-memory streams (the input
// rewound and the output emptied each iteration; both reused, so the output keeps its capacity) beside
// OpenSSL's EVP AES-256-ECB / AES-256-CBC without padding over the same 64 MiB buffer. Our side also
// copies through the streams and writes the layout's chain and final blocks. Plus the 32-byte key from
// the default pass phrase, per call; the service's cost per call for a 64-byte text (encrypted to Base64,
// and back) beside EVP with its key set-up and EVP_EncodeBlock / EVP_DecodeBlock for the text form; and
// LoadAES with its key derivation beside EVP's SHA-256 of the same pass phrase and a key set-up.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <RURirivuda/Factories.h>

#include "engine/LbCipher.h"
#include "engine/LbProc.h"
#include "engine/LbString.h"
#include "platform/Cpu.h"
#include "platform/Streams.h"

namespace {

using namespace ruririvuda;

// This is 67,108,864 bytes, or 4,194,304 whole AES blocks. The peer needs whole blocks because it
// turns padding off, and the count still fits the int length that EVP takes.
constexpr std::size_t k64MiB = 64 << 20;

// Both sides use these 32 bytes, so both run the 14 rounds of AES-256.
const uint8 kKey[32] = {0x60, 0x3D, 0xEB, 0x10, 0x15, 0xCA, 0x71, 0xBE, 0x2B, 0x73, 0xAE,
                        0xF0, 0x85, 0x7D, 0x77, 0x81, 0x1F, 0x35, 0x2C, 0x07, 0x3B, 0x61,
                        0x08, 0xD7, 0x2D, 0x98, 0x10, 0xA3, 0x09, 0x14, 0xDF, 0xF4};
// Goes to the peer alone, since the stream drivers have no parameter for an IV. ECB ignores it,
// CBC chains from it.
const uint8 kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The bytes are made on the first call and then shared by reference. Callers ask for them before
// their timing loop, so generating them is not measured.
const std::string& Plain64MiB() {
    static const std::string plain = [] {
        std::string b(k64MiB, '\0');
        // The standard fixes the output sequence of mt19937, so a constant seed gives the same
        // bytes in every run.
        std::mt19937 random(20261222);
        for (auto& c : b) c = static_cast<char>(random() >> 24);
        return b;
    }();
    return plain;
}

using TDriver = void (*)(TStream&, TStream&, const void*, int32, bool);

// The rounds a figure runs: the chosen ones, or a narrower form for comparison (where the machine has
// the chosen form, else the label says what ran).
enum class TForm { Chosen, Vaes256, Aesni };

// Times one driver in one direction. The form is chosen through feature switches that outlive the
// call, so they are set before the first driver call and put back after the last.
void Ours(benchmark::State& state, TDriver driver, bool encrypt, TForm form = TForm::Chosen) {
    // Chosen leaves both features on, Vaes256 turns off only Avx512f, and Aesni turns off both.
    SetCpuFeatureAllowed(TCpuFeature::Avx512f, form == TForm::Chosen);
    SetCpuFeatureAllowed(TCpuFeature::Vaes, form != TForm::Aesni);
    // Decrypting reads our own cipher text of the 64 MiB.
    TMemoryStream plain(Plain64MiB()), cipher;
    // Runs once, outside the timing. It uses the same key and driver, so the timed decryption gets
    // a layout it can read.
    if (!encrypt) driver(plain, cipher, kKey, 32, true);
    TMemoryStream& in = encrypt ? plain : cipher;
    TMemoryStream out;
    // Grows the output before the timing, with 32 bytes of room beyond the input, so the loop does
    // not begin by allocating 64 MiB.
    out.SetSize(in.Size() + 32);
    for (auto _ : state) {
        in.SetPosition(0);
        out.SetSize(0);
        driver(in, out, kKey, 32, encrypt);
        benchmark::DoNotOptimize(out.Memory());
    }
    // Counts the 64 MiB of plain text in both directions, although the cipher stream also holds
    // the layout's extra blocks. This keeps the figure comparable with the peer's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64MiB));
    // Has to come before the switches are restored, so that the provider is asked under the
    // settings the loop ran with.
    state.SetLabel(RijndaelProvider());
    // Without this, benchmarks that run later in the process would inherit the narrower form.
    SetCpuFeatureAllowed(TCpuFeature::Avx512f, true);
    SetCpuFeatureAllowed(TCpuFeature::Vaes, true);
}

// Decryption takes the same random bytes as if they were cipher text. With padding off, any whole
// number of blocks decrypts without an error, and AES does the same work whatever the bytes are.
void Peer(benchmark::State& state, const EVP_CIPHER* cipher, bool encrypt) {
    const std::string& in = Plain64MiB();
    // One spare block, the margin EVP asks for beyond the input length. With whole blocks and no
    // padding, the final call adds nothing.
    std::vector<unsigned char> out(k64MiB + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int length = 0, tail = 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
        const int n = static_cast<int>(in.size());
        // The key is set up inside the loop because our driver also receives the raw key on each
        // call. The chain stops at the first step that does not return 1.
        const bool ok = encrypt ? EVP_EncryptInit_ex(ctx, cipher, nullptr, kKey, kIv) == 1 &&
                                      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                                      EVP_EncryptUpdate(ctx, out.data(), &length, bytes, n) == 1 &&
                                      EVP_EncryptFinal_ex(ctx, out.data() + length, &tail) == 1
                                : EVP_DecryptInit_ex(ctx, cipher, nullptr, kKey, kIv) == 1 &&
                                      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                                      EVP_DecryptUpdate(ctx, out.data(), &length, bytes, n) == 1 &&
                                      EVP_DecryptFinal_ex(ctx, out.data() + length, &tail) == 1;
        // After SkipWithError the loop has to be left by hand; the break still reaches the release
        // of the context below.
        if (!ok) {
            state.SkipWithError("EVP cipher failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64MiB));
}

// The name given here replaces the generated one, and the table depends on it: the part before the
// slash is the work, and "ours" or "peer" picks the column.
BENCHMARK_CAPTURE(Ours, ecb_encrypt, RijndaelStreamECB, true)
    ->Name("AES256_ECB_encrypt_64MiB/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, ecb_encrypt, EVP_aes_256_ecb(), true)
    ->Name("AES256_ECB_encrypt_64MiB/peer")
    ->Unit(benchmark::kMillisecond);
// The table reads "ours_vaes256" as the form "vaes256" and sets the row "AES256_ECB_encrypt_64MiB
// (vaes256)" beside the same peer as the plain "ours" row.
BENCHMARK_CAPTURE(Ours, ecb_encrypt_vaes256, RijndaelStreamECB, true, TForm::Vaes256)
    ->Name("AES256_ECB_encrypt_64MiB/ours_vaes256")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, ecb_encrypt_aesni, RijndaelStreamECB, true, TForm::Aesni)
    ->Name("AES256_ECB_encrypt_64MiB/ours_aesni")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, ecb_decrypt, RijndaelStreamECB, false)
    ->Name("AES256_ECB_decrypt_64MiB/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, ecb_decrypt, EVP_aes_256_ecb(), false)
    ->Name("AES256_ECB_decrypt_64MiB/peer")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, ecb_decrypt_vaes256, RijndaelStreamECB, false, TForm::Vaes256)
    ->Name("AES256_ECB_decrypt_64MiB/ours_vaes256")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, ecb_decrypt_aesni, RijndaelStreamECB, false, TForm::Aesni)
    ->Name("AES256_ECB_decrypt_64MiB/ours_aesni")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, cbc_encrypt, RijndaelStreamCBC, true)
    ->Name("AES256_CBC_encrypt_64MiB/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, cbc_encrypt, EVP_aes_256_cbc(), true)
    ->Name("AES256_CBC_encrypt_64MiB/peer")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, cbc_encrypt_vaes256, RijndaelStreamCBC, true, TForm::Vaes256)
    ->Name("AES256_CBC_encrypt_64MiB/ours_vaes256")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, cbc_encrypt_aesni, RijndaelStreamCBC, true, TForm::Aesni)
    ->Name("AES256_CBC_encrypt_64MiB/ours_aesni")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, cbc_decrypt, RijndaelStreamCBC, false)
    ->Name("AES256_CBC_decrypt_64MiB/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, cbc_decrypt, EVP_aes_256_cbc(), false)
    ->Name("AES256_CBC_decrypt_64MiB/peer")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, cbc_decrypt_vaes256, RijndaelStreamCBC, false, TForm::Vaes256)
    ->Name("AES256_CBC_decrypt_64MiB/ours_vaes256")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, cbc_decrypt_aesni, RijndaelStreamCBC, false, TForm::Aesni)
    ->Name("AES256_CBC_decrypt_64MiB/ours_aesni")
    ->Unit(benchmark::kMillisecond);

// 64 bytes per call: the four blocks on a prepared key schedule, beside EVP on an initialised context;
// and the encrypted text of 64 bytes, key set-up and Base64 included.
void OursBlocks64(benchmark::State& state) {
    TRijndaelContext context;
    RijndaelInit(kKey, 32, context, true);
    uint8 block[64] = {};
    for (auto _ : state) {
        RijndaelBlocksECB(context, block, block, 4);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 64));
    state.SetLabel(RijndaelProvider());
}
BENCHMARK(OursBlocks64)->Name("AES256_ECB_64B/ours");

void PeerBlocks64(benchmark::State& state) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    unsigned char block[64] = {};
    int length = 0;
    if (EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, kKey, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1)
        state.SkipWithError("EVP cipher failed");
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx, block, &length, block, 64);
        benchmark::DoNotOptimize(block);
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 64));
}
BENCHMARK(PeerBlocks64)->Name("AES256_ECB_64B/peer");

void OursText64(benchmark::State& state) {
    const Text text(64, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(RijndaelStringECB(text, kKey, 32, true));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 64));
    state.SetLabel(RijndaelProvider());
}
BENCHMARK(OursText64)->Name("AES256_text_64B/ours");

// Counts no bytes, so its result is a time per call. Its registered name has no slash, so the
// ratio table passes over it and it shows in the console output alone.
void KeyFromDefaultPassphrase(benchmark::State& state) {
    // Built before the loop, so that constructing the text is not part of the measured call.
    const Text phrase =
        "Ecnfejj Vzypcbb Atlynfw; Qhcvyp: Zofsjsk; pzulqentavromxiwygekbolpqarnzetuvxo7mlykqebgwnpoftrc";
    uint8 key[32];
    for (auto _ : state) {
        KeyFromPassphrase(key, 32, phrase);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(KeyFromDefaultPassphrase)->Name("KeyFromPassphrase");

const Text kText64(64, 't');

void OursText(benchmark::State& state, bool encrypt) {
    ICrypto* service = nullptr;
    LoadAES(&service);
    const Text cipher = service->TextEncrypt(kText64);
    for (auto _ : state)
        benchmark::DoNotOptimize(encrypt ? service->TextEncrypt(kText64) : service->TextDecrypt(cipher));
    service->Release();
}
BENCHMARK_CAPTURE(OursText, encrypt_64B, true)->Name("AES256_CBC_text_64B_encrypt/ours");
BENCHMARK_CAPTURE(OursText, decrypt_64B, false)->Name("AES256_CBC_text_64B_decrypt/ours");

// The same work through EVP: a random chain block, the key set-up, 80 bytes (64 and the layout's final
// block, as many as ours) and the text form.
void PeerText(benchmark::State& state, bool encrypt) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    unsigned char cipher[96], plain[96], text[160];
    int length = 0, tail = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kKey, kIv);
    EVP_EncryptUpdate(ctx, cipher + 16, &length, reinterpret_cast<const unsigned char*>(kText64.data()), 64);
    EVP_EncryptFinal_ex(ctx, cipher + 16 + length, &tail);
    std::memcpy(cipher, kIv, 16);
    const int textLength = EVP_EncodeBlock(text, cipher, 96);
    for (auto _ : state) {
        bool ok;
        if (encrypt) {
            ok = RAND_bytes(cipher, 16) == 1 &&
                 EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kKey, cipher) == 1 &&
                 EVP_EncryptUpdate(ctx, cipher + 16, &length,
                                   reinterpret_cast<const unsigned char*>(kText64.data()), 64) == 1 &&
                 EVP_EncryptFinal_ex(ctx, cipher + 16 + length, &tail) == 1;
            benchmark::DoNotOptimize(EVP_EncodeBlock(text, cipher, 96));
        } else {
            ok = EVP_DecodeBlock(cipher, text, textLength) == 96 &&
                 EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kKey, cipher) == 1 &&
                 EVP_DecryptUpdate(ctx, plain, &length, cipher + 16, 80) == 1 &&
                 EVP_DecryptFinal_ex(ctx, plain + length, &tail) == 1;
        }
        if (!ok) {
            state.SkipWithError("EVP cipher failed");
            break;
        }
        benchmark::DoNotOptimize(plain);
    }
    EVP_CIPHER_CTX_free(ctx);
}
BENCHMARK_CAPTURE(PeerText, encrypt_64B, true)->Name("AES256_CBC_text_64B_encrypt/peer");
BENCHMARK_CAPTURE(PeerText, decrypt_64B, false)->Name("AES256_CBC_text_64B_decrypt/peer");

void OursLoadAES(benchmark::State& state) {
    ICrypto* service = nullptr;
    for (auto _ : state) LoadAES(&service);
    service->Release();
}
BENCHMARK(OursLoadAES)->Name("LoadAES/ours");

void PeerLoadAES(benchmark::State& state) {
    const Text phrase =
        "Ecnfejj Vzypcbb Atlynfw; Qhcvyp: Zofsjsk; pzulqentavromxiwygekbolpqarnzetuvxo7mlykqebgwnpoftrc";
    unsigned char key[32];
    for (auto _ : state) {
        EVP_CIPHER_CTX* encrypt = EVP_CIPHER_CTX_new();
        EVP_CIPHER_CTX* decrypt = EVP_CIPHER_CTX_new();
        SHA256(reinterpret_cast<const unsigned char*>(phrase.data()), phrase.size(), key);
        const bool ok = EVP_EncryptInit_ex(encrypt, EVP_aes_256_cbc(), nullptr, key, kIv) == 1 &&
                        EVP_DecryptInit_ex(decrypt, EVP_aes_256_cbc(), nullptr, key, kIv) == 1;
        EVP_CIPHER_CTX_free(encrypt);
        EVP_CIPHER_CTX_free(decrypt);
        if (!ok) {
            state.SkipWithError("EVP cipher failed");
            break;
        }
    }
}
BENCHMARK(PeerLoadAES)->Name("LoadAES/peer");

} // namespace
