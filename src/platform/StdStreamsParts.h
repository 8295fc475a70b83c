// The system's side of the standard streams: StdStreams.cpp holds what every system shares, and
// StdStreamsPosix.cpp / StdStreamsWin32.cpp define these calls.
#pragma once

#include <memory>

#include <RURirivuda/Streams.h>

namespace ruririvuda::detail {

// One call of the system on a standard descriptor: the count read or written (0 at the end of the
// input) or -1 with errno set. An interrupted call is made again.
int64 ReadStd(int fd, void* buffer, int64 count);
int64 WriteStd(int fd, const void* buffer, int64 count);
// The descriptor's new position, or -1 when it cannot be repositioned.
int64 SeekStd(int fd, int64 offset, TSeekOrigin origin);

// A temporary file no other process can reach and nothing leaves on disk, named so in its errors.
std::unique_ptr<TStream> OpenSpoolFile(const Text& name);

// Whether standard error holds an unfinished line: an interrupt handler then ends it.
bool StdErrorLineOpen() noexcept;

} // namespace ruririvuda::detail
