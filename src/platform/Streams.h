// The stream facility: the public TStream family (shared with hosts) plus the library's own
// text-backed stream.
#pragma once

#include <cstring>

#include <RURirivuda/Streams.h>

#include "platform/PageBuffer.h"

namespace ruririvuda {

// An in-memory stream over a copy of a text, positioned at its start.
class TStringStream : public TMemoryStream {
public:
    explicit TStringStream(const Text& text = Text()) : TMemoryStream(text) {}
};

// A read that answers between 0 and count whatever the stream answers, so a faulty stream (a host's)
// can never make the caller use bytes beyond its buffer.
inline int64 ReadAtMost(TStream& stream, void* buffer, int64 count) {
    const int64 got = stream.Read(buffer, count);
    return got < 0 ? 0 : got > count ? count : got;
}

// A file opened for reading (as TFileStream opens it, with its open errors) that asks the system for
// large pieces whatever its callers ask it for: the digests read 1 KiB at a time and the ciphers'
// block loops little more, and on a file each of those reads is a system call that costs about as much
// as the work on its bytes. Callers see the file stream's bytes, positions, sizes and errors (a read
// error names the file); only a read error may surface at an earlier read of the same operation, since
// the bytes are read ahead. Reads of kDirect bytes or more with nothing buffered go straight to the
// file. The buffer is page-aligned (see TPageBuffer) and what was read into it is wiped at the end: the
// file may be plain text being encrypted.
class TBufferedFileReader : public TStream {
public:
    static constexpr std::size_t kBufferBytes = 256 << 10;
    static constexpr int64 kDirect = 64 << 10;

    TBufferedFileReader(const Text& fileName, uint16 mode) : file_(fileName, mode) {}

    int64 Read(void* buffer, int64 count) override {
        if (count <= 0) return 0;
        auto* to = static_cast<uint8*>(buffer);
        int64 done = 0;
        while (done < count) {
            if (at_ == end_) {
                if (count - done >= kDirect) return done + file_.Read(to + done, count - done);
                if (!data_) data_ = TPageBuffer(kBufferBytes);
                at_ = 0;
                end_ = static_cast<std::size_t>(file_.Read(data_.Data(), static_cast<int64>(kBufferBytes)));
                data_.Wrote(end_);
                if (end_ == 0) break;
            }
            const std::size_t n =
                static_cast<std::size_t>(std::min<int64>(static_cast<int64>(end_ - at_), count - done));
            std::memcpy(to + done, data_.Data() + at_, n);
            at_ += n;
            done += static_cast<int64>(n);
        }
        return done;
    }
    int64 Write(const void* buffer, int64 count) override {
        Unbuffer();
        return file_.Write(buffer, count);
    }
    int64 Seek(int64 offset, TSeekOrigin origin) override {
        if (origin == soCurrent && offset == 0) return file_.Position() - static_cast<int64>(end_ - at_);
        if (origin == soCurrent) offset -= static_cast<int64>(end_ - at_);
        at_ = end_ = 0;
        return file_.Seek(offset, origin);
    }
    void SetSize(int64 size) override {
        Unbuffer();
        file_.SetSize(size);
    }

private:
    // Puts the file's position back where the callers' is, dropping what was read ahead.
    void Unbuffer() {
        if (at_ != end_) file_.Seek(-static_cast<int64>(end_ - at_), soCurrent);
        at_ = end_ = 0;
    }

    TFileStream file_;
    TPageBuffer data_;
    std::size_t at_ = 0, end_ = 0;
};

// Open modes the library uses, named for what they do.
inline constexpr uint16 kReadDenyWriters = fmOpenRead | fmShareDenyWrite;
inline constexpr uint16 kReadShared = fmOpenRead | fmShareDenyNone;
inline constexpr uint16 kReadWriteExclusive = fmOpenReadWrite | fmShareExclusive;
inline constexpr uint16 kCreateOrReplace = fmCreate;

} // namespace ruririvuda
