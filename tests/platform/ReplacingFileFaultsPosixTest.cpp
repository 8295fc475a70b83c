// The replacing file where faults hide: the order in which the new file reaches the disk, the bits it
// keeps, a commit that fails on either kind of temporary file, the write check as a user who is not
// root, a target that changes kind under it; and the positions and sizes of the streams around it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "TestSupport.h"
#include "platform/ChildProcess.h"
#include "platform/ReplacingFile.h"
#include "platform/StdStreams.h"
#include "platform/Streams.h"
#include "tool/ToolSupport.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs the tool with the call log preloaded; answers the run and the calls it logged. extraEnv ends
// the prefix: more variables, or a command such as "timeout 60" the tool runs under.
struct TLoggedRun {
    TToolRun run;
    std::vector<std::string> calls;
};
TLoggedRun RunLogged(const TTempDir& dir, const std::vector<std::string>& args,
                     const std::string& extraEnv = "") {
    const std::string log = dir.File("calls.log");
    std::string env = "RURIRIVUDA_SYSCALL_LOG=" + ShellQuote(log) +
                      " LD_PRELOAD=" + ShellQuote(RURIRIVUDA_SYSCALL_LOG_LIBRARY);
    // The sanitizer's run time wants to be first in the list; the log library passes every call on
    // to it, so its order check is turned off.
    if (kAddressSanitizer) env += " ASAN_OPTIONS=verify_asan_link_order=0";
    env += " " + extraEnv;
    TLoggedRun logged;
    logged.run = RunTool(args, "", env);
    logged.calls = Lines(ReadFile(log));
    std::filesystem::remove(log);
    return logged;
}

TEST(ReplacingFileOrder, TheNewFileIsOnDiskBeforeItsNameReplacesTheTarget) {
    TTempDir dir;
    const std::string in = dir.Write("in", std::string(10000, 'a'));
    const std::string out = dir.Write("out", "old");
    {
        const auto logged = RunLogged(dir, {"compress", in, out});
        ASSERT_EQ(logged.run.status, 0) << logged.run.err;
        const auto& calls = logged.calls;
        ASSERT_FALSE(calls.empty()) << "the call log library was not loaded";
        const auto renamed = std::find(calls.begin(), calls.end(), "rename " + out);
        ASSERT_NE(renamed, calls.end()) << testing::PrintToString(calls);
        // A file's own flush before the rename; the folder's may follow it.
        const bool flushed = std::any_of(calls.begin(), renamed, [](const std::string& c) {
            return c == "fsync file" || c == "fdatasync file";
        });
        EXPECT_TRUE(flushed) << testing::PrintToString(calls);
    }
}

TEST(ReplacingFile, PermissionBitsKeptWhateverTheyAre) {
    TTempDir dir;
    for (const mode_t mode : {0755u, 0700u, 0640u, 0604u, 0711u}) {
        SCOPED_TRACE(mode);
        const std::string target = dir.Write("target", "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        TReplacingFile file(target);
        file.Stream().WriteBuffer("new", 3);
        file.Commit();
        EXPECT_EQ(ModeOf(target), mode);
        EXPECT_EQ(ReadFile(target), "new");
        std::filesystem::remove(target);
    }
}

// Puts the named temporary file in use for the scope, as a file system without unnamed files does.
struct TNamedTemporaries {
    explicit TNamedTemporaries(bool on) : on_(on) {
        if (on_) SetUnnamedTemporariesAllowed(false);
    }
    ~TNamedTemporaries() { SetUnnamedTemporariesAllowed(true); }
    TNamedTemporaries(const TNamedTemporaries&) = delete;
    TNamedTemporaries& operator=(const TNamedTemporaries&) = delete;
    bool on_;
};

TEST(ReplacingFile, ARenameThatFailsAtCommitRaisesAndLeavesNoTemporary) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary" : "unnamed temporary where the file system has them");
        TTempDir dir;
        const std::string target = dir.File("target");
        TNamedTemporaries use(named);
        TReplacingFile file(target);
        file.Stream().WriteBuffer("new", 3);
        // The named temporary has its name from the start; the unnamed one gets it at the commit.
        EXPECT_EQ(FilesIn(dir.Path()), named ? 1u : 0u);
        // A folder takes the target's place before the commit: the rename cannot put a file there.
        ASSERT_TRUE(std::filesystem::create_directory(target));
        dir.Write("target/inside", "kept");
        ExpectThrowMessage<EWriteError>([&] { file.Commit(); },
                                        "Cannot write to file \"" + target + "\". Is a directory");
        // Looked at while the object still lives: the failure itself removed the temporary.
        EXPECT_EQ(FilesIn(dir.Path()), 1u);
        EXPECT_EQ(FilesIn(target), 1u);
        EXPECT_EQ(ReadFile(target + "/inside"), "kept");
    }
}

TEST(ReplacingFile, AReadOnlyTargetInAWritableFolderIsRefused) {
    TTempDir dir;
    const std::string folder = dir.File("mine");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string target = dir.Write("mine/read-only", "as it was");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    if (::getuid() == 0) {
        // The folder and the file belong to the user the child becomes: only the file's bits refuse.
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    }
    const int status = InChild(
        [&] {
            if (::access(folder.c_str(), W_OK) != 0) return 5; // the folder must be writable for the check
            try {
                TReplacingFile file(target);
                file.Stream().WriteBuffer("replaced", 8);
                file.Commit();
            } catch (const EFCreateError& e) {
                return e.Message() == "Cannot create file \"" + target + "\". Permission denied" ? 0 : 3;
            }
            return 4;
        },
        true);
    if (status == 99) GTEST_SKIP() << "cannot become the user 65534 to run the check as that user";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(target), "as it was");
    EXPECT_EQ(FilesIn(folder), 1u);
}

TEST(ReplacingFile, ATargetThatBecomesARegularFileBeforeItIsOpenedIsRefused) {
    TTempDir dir;
    const std::string in = dir.Write("in", "input");
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Looked at, the target is a FIFO (written straight through); opened, it is a regular file, which
    // must never be written in place.
    // (Under a time limit: a target not swapped is a FIFO without a reader, and its open waits.)
    const auto logged = RunLogged(dir, {"compress", in, fifo},
                                  "RURIRIVUDA_SWAP_TO_REGULAR=" + ShellQuote(fifo) + " timeout 60");
    ASSERT_NE(std::find(logged.calls.begin(), logged.calls.end(), "swapped " + fifo), logged.calls.end())
        << "the target was not swapped";
    EXPECT_EQ(logged.run.status, 3);
    EXPECT_NE(logged.run.err.find("Cannot create file \"" + fifo + "\". Device or resource busy"),
              std::string::npos)
        << logged.run.err;
    EXPECT_EQ(ReadFile(fifo), "planted");
}

TEST(StreamPositions, StandardOutputCannotBeEmptiedOnceWritten) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        TStdStream out(ends[1], "standard output");
        out.SetSize(0); // nothing written yet: nothing to do
        EXPECT_EQ(out.Write("abc", 3), 3);
        ExpectThrowMessage<EStreamError>([&] { out.SetSize(0); },
                                         "Standard input and output cannot be resized");
        ExpectThrowMessage<EStreamError>([&] { out.SetSize(3); },
                                         "Standard input and output cannot be resized");
    }
    ::close(ends[1]);
    char got[8] = {};
    EXPECT_EQ(::read(ends[0], got, sizeof got), 3);
    ::close(ends[0]);
    EXPECT_EQ(std::string(got), "abc");
}

TEST(StreamPositions, AReplacingFileOnAFifoTakesARewindAndAnEmptyingBeforeItsFirstWrite) {
    TTempDir dir;
    const std::string fifo = dir.File("fifo"), got = dir.File("got");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t reader = StartFifoCopy(fifo, got);
    {
        TReplacingFile file(fifo);
        ASSERT_TRUE(file.WritesThrough());
        TStream& s = file.Stream();
        EXPECT_EQ(s.Seek(0, soBeginning), 0);
        s.SetSize(0);
        EXPECT_EQ(s.Position(), 0);
        s.WriteBuffer("abc", 3);
        EXPECT_EQ(s.Position(), 3);
        EXPECT_EQ(s.Seek(0, soEnd), 3);
        // Once written, going back is no longer the same place.
        EXPECT_THROW(s.Seek(0, soBeginning), EStreamError);
        EXPECT_THROW(s.SetSize(0), EStreamError);
        file.Commit();
    }
    EXPECT_EQ(ExitStatusOf(reader), 0);
    EXPECT_EQ(ReadFile(got), "abc");
}

} // namespace
