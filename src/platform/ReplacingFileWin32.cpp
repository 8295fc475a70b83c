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
#include "platform/ReplacingFile.h"

#include <atomic>
#include <cstdio>

#include <RURirivuda/Exceptions.h>

#include "platform/Entropy.h"

namespace ruririvuda {

namespace {

// Named temporary files not yet moved or deleted, for an interrupt handler: a fixed table, so the
// handler needs nothing but loads and DeleteFileW.
struct TPending {
    std::atomic<bool> live{false};
    wchar_t path[2048] = {};
};
constexpr int kPendingSlots = 8;
TPending pending[kPendingSlots];
std::atomic_flag pendingClaim[kPendingSlots] = {};

int RegisterPending(const std::wstring& path) noexcept {
    if (path.size() >= 2048) return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        if (pendingClaim[i].test_and_set()) continue;
        std::wmemcpy(pending[i].path, path.c_str(), path.size() + 1);
        pending[i].live.store(true);
        return i;
    }
    return -1;
}

void UnregisterPending(int slot) noexcept {
    if (slot < 0) return;
    pending[slot].live.store(false);
    pendingClaim[slot].clear();
}

std::atomic<TCommitFlush> commitFlush{nullptr};

// A device's stream: as on POSIX, only the moves that leave the position where it is are answered
// where the device has no position, and emptying what nothing was written to yet does nothing, so
// callers that rewind or empty their output before use work on devices too.
class TDeviceStream : public THandleStream {
public:
    using THandleStream::THandleStream;

    int64 Write(const void* buffer, int64 count) override {
        const int64 done = THandleStream::Write(buffer, count);
        written_ += done;
        return done;
    }
    int64 Seek(int64 offset, TSeekOrigin origin) override {
        try {
            return THandleStream::Seek(offset, origin);
        } catch (const EStreamError&) {
            if (offset == 0 && origin != soBeginning) return written_;
            if (offset == 0 && origin == soBeginning && written_ == 0) return 0;
            throw;
        }
    }
    void SetSize(int64 size) override {
        if (size == 0 && written_ == 0) return;
        THandleStream::SetSize(size);
    }

private:
    int64 written_ = 0;
};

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
    unsigned char bytes[8];
    OsRandomBytes(bytes, sizeof bytes);
    wchar_t hex[2 * sizeof bytes + 1];
    for (size_t i = 0; i < sizeof bytes; ++i) std::swprintf(hex + 2 * i, 3, L"%02x", bytes[i]);
    const bool separated = !folder.empty() && (folder.back() == L'\\' || folder.back() == L'/');
    return folder + (separated ? L"" : L"\\") + L".ruririvuda-" + hex + L".tmp";
}

} // namespace

struct TReplacingFile::TImpl {
    Text target;
    std::wstring wideTarget;
    std::wstring tempPath;
    std::unique_ptr<THandleStream> stream;
    bool prepared = false; // flushed
    bool finished = false;
    bool through = false; // a device, written straight through
    int slot = -1;

    [[noreturn]] void CreateFailed(const Text& reason) const {
        throw EFCreateError("Cannot create file \"" + target + "\". " + reason);
    }
};

TReplacingFile::TReplacingFile(const Text& target, TNewFileAccess) : impl_(std::make_unique<TImpl>()) {
    auto& s = *impl_;
    s.target = target;
    if (target.empty()) s.CreateFailed(detail::OsText(ERROR_PATH_NOT_FOUND));
    if (!detail::WideFileName(target, s.wideTarget)) s.CreateFailed(detail::NameNotInCodePage());
    if (NamesDevice(s.wideTarget)) {
        const HANDLE handle =
            ::CreateFileW(s.wideTarget.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) s.CreateFailed(detail::OsText(::GetLastError()));
        s.stream = std::make_unique<TDeviceStream>(handle, target);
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
            s.tempPath = name;
            s.slot = RegisterPending(name);
            s.stream = std::make_unique<THandleStream>(handle, target);
            return;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS || attempt == 15) s.CreateFailed(detail::OsText(error));
    }
}

TReplacingFile::~TReplacingFile() {
    if (!impl_->finished) Abandon();
}

TStream& TReplacingFile::Stream() {
    return *impl_->stream;
}

bool TReplacingFile::WritesThrough() const {
    return impl_->through;
}

namespace {

// A write that cannot complete: the new file goes, the target stays as it was.
[[noreturn]] void FailedCommit(TReplacingFile& file, const Text& target, DWORD error) {
    file.Abandon();
    throw EWriteError("Cannot write to file \"" + target + "\". " + detail::OsText(error));
}

} // namespace

void TReplacingFile::Prepare() {
    auto& s = *impl_;
    if (s.finished || s.prepared || s.through) return;
    const TCommitFlush flush = commitFlush.load();
    if (!(flush ? flush : ::FlushFileBuffers)(s.stream->Handle())) FailedCommit(*this, s.target, ::GetLastError());
    s.prepared = true;
}

void TReplacingFile::Commit() {
    auto& s = *impl_;
    if (s.finished) return;
    auto fail = [&](DWORD error) { FailedCommit(*this, s.target, error); };
    if (s.through) {
        if (!s.stream->Close()) fail(::GetLastError());
        s.finished = true;
        return;
    }
    Prepare();
    if (!s.stream->Close()) fail(::GetLastError());
    constexpr DWORD kMove = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (!::MoveFileExW(s.tempPath.c_str(), s.wideTarget.c_str(), kMove)) {
        const DWORD error = ::GetLastError();
        // A target still open for reading (a file written in place: the library's readers let it be
        // renamed, not replaced) is moved aside first, the new file takes its name, and the old one
        // goes once its last reader closes it. Should the second move fail, the old file comes back.
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) fail(error);
        std::wstring aside = RandomName(FolderOf(s.wideTarget));
        aside.replace(aside.size() - 4, 4, L".old");
        if (!::MoveFileExW(s.wideTarget.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) fail(error);
        if (!::MoveFileExW(s.tempPath.c_str(), s.wideTarget.c_str(), kMove)) {
            const DWORD second = ::GetLastError();
            ::MoveFileExW(aside.c_str(), s.wideTarget.c_str(), kMove);
            fail(second);
        }
        ::DeleteFileW(aside.c_str());
    }
    UnregisterPending(s.slot);
    s.slot = -1;
    s.tempPath.clear();
    s.finished = true;
}

void TReplacingFile::Abandon() noexcept {
    auto& s = *impl_;
    if (s.finished) return;
    if (s.stream) s.stream->Close();
    if (!s.tempPath.empty()) ::DeleteFileW(s.tempPath.c_str());
    UnregisterPending(s.slot);
    s.slot = -1;
    s.tempPath.clear();
    s.finished = true;
}

void SetCommitFlushForTests(TCommitFlush flush) noexcept {
    commitFlush.store(flush);
}

void RemovePendingReplacements() noexcept {
    for (auto& p : pending)
        if (p.live.load()) ::DeleteFileW(p.path);
}

} // namespace ruririvuda
