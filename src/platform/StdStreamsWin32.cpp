#include "platform/StdStreams.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>

#include <windows.h>

#include "platform/ReplacingFile.h"
#include "platform/StdStreamsParts.h"

namespace ruririvuda {

namespace {

// Ctrl+C, Ctrl+Break and the console's closing: the pending temporary files go, an open progress line
// is ended, and the system's own handling (ending the process) follows.
BOOL WINAPI OnConsoleEvent(DWORD) {
    RemovePendingReplacements();
    if (detail::StdErrorLineOpen()) {
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), "\n", 1, &written, nullptr);
    }
    return FALSE;
}

// The C library's calls take at most an unsigned count.
unsigned Chunk(int64 count) {
    return static_cast<unsigned>(std::min<int64>(count, int64(1) << 30));
}

} // namespace

int64 detail::ReadStd(int fd, void* buffer, int64 count) {
    const int n = ::_read(fd, buffer, Chunk(count));
    if (n < 0 && errno == EPIPE) return 0; // the writing end of a pipe has closed: the end
    return n;
}

int64 detail::WriteStd(int fd, const void* buffer, int64 count) {
    const int n = ::_write(fd, buffer, Chunk(count));
    return n > 0 ? n : -1;
}

int64 detail::SeekStd(int fd, int64 offset, TSeekOrigin origin) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK) return -1;
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    return ::_lseeki64(fd, offset, whence);
}

// A file the system deletes when its handle closes, whatever way the process ends.
std::unique_ptr<TStream> detail::OpenSpoolFile(const Text& name) {
    wchar_t folder[MAX_PATH + 1] = {}, file[MAX_PATH + 1] = {};
    if (::GetTempPathW(MAX_PATH + 1, folder) == 0 || ::GetTempFileNameW(folder, L"rur", 0, file) == 0)
        throw EFCreateError("Cannot create a temporary file. " + detail::OsText(::GetLastError()));
    const HANDLE handle = ::CreateFileW(file, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(file);
        throw EFCreateError("Cannot create a temporary file. " + detail::OsText(error));
    }
    return std::make_unique<THandleStream>(handle, name);
}

bool StdErrorIsTerminal() {
    return ::_isatty(2) != 0;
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

// The ANSI code page is the system's; the locale's character set plays no part in conversions here.
void UseEnvironmentCharacterSet() {}

void InstallInterruptCleanup() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

} // namespace ruririvuda
