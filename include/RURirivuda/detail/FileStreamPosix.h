// TFileStream's body on POSIX systems; Streams.h includes it, hosts never include it themselves. Kept
// inline so that hosts, which link nothing of the module, get the same file stream as the module does.
// A Windows body would sit beside it and be chosen by Streams.h the same way, so no host's sources see
// another system's headers.
//
// Share modes: POSIX has none, so they are emulated with advisory whole-file locks (flock), taken
// without waiting when the file is opened and held until it is closed. A handle that may write takes an
// exclusive lock; a handle that only reads takes a shared lock. So readers share a file with each
// other; a writer shuts out every other user of this library, and is shut out while anyone reads. This
// is the behaviour the module's four open modes have on systems with share modes (read denying
// writers, read without restriction, read-write exclusive, create exclusive); processes that do not use
// these locks are not affected.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

#include "../Streams.h"

namespace ruririvuda {

// A stream over a descriptor it owns and closes, named in its errors. The file stream below, the
// library's replacing file and the tool's spooled standard input are all built on it.
class TDescriptorStream : public TStream {
public:
    TDescriptorStream(int fd, const Text& fileName) : fileName_(fileName), fd_(fd) {}
    TDescriptorStream(const TDescriptorStream&) = delete;
    TDescriptorStream& operator=(const TDescriptorStream&) = delete;
    ~TDescriptorStream() override {
        if (fd_ >= 0) ::close(fd_);
    }

    int64 Read(void* buffer, int64 count) override {
        int64 done = 0;
        while (done < count) {
            const ssize_t n =
                ::read(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw EReadError("Cannot read file \"" + fileName_ + "\". " + OsText(errno));
            if (n == 0) break;
            done += n;
        }
        return done;
    }
    int64 Write(const void* buffer, int64 count) override {
        int64 done = 0;
        while (done < count) {
            const ssize_t n =
                ::write(fd_, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw EWriteError("Cannot write to file \"" + fileName_ + "\". " + OsText(errno));
            done += n;
        }
        return done;
    }
    int64 Seek(int64 offset, TSeekOrigin origin) override {
        const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
        const off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence);
        if (position < 0) throw EStreamError("Cannot seek in file \"" + fileName_ + "\". " + OsText(errno));
        return position;
    }
    void SetSize(int64 size) override {
        const int64 position = Position();
        if (size < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0)
            throw EStreamError("Cannot set the size of file \"" + fileName_ + "\". " +
                               OsText(size < 0 ? EINVAL : errno));
        if (position > size) SetPosition(size);
    }

    const Text& FileName() const { return fileName_; }
    int Fd() const { return fd_; }
    // Closes the descriptor at once; false (with errno set) when the system reports a late error.
    bool Close() noexcept {
        if (fd_ < 0) return true;
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 || errno == EINTR;
    }

    static Text OsText(int error) {
        char buffer[256] = {};
        // The GNU variant answers a pointer that may not be the buffer; the XSI one fills the buffer.
        auto answer = ::strerror_r(error, buffer, sizeof buffer);
        if constexpr (std::is_same_v<decltype(answer), char*>)
            return answer;
        else
            return buffer;
    }

protected:
    Text fileName_;
    int fd_ = -1;
};

class TFileStream : public TDescriptorStream {
public:
    TFileStream(const Text& fileName, uint16 mode) : TDescriptorStream(-1, fileName) {
        const bool create = mode == fmCreate;
        const uint16 access = mode & 0x3;
        const bool writes = create || access == fmOpenWrite || access == fmOpenReadWrite;
        int flags = O_CLOEXEC;
        if (create)
            flags |= O_RDWR | O_CREAT;
        else
            flags |= access == fmOpenRead ? O_RDONLY : access == fmOpenWrite ? O_WRONLY : O_RDWR;
        // Emptying an existing file waits until its lock is ours, so a file in use is never cut short.
        fd_ = ::open(fileName.c_str(), flags, 0666);
        if (fd_ < 0) Fail(create, OsText(errno));
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode))
            Fail(create, OsText(S_ISDIR(info.st_mode) ? EISDIR : errno));
        if (::flock(fd_, (writes ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            Fail(create,
                 errno == EWOULDBLOCK
                     ? "The process cannot access the file because it is being used by another process"
                     : OsText(errno));
        }
        if (create && ::ftruncate(fd_, 0) != 0) Fail(create, OsText(errno));
    }

private:
    [[noreturn]] void Fail(bool create, const Text& reason) {
        Close();
        if (create) throw EFCreateError("Cannot create file \"" + fileName_ + "\". " + reason);
        throw EFOpenError("Cannot open file \"" + fileName_ + "\". " + reason);
    }
};

} // namespace ruririvuda
