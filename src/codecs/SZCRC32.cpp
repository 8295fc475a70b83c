#include "codecs/SZCRC32.h"

#include <typeinfo>

#include "codecs/SZCRC32Pclmul.h"
#include "codecs/SZCRC32Vpclmul.h"
#include "platform/Cpu.h"
#include "platform/Streams.h"

namespace ruririvuda {

namespace {

// Slicing by eight: slice[k][b] is the register contribution of byte b followed by k zero bytes, so
// eight input bytes take eight independent look-ups (still one per byte) instead of a serial chain.
// About 4 times the speed of the byte loop here. slice[0] is the byte table itself. Computed by the
// compiler, so nothing has to run before the first checksum.
struct TCrc32Tables {
    uint32 slice[8][256];
};

constexpr TCrc32Tables BuildTables() {
    TCrc32Tables t{};
    for (uint32 i = 0; i < 256; ++i) {
        uint32 r = i;
        for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        t.slice[0][i] = r;
    }
    for (uint32 i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k)
            t.slice[k][i] = (t.slice[k - 1][i] >> 8) ^ t.slice[0][t.slice[k - 1][i] & 0xFF];
    return t;
}

constexpr TCrc32Tables kTables = BuildTables();
static_assert(kTables.slice[0][1] == 0x77073096u && kTables.slice[0][128] == 0xEDB88320u);

constexpr const uint32 (&Slice)[8][256] = kTables.slice;

} // namespace

const uint32 (&Crc32Table)[256] = kTables.slice[0];

namespace {

uint32 UpdateBytes(const uint8* p, std::size_t n, uint32 crc) {
    while (n-- > 0) crc = Slice[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32 UpdatePortable(const uint8* p, std::size_t n, uint32 crc) {
    while (n >= 8) {
        const uint32 lo = crc ^ (uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24);
        const uint32 hi = uint32(p[4]) | uint32(p[5]) << 8 | uint32(p[6]) << 16 | uint32(p[7]) << 24;
        crc = Slice[7][lo & 0xFF] ^ Slice[6][(lo >> 8) & 0xFF] ^ Slice[5][(lo >> 16) & 0xFF] ^
              Slice[4][lo >> 24] ^ Slice[3][hi & 0xFF] ^ Slice[2][(hi >> 8) & 0xFF] ^
              Slice[1][(hi >> 16) & 0xFF] ^ Slice[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    return UpdateBytes(p, n, crc);
}

// The library's own in-memory streams hold their bytes in one piece: the checksum reads them there
// instead of copying them out 2048 bytes at a time, which costs more than the folding itself. Only the
// exact classes qualify (a subclass may read differently); the position ends where the reads would
// leave it.
TMemoryStream* InMemory(TStream& stream) {
    const std::type_info& type = typeid(stream);
    if (type == typeid(TMemoryStream) || type == typeid(TStringStream))
        return static_cast<TMemoryStream*>(&stream);
    return nullptr;
}

} // namespace

// The widest folding loop the processor has. Here (AMD EPYC) the multiplies issue once every two cycles
// at every width, so the speed follows the width: on data in the cache 37, 21 and 11 GB/s for the 512-,
// 256- and 128-bit loops; on 64 MiB the 512-bit loop runs at about the speed of a plain read. Asked
// once: CpuHas on every update took 41 % of a 64-byte checksum.
TCrc32Path Crc32Path() {
    constinit static TPathChoice<TCrc32Path> choice;
    return choice([] {
        if (!CpuHas(TCpuFeature::Pclmul)) return TCrc32Path::Portable;
        if (!CpuHas(TCpuFeature::Vpclmulqdq)) return TCrc32Path::Pclmul;
        if (CpuHas(TCpuFeature::Avx512f)) return TCrc32Path::Vpclmul512;
        return TCrc32Path::Vpclmul256;
    });
}

void BuildCrc32Table() {
    // The tables are constant data now; the start-up step stays so the order of the steps is kept.
}

uint32 Crc32Update(const void* bytes, std::size_t length, uint32 crc) {
    const auto* p = static_cast<const uint8*>(bytes);
    // Folding is worth it from 64 bytes on (the wide loops from one step of theirs on); the tail of under
    // 16 bytes goes through the tables.
    if (length < 64) return UpdatePortable(p, length, crc);
    const std::size_t blocks = length / 16;
    using namespace crc32_detail;
    switch (Crc32Path()) {
#if RURIRIVUDA_X86
    case TCrc32Path::Vpclmul512:
        crc = blocks >= kWideBlocks ? Vpclmul512Fold(p, blocks, crc) : PclmulFold(p, blocks, crc);
        break;
    case TCrc32Path::Vpclmul256:
        crc = blocks >= kWideBlocks ? Vpclmul256Fold(p, blocks, crc) : PclmulFold(p, blocks, crc);
        break;
    case TCrc32Path::Pclmul:
        crc = PclmulFold(p, blocks, crc);
        break;
#endif
    default:
        return UpdatePortable(p, length, crc);
    }
    return UpdatePortable(p + blocks * 16, length - blocks * 16, crc);
}

uint32 Crc32UpdateBuffer(const void* bytes, int32 length, uint32 crc) {
    if (length <= 0) return crc;
    return Crc32Update(bytes, static_cast<std::size_t>(length), crc);
}

uint32 Crc32UpdateStream(TStream& stream, uint32 crc) {
    if (TMemoryStream* memory = InMemory(stream)) {
        const int64 position = memory->Position(), size = memory->Size();
        if (position >= size) return crc;
        crc = Crc32Update(memory->Memory() + position, static_cast<std::size_t>(size - position), crc);
        memory->Seek(size - position, soCurrent);
        return crc;
    }
    // The stream is asked for 2048 bytes at a time, and eight answers are gathered before the checksum
    // runs over them: every run of the folding loops ends in a reduction whose latency is about half
    // that of folding 2 KiB (2 KiB runs over bytes in the cache go at about 0.65 of the speed of one
    // long run), and a file read through the buffered reader is checked about 1.1 times as fast
    // gathered. The bytes and the reads are those of one piece at a time.
    constexpr int64 kPiece = 2048;
    uint8 buffer[8 * kPiece];
    std::size_t held = 0;
    for (;;) {
        const int64 n = ReadAtMost(stream, buffer + held, kPiece);
        held += static_cast<std::size_t>(n);
        if (n == kPiece && held < sizeof buffer) continue;
        crc = Crc32Update(buffer, held, crc);
        held = 0;
        if (n != kPiece) return crc;
    }
}

uint32 Crc32OfStream(TStream& stream) {
    return ~Crc32UpdateStream(stream, kCrc32Initial);
}

uint32 Crc32OfFile(const Text& fileName) {
    TBufferedFileReader file(fileName, kReadDenyWriters);
    return Crc32OfStream(file);
}

uint32 Crc32OfFileSeeded(const Text& fileName, uint32 seed) {
    TBufferedFileReader file(fileName, kReadDenyWriters);
    return ~Crc32UpdateStream(file, seed == 0 ? kCrc32Initial : seed);
}

const char* Crc32Provider() {
    switch (Crc32Path()) {
    case TCrc32Path::Vpclmul512:
        return "vpclmulqdq512";
    case TCrc32Path::Vpclmul256:
        return "vpclmulqdq";
    case TCrc32Path::Pclmul:
        return "pclmul";
    case TCrc32Path::Portable:
        break;
    }
    return "portable";
}

} // namespace ruririvuda
