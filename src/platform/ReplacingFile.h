// Writing a file as a whole: the new content goes to a fresh file beside the target, and only Commit
// puts it in the target's place, so a failure or a kill never leaves a half-written target.
#pragma once

#include <memory>

#include <RURirivuda/Streams.h>

namespace ruririvuda {

// A regular target (or one that does not exist yet): a new file is created exclusively, with an
// unpredictable name and mode 0600, in the target's folder. Commit flushes it to disk, gives it the
// old file's permission bits (the umask's for a new file) and renames it over the target; without
// Commit (an error, Abandon, the destructor) it is removed. A symbolic link target: the file it
// points to is replaced and the link kept. A target that is not a regular file (a device, a FIFO,
// standard output as /dev/stdout) is written straight through and never replaced.
//
// Raises EFCreateError naming the target when the new file cannot be made, EWriteError naming the
// target when Commit cannot complete (the target is then as it was).
class TReplacingFile {
public:
    explicit TReplacingFile(const Text& target);
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;
    ~TReplacingFile();

    // The stream to write the new content to, positioned at its start.
    TStream& Stream();
    // Whether the target is written straight through (not a regular file).
    bool WritesThrough() const;
    void Commit();
    void Abandon() noexcept;

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

} // namespace ruririvuda
