// The process's standard input, output and error as streams, for the tool.
#pragma once

#include <RURirivuda/Streams.h>

namespace ruririvuda {

// A forward-only stream over a file descriptor (standard input or output). Seek answers the position
// for a zero move from the current position and raises EStreamError for any other move; SetSize
// raises.
class TStdStream : public TStream {
public:
    explicit TStdStream(int fd) : fd_(fd) {}
    int64 Read(void* buffer, int64 count) override;
    int64 Write(const void* buffer, int64 count) override;
    int64 Seek(int64 offset, TSeekOrigin origin) override;
    void SetSize(int64 size) override;

private:
    int fd_;
    int64 position_ = 0;
};

TStdStream& StdInput();
TStdStream& StdOutput();
bool StdErrorIsTerminal();
// Writes straight to standard error (used for progress lines).
void WriteStdError(const Text& text);

} // namespace ruririvuda
