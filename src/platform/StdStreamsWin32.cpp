#include "platform/StdStreams.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>

#include <windows.h>

#include "platform/ReplacingFile.h"

namespace ruririvuda {

namespace {

Text Errno() {
    return std::strerror(errno);
}

volatile LONG stdErrorLineOpen = 0;

// Ctrl+C, Ctrl+Break and the console's closing: the pending temporary files go, an open progress line
// is ended, and the system's own handling (ending the process) follows.
BOOL WINAPI OnConsoleEvent(DWORD) {
    RemovePendingReplacements();
    if (stdErrorLineOpen) {
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), "\n", 1, &written, nullptr);
    }
    return FALSE;
}

} // namespace

int64 TStdStream::Read(void* buffer, int64 count) {
    if (closed_) throw EReadError(Text("Cannot read ") + name_ + ": it is closed");
    int64 done = 0;
    while (done < count) {
        const unsigned chunk = static_cast<unsigned>(std::min<int64>(count - done, int64(1) << 30));
        const int n = ::_read(fd_, static_cast<char*>(buffer) + done, chunk);
        if (n < 0 && errno == EPIPE) break; // the writing end of a pipe has closed: the end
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
        const unsigned chunk = static_cast<unsigned>(std::min<int64>(count - done, int64(1) << 30));
        const int n = ::_write(fd_, static_cast<const char*>(buffer) + done, chunk);
        if (n <= 0) throw EWriteError(Text("Cannot write to ") + name_ + ". " + Errno());
        done += n;
    }
    position_ += done;
    if (done > 0) written_ = true;
    return done;
}

bool TStdStream::Seekable() const {
    if (closed_) return false;
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
    return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_DISK;
}

int64 TStdStream::Seek(int64 offset, TSeekOrigin origin) {
    if (Seekable()) {
        const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
        const int64 moved = ::_lseeki64(fd_, offset, whence);
        if (moved >= 0) return position_ = moved;
    }
    if (offset == 0 && origin == soCurrent) return position_;
    throw EStreamError("Standard input and output cannot be repositioned");
}

void TStdStream::SetSize(int64 size) {
    if (size == 0 && !written_) return;
    throw EStreamError("Standard input and output cannot be resized");
}

TStdStream& StdInput() {
    static TStdStream in(0, "standard input");
    return in;
}

TStdStream& StdOutput() {
    static TStdStream out(1, "standard output");
    return out;
}

bool StdErrorIsTerminal() {
    return ::_isatty(2) != 0;
}

void WriteStdError(const Text& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const int n = ::_write(2, p, static_cast<unsigned>(std::min<size_t>(left, size_t(1) << 30)));
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Besides opening a closed standard descriptor on NUL, every standard descriptor is put in binary
// mode: the C library would otherwise turn "\n" into "\r\n" in output and stop input at a Ctrl+Z
// byte, and ciphertext and compressed data are bytes.
void GuardStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) == -1) {
            const int opened = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
            if (opened < 0 || (opened != fd && ::_dup2(opened, fd) != 0)) {
                WriteStdError("ruririvuda: cannot open NUL\n");
                std::_Exit(3);
            }
            if (opened != fd) ::_close(opened);
            if (fd == 0) StdInput().MarkClosed();
            if (fd == 1) StdOutput().MarkClosed();
        }
        ::_setmode(fd, _O_BINARY);
    }
}

void MarkStdErrorLineOpen(bool open) {
    stdErrorLineOpen = open ? 1 : 0;
}

// The ANSI code page is the system's; the locale's character set plays no part in conversions here.
void UseEnvironmentCharacterSet() {}

void InstallInterruptCleanup() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

std::unique_ptr<TStream> SpoolStdInput(int64 memoryLimit) {
    auto memory = std::make_unique<TMemoryStream>();
    constexpr int64 kChunk = 65536;
    for (;;) {
        if (memory->Size() >= memoryLimit) break;
        uint8* room = memory->Extend(kChunk);
        const int64 got = StdInput().Read(room, kChunk);
        memory->SetSize(memory->Size() - (kChunk - got));
        if (got < kChunk) {
            memory->SetPosition(0);
            return memory;
        }
    }
    // A file the system deletes when its handle closes, whatever way the process ends.
    wchar_t folder[MAX_PATH + 1] = {}, name[MAX_PATH + 1] = {};
    if (::GetTempPathW(MAX_PATH + 1, folder) == 0 || ::GetTempFileNameW(folder, L"rur", 0, name) == 0)
        throw EFCreateError("Cannot create a temporary file. " + detail::OsText(::GetLastError()));
    const HANDLE handle = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(name);
        throw EFCreateError("Cannot create a temporary file. " + detail::OsText(error));
    }
    auto file = std::make_unique<THandleStream>(handle, "the copy of standard input");
    file->WriteBuffer(memory->Memory(), memory->Size());
    memory.reset();
    char buffer[kChunk];
    for (int64 got; (got = StdInput().Read(buffer, kChunk)) > 0;) file->WriteBuffer(buffer, got);
    file->SetPosition(0);
    return file;
}

} // namespace ruririvuda
