// The tool's interrupt handler: an unfinished line on standard error is ended before the process dies
// by the signal it got.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/StdStreams.h"

using namespace ruririvuda;

namespace {

// What a child wrote to standard error before it raised the signal, and how it ended.
struct TInterrupted {
    std::string err;
    int status = 0;
};

TInterrupted InterruptWithLine(int signal, bool lineOpen) {
    int pipeEnds[2];
    EXPECT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDERR_FILENO);
        ::close(pipeEnds[0]);
        InstallInterruptCleanup();
        WriteStdError("\rmd5 big: 42%");
        MarkStdErrorLineOpen(lineOpen);
        ::raise(signal);
        ::_exit(0); // not reached: the signal ends the child
    }
    ::close(pipeEnds[1]);
    TInterrupted result;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) result.err.append(buffer, n);
    ::close(pipeEnds[0]);
    ::waitpid(child, &result.status, 0);
    return result;
}

TEST(Interrupts, AnOpenLineIsEndedAndTheProcessDiesByItsSignal) {
    for (int signal : {SIGINT, SIGTERM}) {
        const auto open = InterruptWithLine(signal, true);
        EXPECT_EQ(open.err, "\rmd5 big: 42%\n");
        ASSERT_TRUE(WIFSIGNALED(open.status));
        EXPECT_EQ(WTERMSIG(open.status), signal); // the shell shows 128 + the signal: 130, 143
        const auto closed = InterruptWithLine(signal, false);
        EXPECT_EQ(closed.err, "\rmd5 big: 42%");
        EXPECT_TRUE(WIFSIGNALED(closed.status));
    }
}

} // namespace
