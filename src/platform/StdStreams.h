// The process's standard input, output and error as streams, and the process-wide guards the tool
// sets up at start. Only the tool links this unit; the module never does.
#pragma once

#include <memory>

#include <RURirivuda/Streams.h>

namespace ruririvuda {

// A stream over a standard descriptor. Where the descriptor is seekable (a redirected file) it seeks;
// otherwise (a pipe, a terminal) Seek answers the position for a zero move from the current position
// and raises EStreamError for any other move. SetSize raises, except that emptying a stream nothing
// was written to yet does nothing, so an output can be "emptied" before use. A descriptor that was
// closed when the process started refuses every read or write (EReadError/EWriteError).
class TStdStream : public TStream {
public:
    TStdStream(int fd, const char* name) : fd_(fd), name_(name) {}
    int64 Read(void* buffer, int64 count) override;
    int64 Write(const void* buffer, int64 count) override;
    int64 Seek(int64 offset, TSeekOrigin origin) override;
    void SetSize(int64 size) override;
    // Whether the descriptor can be repositioned.
    bool Seekable() const;
    bool Closed() const { return closed_; }
    void MarkClosed() { closed_ = true; }

private:
    int fd_;
    const char* name_;
    int64 position_ = 0;
    bool written_ = false;
    bool closed_ = false;
};

TStdStream& StdInput();
TStdStream& StdOutput();
bool StdErrorIsTerminal();
// Writes straight to standard error (messages, progress lines); errors are ignored.
void WriteStdError(const Text& text);

// Run first thing: a standard descriptor (0, 1, 2) that is closed is opened on /dev/null, so no file
// the program opens later takes its number, and its stream is marked closed.
void GuardStandardDescriptors();

// Run at start, before any other thread exists: the character set (the ANSI code page of text
// conversion) is the one the environment names (LC_ALL, LC_CTYPE, LANG), the one command lines and
// input were written in. A name the system lacks leaves the C locale, whose texts count as UTF-8.
void UseEnvironmentCharacterSet();

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE (those not ignored) that remove the named
// temporary files of pending replacements, end a line left open on standard error (see below) and
// then end the process by the same signal.
void InstallInterruptCleanup();
// Says whether standard error holds an unfinished line (a progress line), which an interrupt ends
// with a newline so that the shell's prompt starts on a line of its own.
void MarkStdErrorLineOpen(bool open);

// Copies the rest of standard input into a stream that can be repositioned, positioned at its start:
// memory up to memoryLimit bytes, beyond that a temporary file that has no name (nothing is left on
// disk after any exit, a kill included).
std::unique_ptr<TStream> SpoolStdInput(int64 memoryLimit);

} // namespace ruririvuda
