/*
 * Reads and writes standard input and output through plain descriptor calls, and gives the tool
 * its start-up guards and interrupt clean-up. StdInput and StdOutput each hand out one shared
 * stream object; GuardStandardDescriptors marks these closed, after which their Read and Write
 * raise. SpoolStdInput builds on Read's promise to return less than asked only at the end of
 * input. The signal handler shares one flag with MarkStdErrorLineOpen and otherwise works from the
 * table of pending replacements.
 */
#include "platform/StdStreams.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/ReplacingFile.h"

namespace ruririvuda {

namespace {

Text Errno() {
    return std::strerror(errno);
}

// A file in the temporary folder that has no name: an O_TMPFILE file where the system has them
// (O_EXCL: it can never be given one), else one created exclusively and unlinked at once, with the
// interrupts held in between.
int OpenUnnamedFile() {
    const char* base = std::getenv("TMPDIR");
    const Text folder = base && *base ? base : "/tmp";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Any failure of O_TMPFILE leads here, so a folder that does not exist is reported by the
    // mkostemp error below. mkostemp writes the chosen name over the X's in place, which is why
    // unlink can use the same string.
    Text pattern = folder + "/.ruririvuda-XXXXXX";
    sigset_t held, saved;
    sigfillset(&held);
    ::sigprocmask(SIG_BLOCK, &held, &saved);
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
    // Saved before the signal mask is restored, since a handler that runs then may change errno.
    const int error = errno;
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (fd < 0) {
        errno = error;
        throw EFCreateError("Cannot create a temporary file in \"" + folder + "\". " + Errno());
    }
    return fd;
}

// Of this type because the handler may read it at any moment between two instructions of the main
// code.
volatile std::sig_atomic_t stdErrorLineOpen = 0;

void OnInterrupt(int signal) {
    RemovePendingReplacements();
    if (stdErrorLineOpen) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, "\n", 1);
    }
    // The handler was installed to run once: the signal raised again now ends the process as it would
    // have without the handler, once this returns.
    ::raise(signal);
}

} // namespace

// Loops until count bytes are in or the input ends, as a pipe often delivers less per call. A
// signal that interrupts the call only repeats it.
int64 TStdStream::Read(void* buffer, int64 count) {
    if (closed_) throw EReadError(Text("Cannot read ") + name_ + ": it is closed");
    int64 done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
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
        const ssize_t n =
            ::write(fd_, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EWriteError(Text("Cannot write to ") + name_ + ". " + Errno());
        done += n;
    }
    position_ += done;
    if (done > 0) written_ = true;
    return done;
}

bool TStdStream::Seekable() const {
    return !closed_ && ::lseek(fd_, 0, SEEK_CUR) >= 0;
}

int64 TStdStream::Seek(int64 offset, TSeekOrigin origin) {
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    const off_t moved = ::lseek(fd_, static_cast<off_t>(offset), whence);
    // Takes over the descriptor's real offset, which need not be zero at start when a redirected
    // file is inherited part-way through.
    if (moved >= 0) return position_ = moved;
    // On a pipe the position is the count of bytes passed so far: after reading 100 bytes, a zero
    // move from the current position answers 100.
    if (offset == 0 && origin == soCurrent) return position_;
    throw EStreamError("Standard input and output cannot be repositioned");
}

void TStdStream::SetSize(int64 size) {
    if (size == 0 && !written_) return;
    throw EStreamError("Standard input and output cannot be resized");
}

TStdStream& StdInput() {
    static TStdStream in(STDIN_FILENO, "standard input");
    return in;
}

TStdStream& StdOutput() {
    static TStdStream out(STDOUT_FILENO, "standard output");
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

void GuardStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // Only EBADF means closed. Going upwards matters: with 0 and 2 closed, the first open
        // yields 0 and the later one 2.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is this one, as the lower ones are open by now.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            WriteStdError("ruririvuda: cannot open /dev/null\n");
            std::_Exit(3);
        }
        if (fd == STDIN_FILENO) StdInput().MarkClosed();
        if (fd == STDOUT_FILENO) StdOutput().MarkClosed();
    }
}

void MarkStdErrorLineOpen(bool open) { stdErrorLineOpen = open ? 1 : 0; }

void UseEnvironmentCharacterSet() {
    ::setlocale(LC_CTYPE, "");
}

void InstallInterruptCleanup() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction current {};
        // An ignored signal stays ignored, so a process started to survive a hangup still does.
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

std::unique_ptr<TStream> SpoolStdInput(int64 memoryLimit) {
    auto memory = std::make_unique<TMemoryStream>();
    constexpr int64 kChunk = 65536;
    for (;;) {
        // Checked between whole chunks, so memory can pass the limit by less than one chunk: a
        // limit of 100000 stops at 131072 bytes.
        if (memory->Size() >= memoryLimit) break;
        uint8* room = memory->Extend(kChunk);
        const int64 got = StdInput().Read(room, kChunk);
        // Gives back the unread part of the chunk. For 70000 bytes of input the second read gets
        // 4464, and 131072 - 61072 leaves 70000.
        memory->SetSize(memory->Size() - (kChunk - got));
        if (got < kChunk) {
            memory->SetPosition(0);
            return memory;
        }
    }
    auto file = std::make_unique<TDescriptorStream>(OpenUnnamedFile(), "the copy of standard input");
    file->WriteBuffer(memory->Memory(), memory->Size());
    // Frees the memory copy before the rest, of unknown length, is copied chunk by chunk.
    memory.reset();
    char buffer[kChunk];
    for (int64 got; (got = StdInput().Read(buffer, kChunk)) > 0;) file->WriteBuffer(buffer, got);
    file->SetPosition(0);
    return file;
}

} // namespace ruririvuda
