// CRC-32 over a 64 MiB buffer beside zlib's crc32(), and beside what one core can read: a plain vector
// XOR over the same buffer, the ceiling a checksum at memory speed is measured against. Also the
// service's DigestOfStream over the same bytes in an in-memory stream, as a host calls it.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>

#include "codecs/SZCRC32.h"
#include "frame/uSecurityEntry.h"
#include "platform/Cpu.h"
#include "platform/Streams.h"
#include "services/uScCRC32.h"

#if RURIRIVUDA_X86
#include <immintrin.h>
#endif

namespace {

// The buffer is filled on the first call and kept until the program ends, so the figures share the
// same bytes. The callers fetch it before their timed loops, which keeps the filling out of the
// times.
const std::string& Buffer() {
    static const std::string buffer = [] {
        std::string b(64 << 20, '\0');
        uint32_t x = 12345;
        // The state steps modulo 2^32 and gives its top byte, because the low bits of such a
        // generator repeat after short periods. From 12345 the first state is 3554416254, so the
        // first byte is 0xD3.
        for (auto& c : b) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        return b;
    }();
    return buffer;
}

// The loop a figure runs: the chosen one, or a narrower one for comparison.
enum class TForm { Chosen, Wide256, Pclmul };

// The features are switched before the timed loop and allowed again after it, since the setting
// outlives the call and the other figures run in the same process.
void Ours(benchmark::State& state, TForm form) {
    ruririvuda::StartModule();
    // Chosen leaves both features allowed. Wide256 forbids only AVX-512F, and Pclmul forbids
    // VPCLMULQDQ as well.
    ruririvuda::SetCpuFeatureAllowed(ruririvuda::TCpuFeature::Avx512f, form == TForm::Chosen);
    ruririvuda::SetCpuFeatureAllowed(ruririvuda::TCpuFeature::Vpclmulqdq, form != TForm::Pclmul);
    const auto& b = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(~ruririvuda::Crc32Update(b.data(), b.size(), ruririvuda::kCrc32Initial));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
    // The label is read before the features are allowed again, so the provider is asked under the
    // same settings the loop ran with.
    state.SetLabel(ruririvuda::Crc32Provider());
    ruririvuda::SetCpuFeatureAllowed(ruririvuda::TCpuFeature::Avx512f, true);
    ruririvuda::SetCpuFeatureAllowed(ruririvuda::TCpuFeature::Vpclmulqdq, true);
}

// crc32_z takes a size_t length, so the whole buffer goes in one call. It starts from 0 and does
// the complements itself, where Ours applies the final one outside the call.
void Peer(benchmark::State& state) {
    const auto& b = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_z(0, reinterpret_cast<const Bytef*>(b.data()), b.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}

#if RURIRIVUDA_X86
// Four 256-bit accumulators, so the loads are the only limit.
RURIRIVUDA_TARGET_AVX2 uint64_t XorAll(const char* p, std::size_t n) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    // The end is rounded down to whole 128-byte rounds, and a remainder would be left unread. The
    // 64 MiB buffer is exactly 524288 rounds, so nothing is left over here.
    const char* end = p + n / 128 * 128;
    for (; p != end; p += 128) {
        a0 = _mm256_xor_si256(a0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        a1 = _mm256_xor_si256(a1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
        a2 = _mm256_xor_si256(a2, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)));
        a3 = _mm256_xor_si256(a3, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96)));
    }
    const __m256i a = _mm256_xor_si256(_mm256_xor_si256(a0, a1), _mm256_xor_si256(a2, a3));
    // The result is no checksum of the buffer: only the lowest and highest 64-bit lanes are folded
    // in. It gives the caller a value that depends on the loads.
    return static_cast<uint64_t>(_mm256_extract_epi64(a, 0) ^ _mm256_extract_epi64(a, 3));
}

void ReadBandwidth(benchmark::State& state) {
    const auto& b = Buffer();
    // XorAll is compiled for AVX2, so the processor has to be asked before the first call. Without
    // the feature the figure is reported as skipped.
    if (!ruririvuda::CpuHas(ruririvuda::TCpuFeature::Avx2)) {
        state.SkipWithError("no AVX2");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(XorAll(b.data(), b.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}
// This registration stands inside the x86 condition because the function exists only there.
BENCHMARK(ReadBandwidth)->Name("CRC32_64MiB/base_read_bandwidth")->Unit(benchmark::kMillisecond);
#endif

void OursStream(benchmark::State& state) {
    ruririvuda::StartModule();
    ruririvuda::TMemoryStream stream(Buffer());
    ruririvuda::TCRC32 service;
    for (auto _ : state) {
        // Rewinding makes each digest start at the first byte, wherever the one before left the
        // position. Its cost is part of the measured time.
        stream.SetPosition(0);
        benchmark::DoNotOptimize(service.DigestOfStream(stream));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.Size()));
    state.SetLabel(ruririvuda::Crc32Provider());
}

// 64 bytes per call: what is paid around the loop (the choice of path, the final reduction).
void Ours64(benchmark::State& state) {
    ruririvuda::StartModule();
    const auto* p = Buffer().data();
    for (auto _ : state) {
        // Passing the pointer through DoNotOptimize makes the compiler treat it as possibly
        // changed, so the call cannot be computed once and moved out of the loop.
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(~ruririvuda::Crc32Update(p, 64, ruririvuda::kCrc32Initial));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64);
    state.SetLabel(ruririvuda::Crc32Provider());
}

void Peer64(benchmark::State& state) {
    const auto* p = reinterpret_cast<const Bytef*>(Buffer().data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(crc32_z(0, p, 64));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64);
}

BENCHMARK(Ours64)->Name("CRC32_64B/ours");
BENCHMARK(Peer64)->Name("CRC32_64B/peer");
// The three captures run the same function and differ only in the form, so their times can be
// compared directly with each other and with the peer.
BENCHMARK_CAPTURE(Ours, chosen, TForm::Chosen)->Name("CRC32_64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, wide256, TForm::Wide256)
    ->Name("CRC32_64MiB/ours_vpclmulqdq256")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, pclmul, TForm::Pclmul)
    ->Name("CRC32_64MiB/ours_pclmul")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Peer)->Name("CRC32_64MiB/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(OursStream)->Name("CRC32_64MiB/ours_DigestOfStream")->Unit(benchmark::kMillisecond);

} // namespace
