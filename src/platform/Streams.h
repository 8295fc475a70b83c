// The stream facility: the public TStream family (shared with hosts) plus the library's own
// text-backed stream.
#pragma once

#include <RURirivuda/Streams.h>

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

// Open modes the library uses, named for what they do.
inline constexpr uint16 kReadDenyWriters = fmOpenRead | fmShareDenyWrite;
inline constexpr uint16 kReadShared = fmOpenRead | fmShareDenyNone;
inline constexpr uint16 kReadWriteExclusive = fmOpenReadWrite | fmShareExclusive;
inline constexpr uint16 kCreateOrReplace = fmCreate;

} // namespace ruririvuda
