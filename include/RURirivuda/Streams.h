// Seekable byte streams: the abstract TStream the module reads and writes, and two ready streams for
// hosts, TMemoryStream and TFileStream. Hosts and the module share these definitions; a stream the
// module returns (ICompress::CompressTextToStream) is owned by the caller and ends through its virtual
// destructor.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>

#include "Exceptions.h"
#include "Types.h"

namespace ruririvuda {

enum TSeekOrigin : uint8 { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes at the position; answers the number read, fewer only at the end.
    virtual int64 Read(void* buffer, int64 count) = 0;
    // Writes count bytes at the position; answers the number written.
    virtual int64 Write(const void* buffer, int64 count) = 0;
    // Moves the position; answers the new position.
    virtual int64 Seek(int64 offset, TSeekOrigin origin) = 0;
    // Sets the size; the position is clipped to the new size.
    virtual void SetSize(int64 size) = 0;

    int64 Position() { return Seek(0, soCurrent); }
    void SetPosition(int64 position) { Seek(position, soBeginning); }
    int64 Size() {
        const int64 position = Seek(0, soCurrent);
        const int64 size = Seek(0, soEnd);
        Seek(position, soBeginning);
        return size;
    }

    // Reads exactly count bytes or raises EReadError.
    void ReadBuffer(void* buffer, int64 count) {
        if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
    }
    // Writes exactly count bytes or raises EWriteError.
    void WriteBuffer(const void* buffer, int64 count) {
        if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
    }
};

// A growable stream in memory. The position may lie beyond the end; a write there fills the gap with
// zero bytes, and so does growing it with SetSize. A position that would overflow or go negative raises
// EStreamError; a write or size the memory cannot hold raises EWriteError or EStreamError; either way
// the stream is left as it was.
class TMemoryStream : public TStream {
public:
    // The largest size a memory stream may reach: what one object can span, and at most 2^48 bytes,
    // beyond the address space a process has on today's 64-bit machines.
    static constexpr int64 kMaxSize =
        std::min<int64>(static_cast<int64>(std::numeric_limits<std::ptrdiff_t>::max()), int64(1) << 48);

    TMemoryStream() = default;
    explicit TMemoryStream(const Text& bytes) {
        if (!Grow(static_cast<int64>(bytes.size())))
            throw EStreamError("The memory stream cannot grow to this size");
        if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
        size_ = static_cast<int64>(bytes.size());
    }
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    int64 Read(void* buffer, int64 count) override {
        if (count <= 0 || position_ >= size_) return 0;
        const int64 n = std::min(count, size_ - position_);
        std::memcpy(buffer, data_.get() + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    int64 Write(const void* buffer, int64 count) override {
        if (count <= 0) return 0;
        // Extend refuses a count above kMaxSize; the bound says so to compilers of 32-bit code, which
        // otherwise see a copy larger than any object.
        std::memcpy(Extend(count), buffer, static_cast<size_t>(std::min(count, kMaxSize)));
        return count;
    }
    int64 Seek(int64 offset, TSeekOrigin origin) override {
        const int64 base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
        // base is never negative, so only a positive offset can overflow.
        if (offset > std::numeric_limits<int64>::max() - base || base + offset < 0)
            throw EStreamError("Invalid stream position");
        position_ = base + offset;
        return position_;
    }
    void SetSize(int64 size) override {
        if (size < 0) throw EStreamError("Invalid stream size");
        if (!Grow(size)) throw EStreamError("The memory stream cannot grow to this size");
        if (size > size_) std::memset(data_.get() + size_, 0, static_cast<size_t>(size - size_));
        size_ = size;
        position_ = std::min(position_, size);
    }

    // Makes room for count bytes at the position as a write of count bytes would (the stream grows, a
    // gap before the position is zero-filled), moves the position past them and answers where they
    // start, for a caller that fills them in place. Until filled they hold whatever was there. The
    // answer is valid until the stream next grows.
    // Raises EWriteError, changing nothing, when the stream cannot grow that far.
    uint8* Extend(int64 count) {
        const int64 at = position_;
        if (count <= 0) return data_.get() + std::min(at, size_);
        if (count > kMaxSize - std::min(at, kMaxSize) || !Grow(at + count))
            throw EWriteError("The memory stream cannot grow to hold this write");
        if (at > size_) std::memset(data_.get() + size_, 0, static_cast<size_t>(at - size_));
        size_ = std::max(size_, at + count);
        position_ = at + count;
        return data_.get() + at;
    }

    const uint8* Memory() const { return data_.get(); }
    uint8* Memory() { return data_.get(); }
    // Every byte of the stream, whatever the position.
    Text DataString() const {
        return Text(reinterpret_cast<const char*>(data_.get()), static_cast<size_t>(size_));
    }
    void Clear() {
        size_ = 0;
        position_ = 0;
    }

private:
    // Makes the capacity at least needed, keeping the bytes; grows by half again at least (within
    // kMaxSize), so a stream written piece by piece is copied a bounded number of times. Answers false,
    // changing nothing, when needed is beyond kMaxSize or the memory cannot be had.
    bool Grow(int64 needed) {
        if (needed <= capacity_) return true;
        if (needed > kMaxSize) return false;
        const int64 ample = std::max(needed, capacity_ + std::min(capacity_ / 2, kMaxSize - capacity_));
        int64 capacity = ample;
        uint8* grown = new (std::nothrow) uint8[static_cast<size_t>(capacity)];
        if (!grown && ample > needed)
            grown = new (std::nothrow) uint8[static_cast<size_t>(capacity = needed)];
        if (!grown) return false;
        if (data_) std::memcpy(grown, data_.get(), static_cast<size_t>(size_));
        data_.reset(grown);
        capacity_ = capacity;
        return true;
    }

    std::unique_ptr<uint8[]> data_;
    int64 size_ = 0;
    int64 capacity_ = 0;
    int64 position_ = 0;
};

// File open modes: one access mode, optionally combined with one share mode; or fmCreate, which creates
// the file or empties an existing one and opens it for reading and writing, exclusively. The share
// bits are not consulted: a handle that may write has the file exclusively, one that only reads shares
// it with other readers (on POSIX advisory locks, among users of this library; on Windows the system's
// share modes). TFileStream raises
// EFOpenError or EFCreateError naming the file for a missing file, a directory or a file so locked.
constexpr uint16 fmOpenRead = 0x0000;
constexpr uint16 fmOpenWrite = 0x0001;
constexpr uint16 fmOpenReadWrite = 0x0002;
constexpr uint16 fmShareExclusive = 0x0010;
constexpr uint16 fmShareDenyWrite = 0x0020;
constexpr uint16 fmShareDenyNone = 0x0040;
constexpr uint16 fmCreate = 0xFF00;

} // namespace ruririvuda

// TFileStream(name, mode): the body for this system.
#if defined(_WIN32)
#include "detail/FileStreamWin32.h"
#else
#include "detail/FileStreamPosix.h"
#endif
