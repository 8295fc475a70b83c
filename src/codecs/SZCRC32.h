// CRC-32 (ISO 3309 / ITU-T V.42: reflected polynomial 0xEDB88320, register started at 0xFFFFFFFF, result
// complemented), over tables the compiler builds.
#pragma once

#include <RURirivuda/Streams.h>
#include <RURirivuda/Types.h>

namespace ruririvuda {

inline constexpr uint32 kCrc32Initial = 0xFFFFFFFFu;

// The 256-entry table, constant data.
extern const uint32 (&Crc32Table)[256];

// The start-up step of the CRC-32 table. The tables are constant data, so it has nothing left to do;
// it keeps its place in the start-up order.
void BuildCrc32Table();

// The register advanced over the bytes; no complementing. A length of 0 or less changes nothing.
uint32 Crc32UpdateBuffer(const void* bytes, int32 length, uint32 crc);
// The same over a buffer of any size.
uint32 Crc32Update(const void* bytes, std::size_t length, uint32 crc);

// The register advanced over every byte from the stream's position to its end, read in 2048-byte
// pieces; the stream is left at its end.
uint32 Crc32UpdateStream(TStream& stream, uint32 crc);
// The finished CRC-32 of the stream's remaining bytes.
uint32 Crc32OfStream(TStream& stream);
// The finished CRC-32 of the whole file, opened for reading with other writers shut out.
uint32 Crc32OfFile(const Text& fileName);
// The complement of the register run over the whole file from seed; a seed of 0 stands for 0xFFFFFFFF.
uint32 Crc32OfFileSeeded(const Text& fileName, uint32 seed);

// The loops Crc32Update runs on buffers of 256 bytes and more: the slicing tables, or carry-less
// multiplication on 128-, 256- or 512-bit registers (the 128-bit loop also takes 64 to 255 bytes on the
// wide paths).
enum class TCrc32Path { Portable, Pclmul, Vpclmul256, Vpclmul512 };
// The widest the processor has, chosen once (and again after SetCpuFeatureAllowed or
// SetFastPathsAllowed: tests and benchmarks choose a narrower loop by switching Vpclmulqdq or Avx512f
// off).
TCrc32Path Crc32Path();
// The name of Crc32Path(): "vpclmulqdq512", "vpclmulqdq", "pclmul" or "portable".
const char* Crc32Provider();

} // namespace ruririvuda
