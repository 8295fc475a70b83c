#include "platform/StdStreams.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/ReplacingFile.h"
#include "platform/StdStreamsParts.h"

namespace ruririvuda {

namespace {

// A file in the temporary folder that has no name: an O_TMPFILE file where the system has them
// (O_EXCL: it can never be given one), else one created exclusively and unlinked at once, with the
// interrupts held in between.
int OpenUnnamedFile() {
    const char* base = std::getenv("TMPDIR");
    const Text folder = base && *base ? base : "/tmp";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    Text pattern = folder + "/.ruririvuda-XXXXXX";
    sigset_t held, saved;
    sigfillset(&held);
    ::sigprocmask(SIG_BLOCK, &held, &saved);
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
    const int error = errno;
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (fd < 0)
        throw EFCreateError("Cannot create a temporary file in \"" + folder + "\". " + std::strerror(error));
    return fd;
}

void OnInterrupt(int signal) {
    RemovePendingReplacements();
    if (detail::StdErrorLineOpen()) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, "\n", 1);
    }
    // The handler was installed to run once: the signal raised again now ends the process as it would
    // have without the handler, once this returns.
    ::raise(signal);
}

} // namespace

int64 detail::ReadStd(int fd, void* buffer, int64 count) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, static_cast<size_t>(count));
        if (n >= 0 || errno != EINTR) return n;
    }
}

int64 detail::WriteStd(int fd, const void* buffer, int64 count) {
    for (;;) {
        const ssize_t n = ::write(fd, buffer, static_cast<size_t>(count));
        if (n >= 0 || errno != EINTR) return n;
    }
}

int64 detail::SeekStd(int fd, int64 offset, TSeekOrigin origin) {
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(fd, static_cast<off_t>(offset), whence);
}

std::unique_ptr<TStream> detail::OpenSpoolFile(const Text& name) {
    return std::make_unique<TDescriptorStream>(OpenUnnamedFile(), name);
}

bool StdErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void GuardStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // Only EBADF means closed. Going upwards matters: with 0 and 2 closed, the first open
        // yields 0 and the later one 2.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is this one, as the lower ones are open by now.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            WriteStdError("ruririvuda: cannot open /dev/null\n");
            std::_Exit(3);
        }
        if (fd == STDIN_FILENO) StdInput().MarkClosed();
        if (fd == STDOUT_FILENO) StdOutput().MarkClosed();
    }
}

void UseEnvironmentCharacterSet() {
    ::setlocale(LC_CTYPE, "");
}

void InstallInterruptCleanup() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction current {};
        // An ignored signal stays ignored, so a process started to survive a hangup still does.
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace ruririvuda
