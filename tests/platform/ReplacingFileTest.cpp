// The replacing file on each kind of target, on failures, and under a kill at any point.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "TestSupport.h"
#include "platform/ChildProcess.h"
#include "platform/ReplacingFile.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

// Counts direct entries of the folder, from the first to the default-constructed end iterator. A
// symbolic link counts as one entry even when it dangles, so a leftover temporary shows up as one
// too many.
size_t FilesIn(const std::filesystem::path& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Runs the full sequence for a successful replacement: construct on the target, write, commit.
// Tests that stop short of Commit or expect a failure build the TReplacingFile themselves.
void Replace(const std::string& target, const std::string& content,
             TNewFileAccess access = TNewFileAccess::kAsUsual) {
    TReplacingFile file(target, access);
    file.Stream().WriteBuffer(content.data(), static_cast<int64>(content.size()));
    file.Commit();
}

mode_t ModeOf(const std::string& path) {
    // Follows links and keeps just the permission bits. The zeroed struct makes a failed stat
    // return 0, after the expectation has already recorded the failure.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

TEST(ReplacingFile, RegularTargetsNewOldAndThroughLinks) {
    TTempDir dir;
    const std::string fresh = dir.File("fresh");
    // The umask belongs to the whole process, so it is put back right after the call. With 027 a
    // new file gets 0666 & ~027 = 0640, the mode expected below.
    const mode_t mask = ::umask(027);
    Replace(fresh, "one");
    ::umask(mask);
    EXPECT_EQ(ReadFile(fresh), "one");
    EXPECT_EQ(ModeOf(fresh), 0640u);

    const std::string old = dir.Write("old", "old content, longer than the new");
    ::chmod(old.c_str(), 0604);
    Replace(old, "new");
    EXPECT_EQ(ReadFile(old), "new");
    // A file created under a common umask such as 022 would be 0644, so 0604 shows that the mode
    // was carried over from the replaced file.
    EXPECT_EQ(ModeOf(old), 0604u);
    // Owner-only results (private keys) are 0600, new or replacing, whatever the umask.
    const std::string secret = dir.File("secret");
    Replace(secret, "key", TNewFileAccess::kOwnerOnly);
    EXPECT_EQ(ModeOf(secret), 0600u);
    ::chmod(secret.c_str(), 0644);
    Replace(secret, "key again", TNewFileAccess::kOwnerOnly);
    EXPECT_EQ(ModeOf(secret), 0600u);
    EXPECT_EQ(ReadFile(secret), "key again");

    // A link keeps pointing at the replaced file; a dangling link gets the file it names.
    std::filesystem::create_symlink("old", dir.File("link"));
    // Both link texts are relative, so they must be resolved against the link's own folder and not
    // the working directory.
    std::filesystem::create_symlink("absent", dir.File("dangling"));
    Replace(dir.File("link"), "through the link");
    Replace(dir.File("dangling"), "made");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link")));
    EXPECT_EQ(ReadFile(old), "through the link");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("dangling")));
    EXPECT_EQ(ReadFile(dir.File("absent")), "made");
    // The six are fresh, old, secret, link, dangling and absent; a seventh would be a temporary
    // left behind.
    EXPECT_EQ(FilesIn(dir.Path()), 6u);
}

TEST(ReplacingFile, WithoutCommitTheTargetStaysAndNothingIsLeft) {
    TTempDir dir;
    const std::string target = dir.Write("target", "kept");
    {
        // Leaving this block runs the destructor with neither Commit nor Abandon called, which has
        // to discard the written bytes.
        TReplacingFile file(target);
        file.Stream().WriteBuffer("lost", 4);
        EXPECT_FALSE(file.WritesThrough());
    }
    {
        TReplacingFile file(dir.File("never"));
        file.Stream().WriteBuffer("lost", 4);
        file.Abandon();
        file.Commit(); // after Abandon, nothing to do
    }
    EXPECT_EQ(ReadFile(target), "kept");
    // The one entry is target: the abandoned "never" was not created, and neither block left a
    // temporary.
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

TEST(ReplacingFile, RefusalsNameTheTarget) {
    TTempDir dir;
    ExpectThrowMessage<EFCreateError>([] { TReplacingFile file(""); },
                                      "Cannot create file \"\". No such file or directory");
    const std::string folder = dir.Path().string();
    ExpectThrowMessage<EFCreateError>([&] { TReplacingFile file(folder); },
                                      "Cannot create file \"" + folder + "\". Is a directory");
    // A folder this user may not write, and a file this user may not write: as an ordinary write.
    const std::string locked = dir.File("locked");
    std::filesystem::create_directory(locked);
    const std::string readOnly = dir.Write("read-only", "as it was");
    ::chmod(readOnly.c_str(), 0444);
    ::chmod(locked.c_str(), 0555);
    ::chmod(dir.Path().c_str(), 0755);
    // The parent folder is 0755 so that other users can pass through it; the refusal then comes
    // from the locked folder or the read-only file itself.
    for (const std::string& target : {locked + "/new", readOnly}) {
        EXPECT_EQ(InChild(
                      [&] {
                          // The child reports through its result: 0 for the expected message, 3
                          // for a different one, 4 when the constructor did not throw.
                          try {
                              TReplacingFile file(target);
                          } catch (const EFCreateError& e) {
                              return e.Message() == "Cannot create file \"" + target + "\". Permission denied"
                                         ? 0
                                         : 3;
                          }
                          return 4;
                      },
                      true),
                  0)
            << target;
    }
    EXPECT_EQ(ReadFile(readOnly), "as it was");
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(FilesIn(locked), 0u);
}

TEST(ReplacingFile, AFailingWriteLeavesTheTargetAndNoTemporary) {
    TTempDir dir;
    const std::string target = dir.Write("target", "as it was");
    // The child may write files of at most 4 KiB; the larger write fails with EFBIG.
    EXPECT_EQ(InChild([&] {
                  ::signal(SIGXFSZ, SIG_IGN);
                  // Ignoring SIGXFSZ comes first, because its default action would kill the
                  // process before the write could return EFBIG. Soft and hard limit are both 4096
                  // bytes.
                  const rlimit limit{4096, 4096};
                  ::setrlimit(RLIMIT_FSIZE, &limit);
                  TReplacingFile file(target);
                  // Twice the limit: the first 4096 bytes can still be stored before the error, so
                  // partial output exists that must not reach the target.
                  const std::string big(8192, 'x');
                  try {
                      file.Stream().WriteBuffer(big.data(), static_cast<int64>(big.size()));
                  } catch (const EWriteError& e) {
                      // The message has to name the target the caller gave, not the temporary.
                      return e.Message().find(target) != std::string::npos ? 0 : 3;
                  }
                  file.Commit();
                  return 4;
              }),
              0);
    EXPECT_EQ(ReadFile(target), "as it was");
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
    // A device that refuses the bytes.
    ExpectThrowMessage<EWriteError>(
        [] {
            // Writes to /dev/full fail with ENOSPC. The error must surface from WriteBuffer, since
            // this block has no Commit.
            TReplacingFile full("/dev/full");
            EXPECT_TRUE(full.WritesThrough());
            full.Stream().WriteBuffer("x", 1);
        },
        "Cannot write to file \"/dev/full\". No space left on device");
}

TEST(ReplacingFile, DevicesAndFifosAreWrittenThroughNeverReplaced) {
    TTempDir dir;
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat("/dev/null", &before), 0);
    {
        TReplacingFile null("/dev/null");
        EXPECT_TRUE(null.WritesThrough());
        null.Stream().WriteBuffer("gone", 4);
        null.Commit();
    }
    ASSERT_EQ(::stat("/dev/null", &after), 0);
    // Replacing the device by a rename would leave a regular file with another inode under this
    // name; the type and inode checks would each notice.
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A FIFO read by a child process, which writes what it read to a file.
    const std::string fifo = dir.File("fifo"), got = dir.File("got");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader has to exist before the parent opens the FIFO, since a blocking open for writing
    // waits for a reader. Forking first also means that the child inherits no write end.
    const pid_t reader = ::fork();
    if (reader == 0) {
        const int in = ::open(fifo.c_str(), O_RDONLY);
        const int out = ::open(got.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char buffer[4096];
        // read returns 0 once the last write end is closed. If the parent's TReplacingFile kept
        // the FIFO open past its block, this loop would not end and the waitpid below would hang.
        for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;)
            if (::write(out, buffer, static_cast<size_t>(n)) != n) ::_exit(1);
        ::_exit(0);
    }
    // More than the 65536 bytes a Linux pipe holds by default, so the content cannot pass in one
    // piece and the writer depends on the reader draining it.
    const std::string content(100000, 'f');
    {
        TReplacingFile file(fifo);
        EXPECT_TRUE(file.WritesThrough());
        file.Stream().WriteBuffer(content.data(), static_cast<int64>(content.size()));
        file.Commit();
    }
    int status = 0;
    ::waitpid(reader, &status, 0);
    EXPECT_EQ(ReadFile(got), content);
    struct stat info {};
    // lstat looks at the name itself, without following a link put in its place.
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// The writer reports on a pipe before each chunk, before Commit and after it; the kill follows the
// report a trial picks, not a fixed time, so it falls where the trial means on a busy machine too. Most
// writers run on after reporting, so the kill lands somewhere in the step that follows (in Commit
// itself for the last points); the first two trials park theirs at the point, so that both outcomes
// surely occur: killed while writing, the old content; once Commit returned, the new.
TEST(ReplacingFile, AKillAtAnyPointLeavesTheOldOrTheNewContent) {
    TTempDir dir;
    const std::string target = dir.File("target");
    const std::string old(3 << 20, 'o');
    std::string fresh(5 << 20, 'n');
    fresh[fresh.size() / 2] = 'm';
    constexpr int kChunks = (5 << 20) / 65536, kBeforeCommit = kChunks, kAfterCommit = kChunks + 1;
    std::mt19937 random(std::random_device{}());
    int sawOld = 0, sawNew = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const int killAfter = trial == 0   ? static_cast<int>(random() % kChunks)
                              : trial == 1 ? kAfterCommit
                              : trial % 2  ? kBeforeCommit
                                           : static_cast<int>(random() % (kAfterCommit + 1));
        const bool parked = trial < 2;
        { std::ofstream(target, std::ios::binary | std::ios::trunc) << old; }
        int progress[2], park[2];
        ASSERT_EQ(::pipe(progress), 0);
        ASSERT_EQ(::pipe(park), 0);
        const pid_t writer = ::fork();
        if (writer == 0) {
            ::close(progress[0]);
            ::close(park[1]);
            auto report = [&](int point) {
                const char byte = 0;
                if (::write(progress[1], &byte, 1) != 1) ::_exit(2);
                char never;
                if (parked && point == killAfter) [[maybe_unused]]
                    const ssize_t ignored = ::read(park[0], &never, 1);
            };
            TReplacingFile file(target);
            for (int chunk = 0; chunk < kChunks; ++chunk) {
                report(chunk);
                file.Stream().WriteBuffer(fresh.data() + chunk * 65536, 65536);
            }
            report(kBeforeCommit);
            file.Commit();
            report(kAfterCommit);
            ::_exit(0);
        }
        ::close(progress[1]);
        ::close(park[0]);
        int reports = 0;
        char byte;
        pollfd ready{progress[0], POLLIN, 0};
        while (reports <= killAfter && ::poll(&ready, 1, 60000) == 1 && ::read(progress[0], &byte, 1) == 1)
            ++reports;
        EXPECT_EQ(reports, killAfter + 1) << "trial " << trial << ": the writer stopped reporting";
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        ::close(progress[0]);
        ::close(park[1]);
        const std::string now = ReadFile(target);
        ASSERT_TRUE(now == old || now == fresh) << "trial " << trial << ": " << now.size() << " bytes";
        if (parked) {
            EXPECT_EQ(now == fresh, killAfter == kAfterCommit) << "trial " << trial;
        }
        (now == old ? sawOld : sawNew)++;
    }
    // Both outcomes happen over the trials, or the kills did not fall where they matter.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

} // namespace
