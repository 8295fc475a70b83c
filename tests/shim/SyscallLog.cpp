// Preloaded into a program under test: logs, in call order, the calls that decide whether a replaced
// file is on disk before its name is (fsync, fdatasync, rename, renameat, renameat2, linkat), one line
// each, to the file RURIRIVUDA_SYSCALL_LOG names. With RURIRIVUDA_SWAP_TO_REGULAR set to a path, the
// first open of that path first puts a regular file holding "planted" in its place, so a target that
// was something else when the program looked at it is a regular file when it is opened.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

const char* KindOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return "bad";
    if (S_ISREG(info.st_mode)) return "file";
    if (S_ISDIR(info.st_mode)) return "folder";
    return "other";
}

void Log(const char* call, const char* what) {
    const char* path = std::getenv("RURIRIVUDA_SYSCALL_LOG");
    if (!path) return;
    using TOpen = int (*)(const char*, int, ...);
    static const TOpen realOpen = Next<TOpen>("open");
    const int fd = realOpen(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char line[4200];
    const int n = std::snprintf(line, sizeof line, "%s %s\n", call, what);
    if (n > 0) [[maybe_unused]]
        const ssize_t ignored = ::write(fd, line, static_cast<size_t>(n));
    ::close(fd);
}

// Puts a regular file in place of the named path once, before the open that follows.
void SwapBeforeOpen(const char* name) {
    static bool done = false;
    const char* swap = std::getenv("RURIRIVUDA_SWAP_TO_REGULAR");
    if (done || !swap || !name || std::strcmp(swap, name) != 0) return;
    done = true;
    using TOpen = int (*)(const char*, int, ...);
    static const TOpen realOpen = Next<TOpen>("open");
    ::unlink(name);
    const int fd = realOpen(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(fd, "planted", 7);
        ::close(fd);
    }
    Log("swapped", name);
}

mode_t ModeArgument(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int))
                                                                      : 0;
}

} // namespace

extern "C" {

[[gnu::visibility("default")]] int fsync(int fd) {
    Log("fsync", KindOf(fd));
    return Next<int (*)(int)>("fsync")(fd);
}

[[gnu::visibility("default")]] int fdatasync(int fd) {
    Log("fdatasync", KindOf(fd));
    return Next<int (*)(int)>("fdatasync")(fd);
}

[[gnu::visibility("default")]] int rename(const char* from, const char* to) {
    Log("rename", to);
    return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

[[gnu::visibility("default")]] int renameat(int fromDir, const char* from, int toDir, const char* to) {
    Log("rename", to);
    return Next<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

[[gnu::visibility("default")]] int renameat2(int fromDir, const char* from, int toDir, const char* to,
                                             unsigned flags) {
    Log("rename", to);
    return Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromDir, from, toDir, to,
                                                                                    flags);
}

[[gnu::visibility("default")]] int linkat(int fromDir, const char* from, int toDir, const char* to,
                                          int flags) {
    Log("link", to);
    return Next<int (*)(int, const char*, int, const char*, int)>("linkat")(fromDir, from, toDir, to, flags);
}

[[gnu::visibility("default")]] int open(const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    SwapBeforeOpen(name);
    return Next<int (*)(const char*, int, ...)>("open")(name, flags, mode);
}

[[gnu::visibility("default")]] int open64(const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    SwapBeforeOpen(name);
    return Next<int (*)(const char*, int, ...)>("open64")(name, flags, mode);
}

[[gnu::visibility("default")]] int __open_2(const char* name, int flags) {
    SwapBeforeOpen(name);
    return Next<int (*)(const char*, int)>("__open_2")(name, flags);
}

[[gnu::visibility("default")]] int __open64_2(const char* name, int flags) {
    SwapBeforeOpen(name);
    return Next<int (*)(const char*, int)>("__open64_2")(name, flags);
}

} // extern "C"
