// A test's work in a child process, for what must not touch the test program itself: a changed user,
// a failed commit that ends the process; and the reader at the other end of a FIFO.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace ruririvuda::test {

// The exit status of the child process, once it has ended; -1 when it did not exit.
inline int ExitStatusOf(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs f in a child process and answers its exit status: f's answer, 2 when f raised, -1 when the child
// did not exit. unprivileged: a child of root first becomes the user 65534 without supplementary groups,
// so permission bits refuse it as they refuse any user (99: the user could not be taken); a child of
// anyone else stays who it is.
template <class F>
int InChild(F&& f, bool unprivileged = false) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (unprivileged && ::getuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
        int status = 1;
        try {
            status = f();
        } catch (...) {
            status = 2;
        }
        ::_exit(status);
    }
    return ExitStatusOf(pid);
}

// Starts a child process that reads the FIFO to its end and writes what it read to the file copy; its
// exit status (ExitStatusOf) is 0 when it copied it all.
inline pid_t StartFifoCopy(const std::string& fifo, const std::string& copy) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int in = ::open(fifo.c_str(), O_RDONLY);
    const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0) ::_exit(1);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(in, buffer, sizeof buffer)) > 0)
        if (::write(out, buffer, static_cast<size_t>(n)) != n) ::_exit(1);
    ::_exit(n == 0 ? 0 : 1);
}

} // namespace ruririvuda::test
