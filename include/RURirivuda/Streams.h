// Seekable byte streams: the abstract TStream the module reads and writes, and two ready streams for
// hosts, TMemoryStream and TFileStream. Hosts and the module share these definitions; a stream the
// module returns (ICompress::CompressTextToStream) is owned by the caller and ends through its virtual
// destructor.
#pragma once

#include <algorithm>
#include <vector>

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
// zero bytes.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(const Text& bytes) : data_(bytes.begin(), bytes.end()) {}

    int64 Read(void* buffer, int64 count) override {
        if (count <= 0 || position_ >= Length()) return 0;
        const int64 n = std::min(count, Length() - position_);
        std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    int64 Write(const void* buffer, int64 count) override {
        if (count <= 0) return 0;
        const auto* bytes = static_cast<const uint8*>(buffer);
        if (position_ > Length()) data_.resize(static_cast<size_t>(position_));
        // Overwrite what lies under the position, then append the rest (appending copies once, where
        // growing first would also zero-fill).
        const int64 overwrite = std::min(count, Length() - position_);
        if (overwrite > 0) std::memcpy(data_.data() + position_, bytes, static_cast<size_t>(overwrite));
        data_.insert(data_.end(), bytes + overwrite, bytes + count);
        position_ += count;
        return count;
    }
    int64 Seek(int64 offset, TSeekOrigin origin) override {
        const int64 base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : Length();
        if (base + offset < 0) throw EStreamError("Invalid stream position");
        position_ = base + offset;
        return position_;
    }
    void SetSize(int64 size) override {
        if (size < 0) throw EStreamError("Invalid stream size");
        data_.resize(static_cast<size_t>(size));
        position_ = std::min(position_, size);
    }

    const uint8* Memory() const { return data_.data(); }
    uint8* Memory() { return data_.data(); }
    // Every byte of the stream, whatever the position.
    Text DataString() const { return Text(reinterpret_cast<const char*>(data_.data()), data_.size()); }
    void Clear() {
        data_.clear();
        position_ = 0;
    }

private:
    int64 Length() const { return static_cast<int64>(data_.size()); }

    std::vector<uint8> data_;
    int64 position_ = 0;
};

// File open modes: one access mode, optionally combined with one share mode; or fmCreate, which creates
// the file or empties an existing one and opens it for reading and writing, exclusively.
constexpr uint16 fmOpenRead = 0x0000;
constexpr uint16 fmOpenWrite = 0x0001;
constexpr uint16 fmOpenReadWrite = 0x0002;
constexpr uint16 fmShareExclusive = 0x0010;
constexpr uint16 fmShareDenyWrite = 0x0020;
constexpr uint16 fmShareDenyNone = 0x0040;
constexpr uint16 fmCreate = 0xFF00;

} // namespace ruririvuda

#if defined(_WIN32)
#error "the Windows file stream is not part of this build yet"
#else
#include "FileStreamPosix.h"
#endif
