// CRC-32 over a 64 MiB buffer beside zlib's crc32().
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>

#include "codecs/SZCRC32.h"
#include "frame/uSecurityEntry.h"

namespace {

const std::string& Buffer() {
    static const std::string buffer = [] {
        std::string b(64 << 20, '\0');
        uint32_t x = 12345;
        for (auto& c : b) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        return b;
    }();
    return buffer;
}

void Ours(benchmark::State& state) {
    ruririvuda::StartModule();
    const auto& b = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(~ruririvuda::Crc32Update(b.data(), b.size(), ruririvuda::kCrc32Initial));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
    state.SetLabel(ruririvuda::Crc32Provider());
}

void Peer(benchmark::State& state) {
    const auto& b = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_z(0, reinterpret_cast<const Bytef*>(b.data()), b.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}

BENCHMARK(Ours)->Name("CRC32_64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Peer)->Name("CRC32_64MiB/peer")->Unit(benchmark::kMillisecond);

} // namespace
