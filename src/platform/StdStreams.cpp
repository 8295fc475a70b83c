/*
 * Turns the system's partial reads and writes on the standard descriptors into whole-count stream
 * operations. Each stream keeps its own position, since a pipe cannot report one, and replaces it
 * with the descriptor's after a successful seek. SpoolStdInput builds on these reads to make the
 * input repositionable, relying on a short count to mean the end.
 */
#include "platform/StdStreams.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/StdStreamsParts.h"

namespace ruririvuda {

namespace {

constexpr int kStdInput = 0, kStdOutput = 1, kStdError = 2;

Text Errno() {
    return std::strerror(errno);
}

// The interrupt handler reads this through StdErrorLineOpen, possibly in the middle of other code,
// hence a type that is read and written whole.
volatile std::sig_atomic_t stdErrorLineOpen = 0;

} // namespace

bool detail::StdErrorLineOpen() noexcept {
    return stdErrorLineOpen != 0;
}

int64 TStdStream::Read(void* buffer, int64 count) {
    if (closed_) throw EReadError(Text("Cannot read ") + name_ + ": it is closed");
    int64 done = 0;
    // A pipe may deliver less than was asked, so reading goes on until count is reached or the
    // input ends.
    while (done < count) {
        const int64 n = detail::ReadStd(fd_, static_cast<char*>(buffer) + done, count - done);
        if (n < 0) throw EReadError(Text("Cannot read ") + name_ + ". " + Errno());
        if (n == 0) break;
        done += n;
    }
    position_ += done;
    return done;
}

int64 TStdStream::Write(const void* buffer, int64 count) {
    if (closed_) throw EWriteError(Text("Cannot write to ") + name_ + ": it is closed");
    int64 done = 0;
    while (done < count) {
        const int64 n = detail::WriteStd(fd_, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0) throw EWriteError(Text("Cannot write to ") + name_ + ". " + Errno());
        done += n;
    }
    position_ += done;
    if (done > 0) written_ = true;
    return done;
}

bool TStdStream::Seekable() const {
    return !closed_ && detail::SeekStd(fd_, 0, soCurrent) >= 0;
}

int64 TStdStream::Seek(int64 offset, TSeekOrigin origin) {
    const int64 moved = detail::SeekStd(fd_, offset, origin);
    if (moved >= 0) return position_ = moved;
    // Position() on a pipe still works this way, answered from the bytes counted so far.
    if (offset == 0 && origin == soCurrent) return position_;
    throw EStreamError("Standard input and output cannot be repositioned");
}

void TStdStream::SetSize(int64 size) {
    if (size == 0 && !written_) return;
    throw EStreamError("Standard input and output cannot be resized");
}

TStdStream& StdInput() {
    // One shared object, so a MarkClosed at start-up holds for every later caller.
    static TStdStream in(kStdInput, "standard input");
    return in;
}

TStdStream& StdOutput() {
    static TStdStream out(kStdOutput, "standard output");
    return out;
}

void WriteStdError(const Text& text) {
    const char* p = text.data();
    int64 left = static_cast<int64>(text.size());
    while (left > 0) {
        const int64 n = detail::WriteStd(kStdError, p, left);
        if (n <= 0) return;
        p += n;
        left -= n;
    }
}

void MarkStdErrorLineOpen(bool open) {
    stdErrorLineOpen = open ? 1 : 0;
}

std::unique_ptr<TStream> SpoolStdInput(int64 memoryLimit) {
    auto memory = std::make_unique<TMemoryStream>();
    constexpr int64 kChunk = 65536;
    for (;;) {
        // Tested between chunks: with a limit of 100000, reading continues at 65536 bytes and
        // moves to the file at 131072.
        if (memory->Size() >= memoryLimit) break;
        uint8* room = memory->Extend(kChunk);
        const int64 got = StdInput().Read(room, kChunk);
        // Gives back the unfilled room: after 10 bytes read, 65526 are cut off.
        memory->SetSize(memory->Size() - (kChunk - got));
        if (got < kChunk) {
            memory->SetPosition(0);
            return memory;
        }
    }
    auto file = detail::OpenSpoolFile("the copy of standard input");
    file->WriteBuffer(memory->Memory(), memory->Size());
    // Frees the memory copy before the rest is read.
    memory.reset();
    char buffer[kChunk];
    for (int64 got; (got = StdInput().Read(buffer, kChunk)) > 0;) file->WriteBuffer(buffer, got);
    file->SetPosition(0);
    return file;
}

} // namespace ruririvuda
