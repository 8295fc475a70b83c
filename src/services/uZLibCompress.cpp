#include "services/uZLibCompress.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "platform/ReplacingFile.h"
#include "platform/Streams.h"

namespace ruririvuda {

namespace {

// Input is fed in pieces that stay in the cache while deflate reads them.
constexpr std::size_t kInputChunk = 256 << 10;
constexpr std::size_t kOutputChunk = 256 << 10;

int ZlibLevel(TCompressionLevel level) {
    switch (static_cast<int>(level)) {
    case clNone:
        return 0;
    case clFastest:
        return 1;
    case clDefault:
        return Z_DEFAULT_COMPRESSION;
    case clMax:
        return 9;
    default:
        throw Exception("Invalid compression level " + std::to_string(static_cast<int>(level)) +
                        " (0 none, 1 fastest, 2 default, 3 maximum)");
    }
}

// zlib's stream records, ended on every path.
class TDeflater {
public:
    explicit TDeflater(int level) {
        if (deflateInit(&z, level) != Z_OK) throw Exception("zlib: deflateInit failed");
    }
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;
    ~TDeflater() { deflateEnd(&z); }
    z_stream z{};
};

class TInflater {
public:
    TInflater() {
        if (inflateInit(&z) != Z_OK) throw Exception("zlib: inflateInit failed");
    }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;
    ~TInflater() { inflateEnd(&z); }
    z_stream z{};
};

void WriteSizeField(TStream& destination, int64 size) {
    uint8 field[8];
    for (int i = 0; i < 8; ++i) field[i] = static_cast<uint8>(static_cast<uint64>(size) >> (8 * i));
    destination.WriteBuffer(field, 8);
}

// Where deflate reads: a buffer the caller fills, or an in-memory source read where it lies. Its
// address is taken afresh before every deflate call (the chunk's end less what deflate has left), so
// no pointer into the source's memory lives across a call to the destination.
struct TInput {
    TMemoryStream* memory = nullptr;
    int64 chunkEnd = 0;
    void Rebind(z_stream& z) const {
        if (memory) z.next_in = memory->Memory() + (chunkEnd - static_cast<int64>(z.avail_in));
    }
};

// Runs deflate with the given flush until it wants more input (or has finished), writing what it
// produces at the destination's position. An in-memory destination is written in place.
void Drain(TDeflater& d, int flush, TStream& destination, uint8* buffer, const TInput& input) {
    auto* memory = dynamic_cast<TMemoryStream*>(&destination);
    int result;
    do {
        int64 start = 0, oldSize = 0;
        uint8* out = buffer;
        if (memory) {
            start = memory->Position();
            oldSize = memory->Size();
            out = memory->Extend(static_cast<int64>(kOutputChunk));
        }
        d.z.next_out = out;
        d.z.avail_out = static_cast<uInt>(kOutputChunk);
        input.Rebind(d.z);
        result = deflate(&d.z, flush);
        if (input.memory) d.z.next_in = nullptr;
        const auto produced = static_cast<int64>(kOutputChunk - d.z.avail_out);
        if (memory) {
            // Only the bytes produced stay.
            memory->SetSize(std::max(oldSize, start + produced));
            memory->SetPosition(start + produced);
        } else {
            destination.WriteBuffer(buffer, produced);
        }
        if (result == Z_STREAM_ERROR) throw Exception("zlib: deflate failed");
    } while (d.z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
}

// Stored blocks are as long as their input and a little more: an in-memory destination gets that room
// at once instead of growing and copying its bytes over and over. Its size, position and bytes stay as
// they are.
void ReserveStored(TDeflater& d, TStream& destination, int64 size) {
    auto* memory = dynamic_cast<TMemoryStream*>(&destination);
    if (memory == nullptr || static_cast<uint64>(size) > std::numeric_limits<uLong>::max() / 2) return;
    const int64 position = memory->Position(), oldSize = memory->Size();
    const auto room = 8 + static_cast<int64>(deflateBound(&d.z, static_cast<uLong>(size)));
    memory->Extend(room);
    memory->SetSize(oldSize);
    memory->SetPosition(position);
}

} // namespace

void CompressStep(TStream& source, TStream& destination, TCompressionLevel level) {
    TDeflater d(ZlibLevel(level));
    const int64 size = source.Size();
    if (level == clNone && &source != &destination) ReserveStored(d, destination, size);
    WriteSizeField(destination, size);
    source.SetPosition(0);
    std::unique_ptr<uint8[]> output(new uint8[kOutputChunk]);
    // An in-memory source is read where it lies, in the same pieces as any other source, so deflate
    // sees the same calls and writes the same bytes; not when it is the destination too.
    TInput from;
    from.memory = &source != &destination ? dynamic_cast<TMemoryStream*>(&source) : nullptr;
    if (from.memory) {
        for (int64 done = 0;;) {
            const int64 got = std::min<int64>(size - done, static_cast<int64>(kInputChunk));
            done += got;
            from.chunkEnd = done;
            d.z.avail_in = static_cast<uInt>(got);
            const bool last = got < static_cast<int64>(kInputChunk);
            Drain(d, last ? Z_FINISH : Z_NO_FLUSH, destination, output.get(), from);
            if (last) break;
        }
        source.SetPosition(size);
        return;
    }
    std::unique_ptr<uint8[]> input(new uint8[kInputChunk]);
    for (;;) {
        const int64 got = ReadAtMost(source, input.get(), static_cast<int64>(kInputChunk));
        d.z.next_in = input.get();
        d.z.avail_in = static_cast<uInt>(got);
        const bool last = got < static_cast<int64>(kInputChunk);
        Drain(d, last ? Z_FINISH : Z_NO_FLUSH, destination, output.get(), from);
        if (last) break;
    }
}

void DecompressStep(TStream& source, TStream& destination) {
    if (source.Size() < 8) throw Exception(SUnknownFileType);
    source.SetPosition(0);
    uint8 field[8];
    source.ReadBuffer(field, 8);
    uint64 raw = 0;
    for (int i = 7; i >= 0; --i) raw = raw << 8 | field[i];
    const auto size = static_cast<int64>(raw);
    if (size < 0) throw Exception(SNegativeSize);
    if (size == 0) return;

    TInflater inflater;
    z_stream& z = inflater.z;
    std::unique_ptr<uint8[]> input(new uint8[kInputChunk]);
    std::unique_ptr<uint8[]> output(new uint8[kOutputChunk]);
    int64 remaining = size;
    bool sourceEnded = false;
    while (remaining > 0) {
        if (z.avail_in == 0 && !sourceEnded) {
            const int64 got = ReadAtMost(source, input.get(), static_cast<int64>(kInputChunk));
            sourceEnded = got < static_cast<int64>(kInputChunk);
            z.next_in = input.get();
            z.avail_in = static_cast<uInt>(got);
        }
        // Never more output than the size field still allows.
        const auto room = static_cast<uInt>(std::min<int64>(remaining, static_cast<int64>(kOutputChunk)));
        z.next_out = output.get();
        z.avail_out = room;
        const int result = inflate(&z, Z_NO_FLUSH);
        const int64 produced = room - z.avail_out;
        destination.WriteBuffer(output.get(), produced);
        remaining -= produced;
        if (remaining == 0) break;
        if (result == Z_STREAM_END) throw Exception(SShortData);
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_STREAM_ERROR)
            throw Exception(std::string(SDamagedData) + (z.msg ? std::string(" (") + z.msg + ")" : ""));
        if (result == Z_MEM_ERROR) throw std::bad_alloc();
        // No progress possible: the input is used up and the source has nothing more.
        if (z.avail_in == 0 && sourceEnded && produced == 0) throw Exception(SShortData);
    }
}

void TCompress::CompressStream(TStream& src, TStream& dst, TCompressionLevel level) {
    CompressStep(src, dst, level);
}

void TCompress::DecompressStream(TStream& src, TStream& dst) {
    DecompressStep(src, dst);
}

std::unique_ptr<TStream> TCompress::CompressTextToStream(const Text& text, TCompressionLevel level) {
    auto result = std::make_unique<TMemoryStream>();
    TStringStream in(text);
    CompressStep(in, *result, level);
    return result;
}

Text TCompress::DecompressStreamToText(TStream& src) {
    TMemoryStream out;
    DecompressStep(src, out);
    return out.DataString();
}

void TCompress::CompressFile(const Text& src, const Text& dst, TCompressionLevel level) {
    TFileStream in(src, kReadDenyWriters);
    TReplacingFile out(dst);
    CompressStep(in, out.Stream(), level);
    out.Commit();
}

void TCompress::DecompressFile(const Text& src, const Text& dst) {
    TFileStream in(src, kReadDenyWriters);
    TReplacingFile out(dst);
    DecompressStep(in, out.Stream());
    out.Commit();
}

void TCompress::CompressFileInPlace(const Text& fileName, TCompressionLevel level) {
    TFileStream file(fileName, kReadWriteExclusive);
    TReplacingFile out(fileName);
    CompressStep(file, out.Stream(), level);
    out.Commit();
}

void TCompress::DecompressFileInPlace(const Text& fileName) {
    TFileStream file(fileName, kReadWriteExclusive);
    TReplacingFile out(fileName);
    DecompressStep(file, out.Stream());
    out.Commit();
}

void TCompress::CompressTextToFile(const Text& text, const Text& dst, TCompressionLevel level) {
    TStringStream in(text);
    TReplacingFile out(dst);
    CompressStep(in, out.Stream(), level);
    out.Commit();
}

Text TCompress::DecompressFileToText(const Text& src) {
    TFileStream in(src, kReadDenyWriters);
    TMemoryStream out;
    DecompressStep(in, out);
    return out.DataString();
}

} // namespace ruririvuda
