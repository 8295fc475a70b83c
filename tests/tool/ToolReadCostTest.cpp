// A file digest reads the file at the page cache's speed: its system time stays near what dd spends
// reading the same cached file into page-aligned buffers, measured in the same run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace ruririvuda::test;

namespace {

// Runs the program with its output and errors to /dev/null and answers the system time it spent, in
// seconds (negative when it could not be run or failed).
double SystemSeconds(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
}

// At most twice dd's system time, plus 20 ms so that start-up and a busy machine's noise on small
// times cannot fail it; each side's least of three interleaved runs. Here (AMD EPYC) the digests spend
// 1.0 to 1.2 times dd's time; read in pieces of 1 KiB, 3.4 times, and this fails. So does a copy into
// buffers a page plus 16 bytes in, on the processors where that copy costs up to five times dd's.
TEST(ToolReadCost, FileDigestsSpendAtMostTwiceTheSystemTimeOfDd) {
    if (kAddressSanitizer || kThreadSanitizer)
        GTEST_SKIP() << "the sanitizer's own memory work is system time too";
    const TTempDir dir;
    const std::string file = dir.Write("cached", std::string(256u << 20, 'c'));
    const std::vector<std::string> dd = {"dd", "if=" + file, "of=/dev/null", "bs=256K"};
    ASSERT_GE(SystemSeconds(dd), 0) << "dd cannot be run"; // and the file is in the page cache now
    for (const char* digest : {"sha1", "crc32"}) {
        SCOPED_TRACE(digest);
        double ddBest = 1e9, toolBest = 1e9;
        for (int round = 0; round < 3; ++round) {
            const double ddSeconds = SystemSeconds(dd);
            const double toolSeconds = SystemSeconds({RURIRIVUDA_TOOL, digest, "--jobs", "1", file});
            ASSERT_GE(ddSeconds, 0);
            ASSERT_GE(toolSeconds, 0);
            ddBest = std::min(ddBest, ddSeconds);
            toolBest = std::min(toolBest, toolSeconds);
        }
        EXPECT_LE(toolBest, 2 * ddBest + 0.020) << "dd: " << ddBest << " s";
    }
}

} // namespace
