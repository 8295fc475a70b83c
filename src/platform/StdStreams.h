// The process's standard input, output and error as streams, for the tool.
#pragma once

#include <RURirivuda/Streams.h>

namespace ruririvuda {

// A stream over a file descriptor (standard input or output). Where the descriptor is seekable (a
// redirected file) it seeks; otherwise (a pipe, a terminal) Seek answers the position for a zero move
// from the current position and raises EStreamError for any other move. SetSize raises, except that
// emptying a stream nothing was written to yet does nothing, so an output can be "emptied" before use.
class TStdStream : public TStream {
public:
    explicit TStdStream(int fd) : fd_(fd) {}
    int64 Read(void* buffer, int64 count) override;
    int64 Write(const void* buffer, int64 count) override;
    int64 Seek(int64 offset, TSeekOrigin origin) override;
    void SetSize(int64 size) override;
    // Whether the descriptor can be repositioned.
    bool Seekable() const;

private:
    int fd_;
    int64 position_ = 0;
    bool written_ = false;
};

// A folder only this user may enter, made fresh under the system's temporary folder; the caller
// removes it.
Text MakePrivateTempFolder();

TStdStream& StdInput();
TStdStream& StdOutput();
bool StdErrorIsTerminal();
// Writes straight to standard error (used for progress lines).
void WriteStdError(const Text& text);

} // namespace ruririvuda
