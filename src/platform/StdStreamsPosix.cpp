#include "platform/StdStreams.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace ruririvuda {

int64 TStdStream::Read(void* buffer, int64 count) {
    int64 done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EReadError(Text("Cannot read standard input. ") + std::strerror(errno));
        if (n == 0) break;
        done += n;
    }
    position_ += done;
    return done;
}

int64 TStdStream::Write(const void* buffer, int64 count) {
    int64 done = 0;
    while (done < count) {
        const ssize_t n =
            ::write(fd_, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EWriteError(Text("Cannot write standard output. ") + std::strerror(errno));
        done += n;
    }
    position_ += done;
    if (done > 0) written_ = true;
    return done;
}

bool TStdStream::Seekable() const {
    return ::lseek(fd_, 0, SEEK_CUR) >= 0;
}

int64 TStdStream::Seek(int64 offset, TSeekOrigin origin) {
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    const off_t moved = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (moved >= 0) return position_ = moved;
    if (offset == 0 && origin == soCurrent) return position_;
    throw EStreamError("Standard input and output cannot be repositioned");
}

void TStdStream::SetSize(int64 size) {
    if (size == 0 && !written_) return;
    throw EStreamError("Standard input and output cannot be resized");
}

Text MakePrivateTempFolder() {
    const char* base = std::getenv("TMPDIR");
    Text pattern = Text(base && *base ? base : "/tmp") + "/ruririvuda-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw EFCreateError("Cannot create a temporary folder. " + Text(std::strerror(errno)));
    return pattern;
}

TStdStream& StdInput() {
    static TStdStream in(STDIN_FILENO);
    return in;
}

TStdStream& StdOutput() {
    static TStdStream out(STDOUT_FILENO);
    return out;
}

bool StdErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void WriteStdError(const Text& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace ruririvuda
