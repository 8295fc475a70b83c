#include "platform/ReplacingFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <RURirivuda/Exceptions.h>

namespace ruririvuda {

namespace {

Text Errno(int code) {
    return std::strerror(code);
}

// A stream over a descriptor this object owns.
class TDescriptorStream : public TStream {
public:
    TDescriptorStream(int fd, const Text& name) : fd_(fd), name_(name) {}
    TDescriptorStream(const TDescriptorStream&) = delete;
    TDescriptorStream& operator=(const TDescriptorStream&) = delete;
    ~TDescriptorStream() override { Close(); }

    int64 Read(void* buffer, int64 count) override {
        int64 done = 0;
        while (done < count) {
            const ssize_t n =
                ::read(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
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
            if (n < 0) throw EWriteError("Cannot write to file \"" + name_ + "\". " + Errno(errno));
            done += n;
        }
        written_ += done;
        return done;
    }
    int64 Seek(int64 offset, TSeekOrigin origin) override {
        const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
        const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
        if (at < 0) {
            // A pipe or a device: only the zero move that asks for the position is answered.
            if (offset == 0 && origin != soBeginning) return written_;
            if (offset == 0 && origin == soBeginning && written_ == 0) return 0;
            throw EStreamError("Cannot seek in file \"" + name_ + "\". " + Errno(errno));
        }
        return at;
    }
    void SetSize(int64 size) override {
        if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 && !(size == 0 && written_ == 0))
            throw EStreamError("Cannot set the size of file \"" + name_ + "\". " + Errno(errno));
    }
    int Fd() const { return fd_; }
    void Close() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    Text name_;
    int64 written_ = 0;
};

Text FolderOf(const Text& path) {
    const auto slash = path.rfind('/');
    if (slash == Text::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

struct TReplacingFile::TImpl {
    Text target;    // what the caller named
    Text finalPath; // the file replaced: the target, or where its symbolic link points
    Text tempPath;  // empty when writing straight through
    std::unique_ptr<TDescriptorStream> stream;
    mode_t mode = 0;
    bool committed = false;
};

TReplacingFile::TReplacingFile(const Text& target) : impl_(std::make_unique<TImpl>()) {
    auto& s = *impl_;
    s.target = target;
    if (target.empty()) throw EFCreateError("Cannot create file \"\". " + Errno(ENOENT));
    s.finalPath = target;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            throw EFCreateError("Cannot create file \"" + target + "\". " + Errno(EISDIR));
        if (!S_ISREG(info.st_mode)) {
            const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) throw EFCreateError("Cannot create file \"" + target + "\". " + Errno(errno));
            s.stream = std::make_unique<TDescriptorStream>(fd, target);
            return;
        }
        s.mode = info.st_mode & 07777;
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved) != nullptr) s.finalPath = resolved;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        s.mode = 0666 & ~mask;
        struct stat link {};
        if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // A dangling link: create what it names.
            char buffer[PATH_MAX];
            const ssize_t n = ::readlink(target.c_str(), buffer, sizeof buffer - 1);
            if (n > 0) {
                const Text to(buffer, static_cast<size_t>(n));
                s.finalPath = to[0] == '/' ? to : FolderOf(target) + "/" + to;
            }
        }
    }
    Text pattern = FolderOf(s.finalPath) + "/.ruririvuda-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw EFCreateError("Cannot create file \"" + target + "\". " + Errno(errno));
    s.tempPath = pattern;
    s.stream = std::make_unique<TDescriptorStream>(fd, target);
}

TReplacingFile::~TReplacingFile() {
    if (!impl_->committed) Abandon();
}

TStream& TReplacingFile::Stream() {
    return *impl_->stream;
}

bool TReplacingFile::WritesThrough() const {
    return impl_->tempPath.empty();
}

void TReplacingFile::Commit() {
    auto& s = *impl_;
    if (s.committed) return;
    auto fail = [&](int code) {
        Abandon();
        throw EWriteError("Cannot write to file \"" + s.target + "\". " + Errno(code));
    };
    if (!s.tempPath.empty()) {
        if (::fsync(s.stream->Fd()) != 0) fail(errno);
        if (::fchmod(s.stream->Fd(), s.mode) != 0) fail(errno);
    }
    s.stream->Close();
    if (!s.tempPath.empty() && ::rename(s.tempPath.c_str(), s.finalPath.c_str()) != 0) fail(errno);
    s.committed = true;
}

void TReplacingFile::Abandon() noexcept {
    auto& s = *impl_;
    if (s.stream) s.stream->Close();
    if (!s.tempPath.empty() && !s.committed) ::unlink(s.tempPath.c_str());
    s.tempPath.clear();
}

} // namespace ruririvuda
