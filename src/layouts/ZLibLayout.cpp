#include "layouts/ZLibLayout.h"

#include <zlib.h>

#include <RURirivuda/Exceptions.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "platform/Streams.h"

namespace ruririvuda {

namespace {

// A stored block holds at most 65535 bytes, and deflate writes one at full length only when the call
// offers room for it. So every piece of input but the last is a whole number of such blocks, and every
// call gets room for all its piece can become (deflateBound): the stored blocks fall where one call over
// the whole input puts them, and the stream is compress2's byte for byte at every level. (The other
// levels do not depend on how input and room are offered.)
constexpr uInt kStoredBlock = 65535;
// A source that is not in memory is read in pieces that stay in the cache while deflate reads them.
constexpr uInt kBufferedPiece = 4 * kStoredBlock;
// An in-memory source is read where it lies, in larger pieces: each call costs deflate a copy of its
// window.
constexpr uInt kMemoryPiece = 64 * kStoredBlock;
// Decompression's buffers.
constexpr std::size_t kInputChunk = 256 << 10;
constexpr std::size_t kOutputChunk = 256 << 10;
// No zlib stream yields more than 1032 bytes for each byte it holds: a match gives at most 258 bytes
// and costs two bits at least (a length and a distance code of one bit each), a literal one bit for
// one byte.
constexpr int64 kMostPerByte = 1032;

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
    // Room for all that a piece of the given size can become.
    uInt Room(uInt piece) { return static_cast<uInt>(deflateBound(&z, piece)); }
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

Exception Damaged(const std::string& reason) {
    return Exception(std::string(SDamagedData) + " (" + reason + ")");
}

void WriteSizeField(TStream& destination, int64 size) {
    uint8 field[8];
    for (int i = 0; i < 8; ++i) field[i] = static_cast<uint8>(static_cast<uint64>(size) >> (8 * i));
    destination.WriteBuffer(field, 8);
}

// Reads until the buffer is full or the source has nothing more: a short read is not the end.
uInt ReadPiece(TStream& source, uint8* buffer, uInt count) {
    uInt got = 0;
    while (got < count) {
        const int64 n = ReadAtMost(source, buffer + got, static_cast<int64>(count - got));
        if (n == 0) break;
        got += static_cast<uInt>(n);
    }
    return got;
}

// Where deflate reads: a buffer the caller fills, or an in-memory source read where it lies. Its
// address is taken afresh before every deflate call (the piece's end less what deflate has left), so
// no pointer into the source's memory lives across a call to the destination.
struct TInput {
    TMemoryStream* memory = nullptr;
    int64 pieceEnd = 0;
    void Rebind(z_stream& z) const {
        if (memory) z.next_in = memory->Memory() + (pieceEnd - static_cast<int64>(z.avail_in));
    }
};

// Where deflate writes: an in-memory destination in place, any other through a buffer of room for a
// whole piece.
struct TOutput {
    TMemoryStream* memory = nullptr;
    std::unique_ptr<uint8[]> buffer;
    uInt size = 0;
};

// Runs deflate with the given flush until it wants more input (or has finished), writing what it
// produces at the destination's position.
void Drain(TDeflater& d, int flush, TStream& destination, TOutput& output, const TInput& input) {
    int result;
    bool first = true;
    do {
        int64 start = 0, oldSize = 0;
        uint8* out = output.buffer.get();
        uInt room = output.size;
        if (output.memory) {
            start = output.memory->Position();
            oldSize = output.memory->Size();
            // The piece's bound first: no more than the whole stream's bound reserves in all. Later calls
            // (output deflate held back from earlier pieces) get a stored block's worth at least.
            room = first ? d.Room(d.z.avail_in) : std::max(d.Room(d.z.avail_in), kStoredBlock);
            first = false;
            out = output.memory->Extend(static_cast<int64>(room));
        }
        d.z.next_out = out;
        d.z.avail_out = room;
        input.Rebind(d.z);
        result = deflate(&d.z, flush);
        if (input.memory) d.z.next_in = nullptr;
        const auto produced = static_cast<int64>(room - d.z.avail_out);
        if (output.memory) {
            // Only the bytes produced stay.
            output.memory->SetSize(std::max(oldSize, start + produced));
            output.memory->SetPosition(start + produced);
        } else {
            destination.WriteBuffer(out, produced);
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
    const bool distinct = &source != &destination;
    if (level == clNone && distinct) ReserveStored(d, destination, size);
    WriteSizeField(destination, size);
    source.SetPosition(0);
    // An in-memory source is read where it lies, an in-memory destination written in place; not when
    // the source is the destination too.
    TInput from;
    from.memory = distinct ? dynamic_cast<TMemoryStream*>(&source) : nullptr;
    TOutput to;
    to.memory = distinct ? dynamic_cast<TMemoryStream*>(&destination) : nullptr;
    if (to.memory == nullptr) {
        to.size = d.Room(from.memory ? kMemoryPiece : kBufferedPiece);
        to.buffer.reset(new uint8[to.size]);
    }
    if (from.memory) {
        for (int64 done = 0;;) {
            const auto got = static_cast<uInt>(std::min<int64>(size - done, kMemoryPiece));
            done += got;
            from.pieceEnd = done;
            d.z.avail_in = got;
            const bool last = done == size;
            Drain(d, last ? Z_FINISH : Z_NO_FLUSH, destination, to, from);
            if (last) break;
        }
        source.SetPosition(size);
        return;
    }
    // One byte more than a piece is read, so the last piece is known as such and finishes the stream,
    // as one call over the whole input would; the byte read ahead starts the next piece.
    std::unique_ptr<uint8[]> input(new uint8[kBufferedPiece + 1]);
    for (uInt held = 0;;) {
        const uInt got = held + ReadPiece(source, input.get() + held, kBufferedPiece + 1 - held);
        const bool last = got <= kBufferedPiece;
        d.z.next_in = input.get();
        d.z.avail_in = last ? got : kBufferedPiece;
        Drain(d, last ? Z_FINISH : Z_NO_FLUSH, destination, to, from);
        if (last) break;
        input[0] = input[kBufferedPiece];
        held = 1;
    }
}

void DecompressStep(TStream& source, TStream& destination) {
    const int64 total = source.Size();
    if (total < 8) throw Exception(SUnknownFileType);
    source.SetPosition(0);
    uint8 field[8];
    if (ReadPiece(source, field, 8) != 8) throw EReadError("Stream read error");
    uint64 raw = 0;
    for (int i = 7; i >= 0; --i) raw = raw << 8 | field[i];
    const auto size = static_cast<int64>(raw);
    if (size < 0) throw Exception(SNegativeSize);
    const int64 held = total - 8;
    if (size == 0 && held == 0) return;
    // A count the bytes held cannot reach is refused before anything is inflated, so that neither
    // time nor memory goes into output that must fail.
    if (size / kMostPerByte > held || (size / kMostPerByte == held && size % kMostPerByte != 0))
        throw Exception(SShortData);

    // An in-memory destination is inflated into in place, any other through a buffer. Not when it is
    // the source too. A count beyond what it can hold from its position (on 32 bits, about 2 GiB) is
    // refused as its growth would refuse it, before anything is inflated.
    auto* memory = &source != &destination ? dynamic_cast<TMemoryStream*>(&destination) : nullptr;
    if (memory && size > TMemoryStream::kMaxSize - std::min(memory->Position(), TMemoryStream::kMaxSize))
        throw EWriteError("The memory stream cannot grow to hold this write");

    TInflater inflater;
    z_stream& z = inflater.z;
    std::unique_ptr<uint8[]> input(new uint8[kInputChunk]);
    std::unique_ptr<uint8[]> output(memory ? nullptr : new uint8[kOutputChunk]);
    // Once the count is out the stream must end; what inflate would still produce lands here and is
    // refused, never in the destination.
    uint8 beyond[1];
    int64 remaining = size;
    bool sourceEnded = false;
    for (;;) {
        if (z.avail_in == 0 && !sourceEnded) {
            // A short read is not the end: only a read that gets nothing is.
            const int64 got = ReadAtMost(source, input.get(), static_cast<int64>(kInputChunk));
            sourceEnded = got == 0;
            z.next_in = input.get();
            z.avail_in = static_cast<uInt>(got);
        }
        // Never more room in the destination than the size field still allows.
        const auto room = static_cast<uInt>(std::min<int64>(remaining, static_cast<int64>(kOutputChunk)));
        int64 start = 0, oldSize = 0;
        if (room == 0) {
            z.next_out = beyond;
            z.avail_out = sizeof beyond;
        } else if (memory) {
            start = memory->Position();
            oldSize = memory->Size();
            z.next_out = memory->Extend(room);
            z.avail_out = room;
        } else {
            z.next_out = output.get();
            z.avail_out = room;
        }
        const int result = inflate(&z, Z_NO_FLUSH);
        if (room == 0) {
            if (z.avail_out == 0) throw Damaged("it holds more than its size field records");
        } else {
            const int64 produced = room - z.avail_out;
            if (memory) {
                // Only the bytes produced stay.
                memory->SetSize(produced > 0 ? std::max(oldSize, start + produced) : oldSize);
                memory->SetPosition(start + produced);
            } else {
                destination.WriteBuffer(output.get(), produced);
            }
            remaining -= produced;
        }
        switch (result) {
        case Z_OK:
            break;
        case Z_STREAM_END:
            if (remaining > 0) throw Exception(SShortData);
            // The stream ended at its count with its checksum right. Bytes after it are not the
            // layout's and are left unread: a layout compressed over a longer stream that was not cut
            // back keeps the old stream's tail, and its own bytes are whole.
            return;
        case Z_BUF_ERROR:
            // No progress: with input left that is a stream inflate cannot go on with; without, one that
            // is cut off once the source has nothing more.
            if (z.avail_in > 0) throw Damaged("inflate cannot go on");
            if (sourceEnded) {
                if (remaining > 0) throw Exception(SShortData);
                throw Damaged("it is cut off before its checksum");
            }
            break;
        case Z_NEED_DICT:
            throw Damaged("it asks for a preset dictionary");
        case Z_MEM_ERROR:
            throw std::bad_alloc();
        default:
            throw Damaged(z.msg ? z.msg : "inflate failed");
        }
    }
}

} // namespace ruririvuda
