// A test's work in a child process, for what must not touch the test program itself: a changed user,
// a failed commit that ends the process.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ruririvuda::test {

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
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace ruririvuda::test
