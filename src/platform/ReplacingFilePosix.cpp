#include "platform/ReplacingFileParts.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <RURirivuda/Exceptions.h>

namespace ruririvuda {

namespace {

Text Errno(int code) {
    return std::strerror(code);
}

std::atomic<bool> unnamedAllowed{true};

// Holds SIGINT, SIGTERM, SIGHUP and SIGPIPE back while a temporary file is created and registered, or renamed
// and unregistered, so an interrupt never falls between the two.
class TInterruptsHeld {
public:
    TInterruptsHeld() noexcept {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigaddset(&held, SIGHUP);
        sigaddset(&held, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &held, &saved_);
    }
    TInterruptsHeld(const TInterruptsHeld&) = delete;
    TInterruptsHeld& operator=(const TInterruptsHeld&) = delete;
    ~TInterruptsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t saved_;
};

Text FolderOf(const Text& path) {
    const auto slash = path.rfind('/');
    if (slash == Text::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The descriptor a name stands for when it names one of the process's own descriptors, else -1.
int OwnDescriptorNamed(const Text& name) {
    if (name == "/dev/stdout") return STDOUT_FILENO;
    if (name == "/dev/stderr") return STDERR_FILENO;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const size_t length = std::strlen(prefix);
        if (name.compare(0, length, prefix) != 0 || name.size() == length || name.size() > length + 9)
            continue;
        int fd = 0;
        for (size_t i = length; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9') return -1;
            fd = fd * 10 + (name[i] - '0');
        }
        return fd;
    }
    return -1;
}

// The permission bits a new file gets: 0666 less the umask, read without changing it where the
// system tells it (changing it would race with other threads creating files).
mode_t NewFileMode() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return 0666 & ~static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

Text RandomName(const Text& folder) {
    return folder + "/" + detail::TemporaryLeaf();
}

struct TPosixReplacing final : detail::TReplacing {
    Text finalPath; // the file replaced: the target, or where its symbolic link points
    mode_t mode = 0;
    uid_t owner = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
    bool unnamed = false; // an O_TMPFILE file, linked to a name only at Commit

    [[noreturn]] void CreateFailed(int code) const { detail::CreateFailed(target, Errno(code)); }
    void OpenThrough(int fd) {
        through = true;
        stream = std::make_unique<detail::TSystemTargetStream>(fd, target);
    }
    // Gives the unnamed temporary file an unpredictable name in the folder (exclusively: link fails
    // on an existing name), registered for the interrupt handler.
    bool LinkUnnamed(const Text& folder) {
        char procPath[64];
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", stream->Fd());
        for (int attempt = 0; attempt < 16; ++attempt) {
            const Text name = RandomName(folder);
            TInterruptsHeld held;
            if (::linkat(AT_FDCWD, procPath, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temp.Name(name);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        errno = EEXIST;
        return false;
    }

    Text Complete() override {
        const int fd = stream->Fd();
        if (::fsync(fd) != 0) return Errno(errno);
        // The old owner where this user may give it (root), the old group where this user belongs to
        // it. Where neither is allowed the file stays this user's, as a newly written file would be.
        if (owner != static_cast<uid_t>(-1) && ::fchown(fd, owner, group) != 0) {
            [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), group);
        }
        if (::fchmod(fd, mode) != 0) return Errno(errno);
        return {};
    }
    Text PutInPlace() override {
        if (unnamed && !LinkUnnamed(FolderOf(finalPath))) return Errno(errno);
        if (!stream->Close()) return Errno(errno);
        {
            TInterruptsHeld held;
            if (::rename(temp.Path().c_str(), finalPath.c_str()) != 0) return Errno(errno);
            temp.Forget();
        }
        // The rename itself reaches the disk with the folder's entries.
        const int dir = ::open(FolderOf(finalPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return {};
    }
    void RemoveTemporary() noexcept override {
        TInterruptsHeld held;
        temp.Remove();
    }
};

} // namespace

TReplacingFile::TReplacingFile(const Text& target, TNewFileAccess access)
    : impl_(std::make_unique<TPosixReplacing>()) {
    auto& s = static_cast<TPosixReplacing&>(*impl_); // made just now
    s.target = target;
    if (target.empty()) s.CreateFailed(ENOENT);

    if (const int own = OwnDescriptorNamed(target); own >= 0) {
        const int fd = ::fcntl(own, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) s.CreateFailed(errno);
        s.OpenThrough(fd);
        return;
    }

    s.finalPath = target;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) s.CreateFailed(EISDIR);
        if (!S_ISREG(info.st_mode)) {
            const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) s.CreateFailed(errno);
            struct stat opened {};
            if (::fstat(fd, &opened) != 0 || S_ISREG(opened.st_mode)) {
                // It became a regular file in between: never write a regular file in place.
                ::close(fd);
                s.CreateFailed(EBUSY);
            }
            s.OpenThrough(fd);
            return;
        }
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) s.CreateFailed(errno);
        s.mode = info.st_mode & 0777;
        s.owner = info.st_uid;
        s.group = info.st_gid;
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved) == nullptr) s.CreateFailed(errno);
        s.finalPath = resolved;
    } else {
        if (errno != ENOENT) s.CreateFailed(errno);
        s.mode = NewFileMode();
        struct stat link {};
        if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // A dangling link: create what it names.
            char buffer[PATH_MAX];
            const ssize_t n = ::readlink(target.c_str(), buffer, sizeof buffer - 1);
            if (n <= 0) s.CreateFailed(errno);
            const Text to(buffer, static_cast<size_t>(n));
            s.finalPath = to[0] == '/' ? to : FolderOf(target) + "/" + to;
        }
    }
    if (access == TNewFileAccess::kOwnerOnly) s.mode = 0600;

    const Text folder = FolderOf(s.finalPath);
    if (unnamedAllowed.load(std::memory_order_relaxed) && ::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            s.unnamed = true;
            s.stream = std::make_unique<detail::TSystemTargetStream>(fd, target);
            return;
        }
        // Only a file system without unnamed files falls back; any other refusal is the answer.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) s.CreateFailed(errno);
    }
    for (int attempt = 0;; ++attempt) {
        const Text name = RandomName(folder);
        TInterruptsHeld held;
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            s.temp.Name(name);
            s.stream = std::make_unique<detail::TSystemTargetStream>(fd, target);
            return;
        }
        if (errno != EEXIST || attempt == 15) s.CreateFailed(errno);
    }
}

Text detail::LastSystemError() {
    return Errno(errno);
}

void SetUnnamedTemporariesAllowed(bool allowed) noexcept {
    unnamedAllowed.store(allowed, std::memory_order_relaxed);
}

void detail::RemoveNamedFile(const char* path) noexcept {
    ::unlink(path);
}

} // namespace ruririvuda
