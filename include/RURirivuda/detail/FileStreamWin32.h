// TFileStream's body on Windows; Streams.h includes it, hosts never include it themselves. Kept inline
// so that hosts, which link nothing of the module, get the same file stream as the module does.
//
// Names are texts in the ANSI code page (in UTF-8 in a binary that chose so: detail::nameCodePage),
// converted to UTF-16 for CreateFileW; a name the code page cannot represent is refused (EFOpenError or
// EFCreateError naming it) rather than opened as some other file. Share modes are the system's own and
// follow the rule the POSIX body emulates: a handle that only reads shares the file with other readers
// and denies writers; a handle that may write has it exclusively. Renaming the file is allowed to every
// handle, as on POSIX.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "../Streams.h"

namespace ruririvuda {

namespace detail {
// The code page of this binary's file names, and so of the messages that name them: the ANSI code
// page, the module's and every host's contract, unless the binary's load hook chose UTF-8 (the C
// library, whose callers name files in UTF-8 whatever the code page). Each binary holds its own copy,
// set before any name is used.
inline UINT nameCodePage = CP_ACP;
// Its number (the ANSI code page's, when that is the names').
inline UINT NameCodePage() {
    return nameCodePage == CP_ACP ? ::GetACP() : nameCodePage;
}

// The name in UTF-16 from the names' code page; false when it holds a byte sequence the code page does
// not define (or a zero byte, which would cut the name short).
inline bool WideFileName(const Text& name, std::wstring& wide) {
    wide.clear();
    if (name.empty() || name.find('\0') != Text::npos || name.size() > 32767) return false;
    const UINT page = nameCodePage;
    const int length = static_cast<int>(name.size());
    const int n = ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, name.data(), length, nullptr, 0);
    if (n <= 0) return false;
    wide.resize(static_cast<size_t>(n));
    return ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, name.data(), length, wide.data(), n) == n;
}

// The UTF-16 text in the names' code page; false when the code page cannot hold one of its characters
// (or, for UTF-8, a lone surrogate). Never a '?' or a look-alike in place of a character.
inline bool NameText(const std::wstring& wide, Text& text) {
    text.clear();
    if (wide.empty()) return true;
    if (wide.size() > 0x1FFFFFFF) return false;
    // UTF-8 takes neither a default character nor the best-fit flag; it has a strict mode instead.
    const UINT page = nameCodePage;
    const bool utf8 = NameCodePage() == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    BOOL* used = utf8 ? nullptr : &lossy;
    const int length = static_cast<int>(wide.size());
    const int n = ::WideCharToMultiByte(page, flags, wide.data(), length, nullptr, 0, nullptr, used);
    if (n <= 0 || lossy) return false;
    text.resize(static_cast<size_t>(n));
    return ::WideCharToMultiByte(page, flags, wide.data(), length, text.data(), n, nullptr, used) == n &&
           !lossy;
}

// Why a name is refused that the names' code page cannot hold: said, with the code page, rather than
// opening some other file.
inline Text NameNotInCodePage() {
    const Text page = std::to_string(NameCodePage());
    return "The name cannot be represented in the system's code page (" + page + ")";
}

// The text for an error code: for the errors both systems have, the words the POSIX build uses, so a
// host sees the same message on either; for others the system's text, without its line end.
inline Text OsText(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return "No such file or directory";
    case ERROR_ACCESS_DENIED:
        return "Permission denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "The process cannot access the file because it is being used by another process";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return "File exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "No space left on device";
    case ERROR_WRITE_PROTECT:
        return "Read-only file system";
    case ERROR_INVALID_PARAMETER:
        return "Invalid argument";
    default:
        break;
    }
    // In the names' code page, as the rest of the message that names the file.
    wchar_t* buffer = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const UINT page = nameCodePage;
    const int length = static_cast<int>(n);
    const int m = n > 0 && buffer && n < 0x10000
                      ? ::WideCharToMultiByte(page, 0, buffer, length, nullptr, 0, nullptr, nullptr)
                      : 0;
    Text text = m > 0 ? Text(static_cast<size_t>(m), '\0') : "System error " + std::to_string(error);
    if (m > 0) ::WideCharToMultiByte(page, 0, buffer, length, text.data(), m, nullptr, nullptr);
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}
} // namespace detail

// A stream over a file handle it owns and closes, named in its errors. The file stream below and the
// library's replacing file are built on it.
class THandleStream : public TStream {
public:
    THandleStream(HANDLE handle, const Text& fileName) : fileName_(fileName), handle_(handle) {}
    THandleStream(const THandleStream&) = delete;
    THandleStream& operator=(const THandleStream&) = delete;
    ~THandleStream() override { Close(); }

    int64 Read(void* buffer, int64 count) override {
        int64 done = 0;
        while (done < count) {
            const DWORD chunk = static_cast<DWORD>(std::min<int64>(count - done, int64(1) << 30));
            DWORD got = 0;
            if (!::ReadFile(handle_, static_cast<char*>(buffer) + done, chunk, &got, nullptr))
                throw EReadError("Cannot read file \"" + fileName_ + "\". " + detail::OsText(::GetLastError()));
            if (got == 0) break;
            done += got;
        }
        return done;
    }
    int64 Write(const void* buffer, int64 count) override {
        int64 done = 0;
        while (done < count) {
            const DWORD chunk = static_cast<DWORD>(std::min<int64>(count - done, int64(1) << 30));
            DWORD put = 0;
            if (!::WriteFile(handle_, static_cast<const char*>(buffer) + done, chunk, &put, nullptr) || put == 0)
                throw EWriteError("Cannot write to file \"" + fileName_ + "\". " +
                                  detail::OsText(::GetLastError()));
            done += put;
        }
        return done;
    }
    int64 Seek(int64 offset, TSeekOrigin origin) override {
        const DWORD method = origin == soBeginning ? FILE_BEGIN : origin == soCurrent ? FILE_CURRENT : FILE_END;
        LARGE_INTEGER move{}, at{};
        move.QuadPart = offset;
        if (!::SetFilePointerEx(handle_, move, &at, method))
            throw EStreamError("Cannot seek in file \"" + fileName_ + "\". " + detail::OsText(::GetLastError()));
        return at.QuadPart;
    }
    void SetSize(int64 size) override {
        const int64 position = Position();
        if (size < 0) throw EStreamError("Cannot set the size of file \"" + fileName_ + "\". " +
                                         detail::OsText(ERROR_INVALID_PARAMETER));
        SetPosition(size);
        if (!::SetEndOfFile(handle_)) {
            const DWORD error = ::GetLastError();
            SetPosition(position);
            throw EStreamError("Cannot set the size of file \"" + fileName_ + "\". " + detail::OsText(error));
        }
        SetPosition(std::min(position, size));
    }

    const Text& FileName() const { return fileName_; }
    HANDLE Handle() const { return handle_; }
    // Closes the handle at once; false when the system reports an error.
    bool Close() noexcept {
        if (handle_ == INVALID_HANDLE_VALUE) return true;
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(handle) != 0;
    }

protected:
    Text fileName_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

class TFileStream : public THandleStream {
public:
    TFileStream(const Text& fileName, uint16 mode) : THandleStream(INVALID_HANDLE_VALUE, fileName) {
        const bool create = mode == fmCreate;
        const uint16 access = mode & 0x3;
        const bool writes = create || access == fmOpenWrite || access == fmOpenReadWrite;
        std::wstring wide;
        if (!detail::WideFileName(fileName, wide))
            Fail(create, detail::NameNotInCodePage());
        const DWORD desired = create                      ? GENERIC_READ | GENERIC_WRITE
                              : access == fmOpenRead      ? GENERIC_READ
                              : access == fmOpenWrite     ? GENERIC_WRITE
                                                          : GENERIC_READ | GENERIC_WRITE;
        // Every handle lets the file be renamed meanwhile, as POSIX does whatever the locks, so the
        // library's replacing file can put new content in place of a file still open (a file signed
        // or encrypted in place).
        const DWORD share = (writes ? 0 : FILE_SHARE_READ) | FILE_SHARE_DELETE;
        // An existing file is emptied only once the handle is ours, exclusively.
        handle_ = ::CreateFileW(wide.c_str(), desired, share, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            const DWORD attributes = ::GetFileAttributesW(wide.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                Fail(create, "Is a directory");
            Fail(create, detail::OsText(error));
        }
        if (::GetFileType(handle_) != FILE_TYPE_DISK) Fail(create, detail::OsText(ERROR_ACCESS_DENIED));
        if (create && !::SetEndOfFile(handle_)) Fail(create, detail::OsText(::GetLastError()));
    }

private:
    [[noreturn]] void Fail(bool create, const Text& reason) {
        Close();
        if (create) throw EFCreateError("Cannot create file \"" + fileName_ + "\". " + reason);
        throw EFOpenError("Cannot open file \"" + fileName_ + "\". " + reason);
    }
};

} // namespace ruririvuda
