// What the replacing file is on every system: the table of pending temporary files an interrupt
// handler removes, the stream over the new file or a device, the temporary file's name and the errors.
// ReplacingFilePosix.cpp and ReplacingFileWin32.cpp add the system's calls.
#pragma once

#include <string>

#include <RURirivuda/Streams.h>

#include "platform/ReplacingFile.h"

namespace ruririvuda::detail {

// Names as the system's file calls take them.
#if defined(_WIN32)
using TNativeChar = wchar_t;
#else
using TNativeChar = char;
#endif
using TNativePath = std::basic_string<TNativeChar>;

// Removes the named file with one async-signal-safe call (each system's source defines it).
void RemoveNamedFile(const TNativeChar* path) noexcept;

// A temporary file's name while the file is pending: from Name until Forget (the file now has its
// target's name) or Remove (the file is gone), RemovePendingReplacements removes it. A name longer than
// the table holds (4096 bytes with its terminator) works all the same, only an interrupt leaves it.
class TPendingName {
public:
    TPendingName() = default;
    TPendingName(const TPendingName&) = delete;
    TPendingName& operator=(const TPendingName&) = delete;

    void Name(const TNativePath& path);
    const TNativePath& Path() const { return path_; }
    void Forget() noexcept;
    void Remove() noexcept;

private:
    TNativePath path_;
    int slot_ = -1;
};

// The last part of a temporary file's name: unpredictable, hidden on POSIX, ASCII.
Text TemporaryLeaf();

// The stream a replacing file writes to, over the system's stream of the new file or the device. On a
// pipe or a device only the moves that leave the position where it is are answered, and emptying what
// nothing was written to yet does nothing, so callers that rewind or empty their output before use work
// on those targets too.
template <class TSystemStream>
class TTargetStream : public TSystemStream {
public:
    using TSystemStream::TSystemStream;

    int64 Write(const void* buffer, int64 count) override {
        const int64 done = TSystemStream::Write(buffer, count);
        written_ += done;
        return done;
    }
    int64 Seek(int64 offset, TSeekOrigin origin) override {
        try {
            return TSystemStream::Seek(offset, origin);
        } catch (const EStreamError&) {
            if (offset == 0 && origin != soBeginning) return written_;
            if (offset == 0 && origin == soBeginning && written_ == 0) return 0;
            throw;
        }
    }
    void SetSize(int64 size) override {
        if (size == 0 && written_ == 0) return;
        TSystemStream::SetSize(size);
    }

private:
    int64 written_ = 0;
};

#if defined(_WIN32)
using TSystemStream = THandleStream;
#else
using TSystemStream = TDescriptorStream;
#endif
using TSystemTargetStream = TTargetStream<TSystemStream>;

// A replacing file: its state on every system and the steps ReplacingFile.cpp takes in order; each
// system's source derives its own from it, which adds what that system keeps and does.
struct TReplacing {
    TReplacing() = default;
    TReplacing(const TReplacing&) = delete;
    TReplacing& operator=(const TReplacing&) = delete;
    virtual ~TReplacing() = default;

    Text target;       // what the caller named
    TPendingName temp; // the temporary file's name once it has one
    std::unique_ptr<TSystemTargetStream> stream;
    bool through = false;  // written straight through
    bool prepared = false; // complete on disk
    bool finished = false; // committed or abandoned

    // Each answers why it failed, or an empty text when it did not.
    // Flushes the new file to disk and gives it what it keeps of the old one.
    virtual Text Complete() = 0;
    // Closes the complete new file and puts it in the target's place; its temporary name is forgotten.
    virtual Text PutInPlace() = 0;
    // Removes the temporary file (closed by now) and forgets its name.
    virtual void RemoveTemporary() noexcept = 0;
};

// Why the system's last call failed (errno, GetLastError).
Text LastSystemError();

// EFCreateError naming the target.
[[noreturn]] void CreateFailed(const Text& target, const Text& reason);
// A write that cannot complete: the new file goes (the target stays as it was), EWriteError naming it.
[[noreturn]] void CommitFailed(TReplacingFile& file, const Text& target, const Text& reason);

} // namespace ruririvuda::detail
