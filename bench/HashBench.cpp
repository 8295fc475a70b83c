// MD5 and SHA-1 beside OpenSSL's EVP one-shot digest: 64 MiB buffers and 64-byte messages, each through
// the one-call form. Also MD5, SHA-1 and CRC-32 of a 256 MiB file (in the page cache after the first
// run) through their file forms (1024- and 2048-byte reads of the buffered file reader) beside the same
// bytes in memory, the file form's yardstick.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <type_traits>

#include "codecs/SZCRC32.h"
#include "engine/LbCipher.h"
#include "engine/LbClass.h"

namespace {

using namespace ruririvuda;

// Measures MD5, SHA-1 and CRC-32 over pseudo-random bytes, in memory and from a file. The
// generator has a fixed seed, so each run hashes the same data, and the 64 MiB buffer equals the
// start of the 256 MiB file. The one-call benchmarks walk through the shared buffer, while the
// file benchmarks and their in-memory counterparts take both path and bytes from one TBenchFile.
// Buffer, file and OpenSSL digests are function-local statics, built on first use and outside the
// timed loops.
std::string RandomBytes(std::size_t size) {
    std::string b(size, '\0');
    std::mt19937 random(20261222);
    for (auto& c : b) c = static_cast<char>(random() >> 24);
    return b;
}

const std::string& Buffer64MiB() {
    static const std::string buffer = RandomBytes(64 << 20);
    return buffer;
}

// Fetched once and kept, so the lookup of the algorithm is not part of the time per message.
const EVP_MD* PeerMD5() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}

const EVP_MD* PeerSHA1() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return md;
}

// The digest function is a template argument, so each instance calls it directly, and N ties the
// array size to it: 16 bytes for MD5, 20 for SHA-1.
template <std::size_t N, void (*Digest)(uint8 (&)[N], const void*, std::size_t)>
void Ours(benchmark::State& state, std::size_t size) {
    const std::string& b = Buffer64MiB();
    uint8 digest[N];
    std::size_t offset = 0;
    for (auto _ : state) {
        Digest(digest, b.data() + offset, size);
        benchmark::DoNotOptimize(digest);
        // With 64-byte messages the offset goes 0, 64, up to 65472 and back to 0 after 1024
        // messages. With 64 MiB the masked sum is 0, so the offset never moves and the read stays
        // inside the buffer. A size close to the buffer's that is not a multiple of 65536 would
        // run past the end.
        offset = (offset + size) & 0xFFFF; // another message each time, still in cache for small ones
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.SetLabel(N == 20 ? SHA1Provider() : "portable"); // MD5 has no other path
}

void OursMD5(benchmark::State& state, std::size_t size) {
    Ours<16, MD5OfBuffer>(state, size);
}
void OursSHA1(benchmark::State& state, std::size_t size) {
    Ours<20, SHA1OfBuffer>(state, size);
}

// Steps through the buffer just as Ours does, so both sides hash the same sequence of messages.
void Peer(benchmark::State& state, const EVP_MD* md, std::size_t size) {
    const std::string& b = Buffer64MiB();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::size_t offset = 0;
    for (auto _ : state) {
        if (EVP_Digest(b.data() + offset, size, digest, &length, md, nullptr) != 1) {
            state.SkipWithError("EVP_Digest failed");
            break;
        }
        benchmark::DoNotOptimize(digest);
        offset = (offset + size) & 0xFFFF;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Must not exceed the size of Buffer64MiB, which the benchmarks read without a bounds check.
constexpr std::size_t k64MiB = 64 << 20;

BENCHMARK_CAPTURE(OursMD5, md5_64mib, k64MiB)->Name("MD5_64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, md5_64mib, PeerMD5(), k64MiB)->Name("MD5_64MiB/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursSHA1, sha1_64mib, k64MiB)->Name("SHA1_64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, sha1_64mib, PeerSHA1(), k64MiB)
    ->Name("SHA1_64MiB/peer")
    ->Unit(benchmark::kMillisecond);
// A 64-byte message fills one block, and the padding needs a second, so each call costs two
// compressions besides its setup.
BENCHMARK_CAPTURE(OursMD5, md5_64b, 64)->Name("MD5_64B/ours");
BENCHMARK_CAPTURE(Peer, md5_64b, PeerMD5(), 64)->Name("MD5_64B/peer");
BENCHMARK_CAPTURE(OursSHA1, sha1_64b, 64)->Name("SHA1_64B/ours");
BENCHMARK_CAPTURE(Peer, sha1_64b, PeerSHA1(), 64)->Name("SHA1_64B/peer");

// A 256 MiB file in the temporary folder, written on first use and removed when the run ends.
class TBenchFile {
public:
    static constexpr std::size_t kSize = 256 << 20;
    // Keeps the bytes in memory as well as on disk, so the file and buffer figures cover identical
    // data.
    TBenchFile() : bytes_(RandomBytes(kSize)) {
        // The random number in the name keeps runs at the same time from sharing, and deleting,
        // each other's file.
        path_ = (std::filesystem::temp_directory_path() /
                 ("ruririvuda-bench-" + std::to_string(std::random_device()()) + ".bin"))
                    .string();
        // The temporary stream closes at the end of this statement, so the data has been handed to
        // the system before a benchmark opens the file.
        std::ofstream(path_, std::ios::binary)
            .write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    }
    ~TBenchFile() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }
    const std::string& Bytes() const { return bytes_; }

    // The static object is destroyed at normal program exit, and its destructor deletes the file.
    static const TBenchFile& Get() {
        static const TBenchFile file;
        return file;
    }

private:
    std::string bytes_, path_;
};

// THash must offer HashOfFile and a Digest member. Opening and reading the file are inside the
// timed loop; creating it is not.
template <class THash>
void HashFile(benchmark::State& state) {
    const TBenchFile& file = TBenchFile::Get();
    THash hash;
    for (auto _ : state) {
        hash.HashOfFile(file.Path());
        benchmark::DoNotOptimize(hash.Digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TBenchFile::kSize));
    state.SetLabel(std::is_same_v<THash, TLbSHA1> ? SHA1Provider() : "portable");
}

// Runs the same hash class over the bytes the file holds, so the gap to HashFile is the cost of
// the file path.
template <class THash>
void HashMemory(benchmark::State& state) {
    const TBenchFile& file = TBenchFile::Get();
    THash hash;
    for (auto _ : state) {
        hash.HashOfBuffer(file.Bytes().data(), file.Bytes().size());
        benchmark::DoNotOptimize(hash.Digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TBenchFile::kSize));
}

void Crc32File(benchmark::State& state) {
    const TBenchFile& file = TBenchFile::Get();
    for (auto _ : state) benchmark::DoNotOptimize(Crc32OfFile(file.Path()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TBenchFile::kSize));
    state.SetLabel(Crc32Provider());
}

// Crc32Update returns the running value, so the complement is applied here to finish the checksum.
void Crc32Memory(benchmark::State& state) {
    const TBenchFile& file = TBenchFile::Get();
    for (auto _ : state)
        benchmark::DoNotOptimize(~Crc32Update(file.Bytes().data(), file.Bytes().size(), kCrc32Initial));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TBenchFile::kSize));
}

// Each file figure is paired with a base_buffer one under the same prefix, which sets it beside
// the in-memory speed.
BENCHMARK(HashFile<TLbMD5>)->Name("MD5_256MiB_file/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(HashMemory<TLbMD5>)->Name("MD5_256MiB_file/base_buffer")->Unit(benchmark::kMillisecond);
BENCHMARK(HashFile<TLbSHA1>)->Name("SHA1_256MiB_file/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(HashMemory<TLbSHA1>)->Name("SHA1_256MiB_file/base_buffer")->Unit(benchmark::kMillisecond);
BENCHMARK(Crc32File)->Name("CRC32_256MiB_file/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Crc32Memory)->Name("CRC32_256MiB_file/base_buffer")->Unit(benchmark::kMillisecond);

} // namespace
