// Writing a file as a whole: the new content goes to a fresh file beside the target, and only Commit
// puts it in the target's place, so a failure or a kill never leaves a half-written target.
#pragma once

#include <memory>

#include <RURirivuda/Streams.h>

namespace ruririvuda {

namespace detail {
struct TReplacing;
}

// A regular target (or one that does not exist yet): the new content is written to a file only this
// user can read (mode 0600) in the target's folder. Where the system allows, that file has no name
// until Commit (so even a kill leaves nothing behind); otherwise it is created exclusively under an
// unpredictable name. Commit flushes it to disk, gives it the old file's permission bits (the umask's
// for a new file) and renames it over the target; without Commit (an error, Abandon, the destructor)
// it is removed. An existing target this user may not write is refused, as an ordinary write would
// be. A symbolic link target: the file it points to is replaced and the link kept. With kOwnerOnly the
// result is mode 0600 whether it is new or replaces a file (private keys): it is never readable by
// others, not even for a moment.
//
// A target that is not a regular file (a device such as /dev/null, a FIFO, a socket) is written
// straight through and never replaced; /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N write
// to the process's own descriptor N, whatever it is open on.
//
// Raises EFCreateError naming the target when the new file cannot be made (a directory, a read-only
// folder, an empty name), EWriteError naming the target when a write or Commit cannot complete (the
// target is then as it was).
enum class TNewFileAccess { kAsUsual, kOwnerOnly };

class TReplacingFile {
public:
    explicit TReplacingFile(const Text& target, TNewFileAccess access = TNewFileAccess::kAsUsual);
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;
    ~TReplacingFile();

    // The stream to write the new content to, positioned at its start.
    TStream& Stream();
    // Whether the target is written straight through (not a regular file).
    bool WritesThrough() const;
    // Makes the new content complete on disk (flushed, its permission bits given) without putting it
    // in the target's place; Commit then only names and renames it. Files that must change together
    // (a key pair) are each prepared before the first is committed, so their commits run back to back.
    // A failure abandons the file and raises as Commit does.
    void Prepare();
    void Commit();
    void Abandon() noexcept;

private:
    std::unique_ptr<detail::TReplacing> impl_;
};

// Removes the named temporary files of every replacing file not yet committed or abandoned. Only
// async-signal-safe calls: a program's SIGINT/SIGTERM handler calls it before it re-raises the signal.
void RemovePendingReplacements() noexcept;

// For tests only: false makes every replacing file made afterwards take the named temporary file,
// as on a file system without unnamed files, so that path is exercised on any machine.
void SetUnnamedTemporariesAllowed(bool allowed) noexcept;

} // namespace ruririvuda
