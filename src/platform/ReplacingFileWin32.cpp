// The new content goes to a temporary file created exclusively under an unpredictable name in the
// target's folder; Commit flushes it and moves it over the target (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), every failure and Abandon delete it. The target
// is never opened for writing, so it is either the old file or the new one. A process killed before
// Commit leaves the target as it was and the named temporary file behind (a kill runs no code of the
// process); the tool's interrupt handler removes the pending ones through RemovePendingReplacements.
// Windows keeps no permission bits to carry over: the new file gets its folder's inherited access.
//
// A device (NUL, CON, COM1, \\.\pipe\NAME: every name the system itself reads as \\.\NAME, with
// whatever folder or extension it allows) is opened and written straight through, as on POSIX.
#include "platform/ReplacingFileWin32.h"
#include "platform/ReplacingFileParts.h"

#include <atomic>

#include <RURirivuda/Exceptions.h>

namespace ruririvuda {

namespace {

std::atomic<TCommitFlush> commitFlush{nullptr};

// The system's reading of the name: a device, not a file in a folder (\\.\C:\folder\file is a file).
bool NamesDevice(const std::wstring& path) {
    const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return false;
    std::wstring full(n, L'\0');
    const DWORD got = ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    return got > 0 && got < n && full.compare(0, 4, L"\\\\.\\") == 0 && !(got >= 6 && full[5] == L':');
}

std::wstring FolderOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return L".";
    return path.substr(0, slash + 1 == path.size() ? slash + 1 : slash);
}

std::wstring RandomName(const std::wstring& folder) {
    const Text leaf = detail::TemporaryLeaf();
    const bool separated = !folder.empty() && (folder.back() == L'\\' || folder.back() == L'/');
    return folder + (separated ? L"" : L"\\") + std::wstring(leaf.begin(), leaf.end());
}

struct TWin32Replacing final : detail::TReplacing {
    std::wstring wideTarget;

    [[noreturn]] void CreateFailed(const Text& reason) const { detail::CreateFailed(target, reason); }

    Text Complete() override {
        const TCommitFlush flush = commitFlush.load();
        if (!(flush ? flush : ::FlushFileBuffers)(stream->Handle())) return detail::OsText(::GetLastError());
        return {};
    }
    Text PutInPlace() override {
        if (!stream->Close()) return detail::OsText(::GetLastError());
        constexpr DWORD kMove = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
        if (!::MoveFileExW(temp.Path().c_str(), wideTarget.c_str(), kMove)) {
            const DWORD error = ::GetLastError();
            // A target still open for reading (a file written in place: the library's readers let it
            // be renamed, not replaced) is moved aside first, the new file takes its name, and the old
            // one goes once its last reader closes it. Should the second move fail, the old file comes
            // back.
            if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
                return detail::OsText(error);
            std::wstring aside = RandomName(FolderOf(wideTarget));
            aside.replace(aside.size() - 4, 4, L".old");
            if (!::MoveFileExW(wideTarget.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
                return detail::OsText(error);
            if (!::MoveFileExW(temp.Path().c_str(), wideTarget.c_str(), kMove)) {
                const DWORD second = ::GetLastError();
                ::MoveFileExW(aside.c_str(), wideTarget.c_str(), kMove);
                return detail::OsText(second);
            }
            ::DeleteFileW(aside.c_str());
        }
        temp.Forget();
        return {};
    }
    void RemoveTemporary() noexcept override { temp.Remove(); }
};

} // namespace

TReplacingFile::TReplacingFile(const Text& target, TNewFileAccess)
    : impl_(std::make_unique<TWin32Replacing>()) {
    auto& s = static_cast<TWin32Replacing&>(*impl_); // made just now
    s.target = target;
    if (target.empty()) s.CreateFailed(detail::OsText(ERROR_PATH_NOT_FOUND));
    if (!detail::WideFileName(target, s.wideTarget)) s.CreateFailed(detail::NameNotInCodePage());
    if (NamesDevice(s.wideTarget)) {
        const HANDLE handle =
            ::CreateFileW(s.wideTarget.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) s.CreateFailed(detail::OsText(::GetLastError()));
        s.stream = std::make_unique<detail::TSystemTargetStream>(handle, target);
        s.through = true;
        return;
    }
    const DWORD attributes = ::GetFileAttributesW(s.wideTarget.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) s.CreateFailed("Is a directory");
        if (attributes & FILE_ATTRIBUTE_READONLY) s.CreateFailed(detail::OsText(ERROR_ACCESS_DENIED));
    } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
        s.CreateFailed(detail::OsText(error));
    }
    const std::wstring folder = FolderOf(s.wideTarget);
    for (int attempt = 0;; ++attempt) {
        const std::wstring name = RandomName(folder);
        const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            s.temp.Name(name);
            s.stream = std::make_unique<detail::TSystemTargetStream>(handle, target);
            return;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS || attempt == 15) s.CreateFailed(detail::OsText(error));
    }
}

Text detail::LastSystemError() {
    return detail::OsText(::GetLastError());
}

void SetCommitFlushForTests(TCommitFlush flush) noexcept {
    commitFlush.store(flush);
}

void detail::RemoveNamedFile(const wchar_t* path) noexcept {
    ::DeleteFileW(path);
}

} // namespace ruririvuda
