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

// Open modes the library uses, named for what they do.
inline constexpr uint16 kReadDenyWriters = fmOpenRead | fmShareDenyWrite;
inline constexpr uint16 kReadShared = fmOpenRead | fmShareDenyNone;
inline constexpr uint16 kReadWriteExclusive = fmOpenReadWrite | fmShareExclusive;
inline constexpr uint16 kCreateOrReplace = fmCreate;

} // namespace ruririvuda
