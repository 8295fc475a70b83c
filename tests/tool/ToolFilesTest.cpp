// The tool's inputs, outputs and settings files as shell users meet them: pipes, closed descriptors,
// devices, failures over existing targets, secrets from pipes and descriptors.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ToolSupport.h"

using namespace ruririvuda::test;

namespace {

// Fills a string from a linear congruential generator with a fixed seed, so the same size gives
// the same bytes in each run and a shorter result is a prefix of a longer one. The unsigned 32-bit
// state wraps by definition, and its top byte is taken: the first state is 3554416254, which
// shifted right by 24 gives 0xD3.
std::string Bytes(size_t size) {
    std::string bytes(size, '\0');
    uint32_t x = 12345;
    for (auto& b : bytes) b = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    return bytes;
}

TEST(ToolFiles, PipedInputBeyondTheMemoryBoundLeavesNothingOnDisk) {
    // The second folder serves only as TMPDIR, so an input spilled to a temporary file and left
    // there would show up in its file count.
    TTempDir dir, scratch;
    // 20 MiB plus 7 bytes is not a multiple of 16, so the last block is a partly filled one.
    const std::string plain = dir.Write("plain", Bytes((20 << 20) + 7)), cipher = dir.File("cipher");
    const std::string env = "TMPDIR=" + ShellQuote(scratch.Path().string());
    // cat makes standard input a pipe, which cannot be repositioned.
    const auto encrypted =
        RunToolShell({"--quiet", "aes", "encrypt", "-", cipher}, "", env, "cat " + ShellQuote(plain) + " |");
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    const auto decrypted =
        RunToolShell({"--quiet", "aes", "decrypt"}, "", env, "cat " + ShellQuote(cipher) + " |");
    EXPECT_EQ(decrypted.out, ReadFile(plain));
    EXPECT_EQ(FilesIn(scratch.Path()), 0u);
    // Only the plain and the cipher file: nothing was left beside the output either.
    EXPECT_EQ(FilesIn(dir.Path()), 2u);
    // A small piped input stays in memory and gives the same.
    EXPECT_EQ(RunToolShell({"--quiet", "md5"}, "", "", "printf abc |").out,
              "900150983CD24FB0D6963F7D28E17F72  -\n");
}

TEST(ToolFiles, FailedOperationsLeaveAnExistingTargetAsItWas) {
    TTempDir dir;
    const std::string target = dir.Write("target", "the old content\n");
    ::chmod(target.c_str(), 0640);
    // 48 bytes are three whole 16-byte blocks, so the length alone does not give the bad input
    // away. The third case fails earlier, since its input does not exist.
    const std::string bad = dir.Write("bad", std::string(48, 'z')), missing = dir.File("missing");
    for (const auto& args : std::vector<std::vector<std::string>>{{"aes", "decrypt", bad, target},
                                                                  {"aes", "decrypt", "--ecb", bad, target},
                                                                  {"aes", "encrypt", missing, target}}) {
        EXPECT_EQ(RunTool(args).status, 3) << args[2];
        EXPECT_EQ(ReadFile(target), "the old content\n");
    }
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type bits. 0640 differs from the 0600 of mkstemp and from the 0644
    // that the usual umask of 022 gives, so a replacement with default permissions would be
    // noticed here and after the successful run below.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(FilesIn(dir.Path()), 2u); // no temporary file left
    // A successful one replaces it and keeps its permission bits.
    const std::string plain = dir.Write("plain", "new");
    ASSERT_EQ(RunTool({"aes", "encrypt", plain, target}).status, 0);
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(RunTool({"aes", "decrypt", target}).out, "new");
}

TEST(ToolFiles, TargetsThatAreNotRegularFilesAreWrittenThrough) {
    TTempDir dir;
    const std::string plain = dir.Write("plain", "hello"), cipher = dir.File("cipher");
    ASSERT_EQ(RunTool({"aes", "encrypt", plain, cipher}).status, 0);
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat("/dev/null", &before), 0);
    EXPECT_EQ(RunTool({"aes", "decrypt", cipher, "/dev/null"}).status, 0);
    ASSERT_EQ(::stat("/dev/null", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    // The same inode before and after, still a character device, shows that the node was written
    // to and not swapped for a new file by a rename.
    EXPECT_EQ(before.st_ino, after.st_ino);
    // /dev/stdout is the tool's own standard output, here a file the shell opened.
    EXPECT_EQ(RunTool({"aes", "decrypt", cipher, "/dev/stdout"}).out, "hello");
    // The shell opens the file as descriptor 3 and the tool reaches it by the descriptor's name,
    // so the bytes must arrive through that open descriptor.
    EXPECT_EQ(
        RunToolShell({"aes", "decrypt", cipher, "/dev/fd/3"}, "3>" + ShellQuote(dir.File("fd3"))).status, 0);
    EXPECT_EQ(ReadFile(dir.File("fd3")), "hello");
    // Opening /dev/full works but writing to it fails with "no space left", so this passes only if
    // a write error reaches the exit status.
    EXPECT_EQ(RunTool({"aes", "decrypt", cipher, "/dev/full"}).status, 3);
}

TEST(ToolFiles, ClosedDescriptorsAndBadOutputNames) {
    TTempDir dir;
    const std::string plain = dir.Write("plain", "hello"), out = dir.File("out");
    // A closed standard input is not an empty one; a closed standard output takes no file's place.
    const auto noInput = RunToolShell({"aes", "encrypt", "-", out}, "<&-");
    EXPECT_EQ(noInput.status, 3);
    EXPECT_NE(noInput.err.find("standard input"), std::string::npos) << noInput.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    // POSIX open returns the lowest free descriptor, so with 1 closed a file the tool opens could
    // become its standard output. The run must fail instead of writing there.
    EXPECT_EQ(RunToolShell({"aes", "encrypt", plain}, ">&-").status, 3);
    EXPECT_EQ(RunToolShell({"md5", plain}, "<&- >&-").status, 3);
    // Closed standard error alone is no failure, as the result goes to standard output.
    EXPECT_EQ(RunToolShell({"crc32", "--text", "a"}, "2>&-").status, 0);

    // An empty output name is a usage error with status 2, while a folder as target is found out
    // only when the file is created and gives status 3.
    const auto empty = RunTool({"aes", "encrypt", plain, ""});
    EXPECT_EQ(empty.status, 2);
    EXPECT_NE(empty.err.find("OUT"), std::string::npos);
    const auto folder = RunTool({"--quiet", "aes", "encrypt", plain, dir.Path().string()});
    EXPECT_EQ(folder.status, 3);
    EXPECT_EQ(folder.err, "ruririvuda: Cannot create file \"" + dir.Path().string() + "\". Is a directory\n");
}

TEST(ToolFiles, SecretsFromPipesDescriptorsAndFiles) {
    TTempDir dir;
    const std::string phrase = dir.Write("phrase", "a pass phrase\n");
    // ECB draws no chain block, so the same phrase and text give the same output and the ways of
    // passing the phrase can be compared as strings.
    const std::string expected =
        RunTool({"aes", "encrypt-text", "--ecb", "hi", "--passphrase-file", phrase}).out;
    // "hi" fills up to one 16-byte block, which is 24 Base64 characters, plus the newline.
    ASSERT_EQ(expected.size(), 25u);
    EXPECT_EQ(
        RunTool({"--passphrase-file", "-", "aes", "encrypt-text", "--ecb", "hi"}, "a pass phrase\n").out,
        expected);
    EXPECT_EQ(RunToolShell({"aes", "encrypt-text", "--ecb", "hi", "--passphrase-file", "/dev/fd/3"},
                           "3<" + ShellQuote(phrase))
                  .out,
              expected);
    // Opening a FIFO blocks until the other end is opened too, so the writer runs in the
    // background before the tool starts. It writes the phrase once, so a tool that opened or read
    // the file a second time would not get it again.
    EXPECT_EQ(RunToolShell({"--passphrase-file", dir.File("fifo"), "aes", "encrypt-text", "--ecb", "hi"}, "",
                           "",
                           "mkfifo " + ShellQuote(dir.File("fifo")) + " && (cat " + ShellQuote(phrase) +
                               " >" + ShellQuote(dir.File("fifo")) + " &) &&")
                  .out,
              expected);
    // Standard input that gave the pass phrase gives no data.
    EXPECT_EQ(RunTool({"--passphrase-file", "-", "aes", "encrypt-text"}, "a pass phrase\n").status, 3);

    struct TCase {
        std::vector<std::string> args;
        std::string input;
        int status;
        // Text that standard error must contain; empty where it is not looked at, as in the two
        // cases that succeed.
        std::string inError;
    };
    const std::string missing = dir.File("missing");
    // /dev/zero never ends, so its case also shows that reading a secret stops at the limit and
    // does not wait for the end of the file.
    for (const auto& c : std::vector<TCase>{
             {{"--passphrase-file", "/dev/null", "aes", "encrypt-text", "x"}, "", 3, "holds no secret"},
             {{"--passphrase-file", "-", "aes", "encrypt-text", "x"}, "\n", 3, "holds no secret"},
             {{"--passphrase-file", "/dev/zero", "aes", "encrypt-text", "x"}, "", 3, "larger than 65536 bytes"},
             {{"--passphrase-file", missing, "aes", "encrypt-text", "x"},
              "",
              3,
              "\"" + missing + "\" (--passphrase-file)"},
             // Only the commands that use a setting read its file.
             {{"--passphrase-file", missing, "crc32", "--text", "x"}, "", 0, ""},
             {{"--token-key-file", missing, "aes", "encrypt-text", "x", "--quiet"}, "", 0, ""},
         }) {
        const auto run = RunTool(c.args, c.input);
        EXPECT_EQ(run.status, c.status) << c.args[1] << run.err;
        if (!c.inError.empty()) {
            EXPECT_NE(run.err.find(c.inError), std::string::npos) << run.err;
        }
    }
}

TEST(ToolFiles, TheDefaultPassphraseNotice) {
    TTempDir dir;
    const std::string phrase = dir.Write("phrase", "x");
    const std::string notice = "ruririvuda: using the built-in default pass phrase";
    // Position 0 means the notice is the very first thing on standard error.
    EXPECT_EQ(RunTool({"aes", "encrypt-text", "a"}).err.find(notice), 0u);
    EXPECT_EQ(RunTool({"aes", "encrypt-text", "a", "--quiet"}).err, "");
    EXPECT_EQ(RunTool({"aes", "encrypt-text", "a", "--passphrase-file", phrase}).err, "");
    EXPECT_EQ(
        RunTool({"aes", "encrypt-text", "a"}, "", "RURIRIVUDA_PASSPHRASE_FILE=" + ShellQuote(phrase)).err,
        "");
    EXPECT_EQ(RunTool({"crc32", "--text", "a"}).err, "");
}

// Progress shows only on a terminal: script(1) gives the tool one.
TEST(ToolFiles, ProgressEndsInDoneOnlyOnSuccess) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
    TTempDir dir;
    const std::string big = dir.Write("big", Bytes(20 << 20)), log = dir.File("log");
    auto onTerminal = [&](const std::string& args) {
        const std::string command = ShellQuote(RURIRIVUDA_TOOL) + " " + args + " >/dev/null";
        std::system(
            ("script -qec " + ShellQuote(command) + " " + ShellQuote(log) + " >/dev/null 2>&1").c_str());
        return ReadFile(log);
    };
    const std::string digest = onTerminal("md5 " + ShellQuote(big));
    EXPECT_NE(digest.find("MD5 " + big + ": 50%"), std::string::npos) << digest;
    EXPECT_NE(digest.find("MD5 " + big + ": done\r\n"), std::string::npos) << digest;
    const std::string failed =
        onTerminal("aes decrypt " + ShellQuote(big) + " " + ShellQuote(dir.File("out")));
    EXPECT_NE(failed.find("decrypting " + big + ": "), std::string::npos) << failed;
    EXPECT_EQ(failed.find(": done"), std::string::npos) << failed;
    EXPECT_NE(failed.find("\rruririvuda: " + big + ": Invalid file format"), std::string::npos) << failed;
    EXPECT_EQ(onTerminal("--quiet md5 " + ShellQuote(big)).find("MD5 "), std::string::npos);
    // In place as from a file to a file.
    for (const char* command : {"compress", "decompress"}) {
        const std::string shown = onTerminal(std::string(command) + " --in-place " + ShellQuote(big));
        EXPECT_NE(shown.find(command + std::string("ing ") + big + ": 1%"), std::string::npos) << shown;
        EXPECT_NE(shown.find(command + std::string("ing ") + big + ": done\r\n"), std::string::npos) << shown;
    }
    EXPECT_TRUE(ReadFile(big) == Bytes(20 << 20));
}

// The signal comes once the tool's new file (unnamed until it is committed, so found among the tool's
// open files) holds a given part of the output, none at first; not after a fixed time, since on a busy
// machine the tool may not have started by then, or on an idle one have finished. The tool runs at a
// lower priority than the test, so it cannot run to its end between the test's look and its signal.
TEST(ToolFiles, AnInterruptLeavesTheTargetAndNoTemporary) {
    TTempDir dir;
    const std::string plain = dir.Write("plain", Bytes(96 << 20)), target = dir.Write("target", "old");
    auto newFileHolds = [&](pid_t tool, std::uintmax_t bytes) {
        std::error_code gone; // the tool may end while its files are looked at
        for (std::filesystem::directory_iterator fd("/proc/" + std::to_string(tool) + "/fd", gone), end;
             !gone && fd != end; fd.increment(gone)) {
            const std::string file = std::filesystem::read_symlink(fd->path(), gone).string();
            if (gone || file.rfind(dir.Path().string() + "/", 0) != 0 || file == plain || file == target)
                continue;
            const std::uintmax_t size = std::filesystem::file_size(fd->path(), gone);
            if (!gone && size >= bytes) return true;
        }
        return false;
    };
    for (int trial = 0; trial < 6; ++trial) {
        const pid_t tool = ::fork();
        if (tool == 0) {
            [[maybe_unused]] const int lower = ::nice(10);
            ::execl(RURIRIVUDA_TOOL, RURIRIVUDA_TOOL, "--quiet", "aes", "encrypt", plain.c_str(),
                    target.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        bool ended = false;
        const bool seen = WaitUntil([&] {
            ended = ::waitpid(tool, &status, WNOHANG) == tool;
            return ended || newFileHolds(tool, static_cast<std::uintmax_t>(trial) << 21);
        });
        EXPECT_TRUE(seen) << "trial " << trial << ": no new file of " << trial * 2 << " MiB within a minute";
        if (!ended) {
            ::kill(tool, trial % 2 ? SIGINT : SIGTERM);
            ::waitpid(tool, &status, 0);
        }
        EXPECT_TRUE(WIFSIGNALED(status)) << "trial " << trial << " ended before the signal";
        EXPECT_EQ(ReadFile(target), "old");
        EXPECT_EQ(FilesIn(dir.Path()), 2u);
    }
}

} // namespace

namespace {

// A named input that cannot tell its size (a pipe as /dev/stdin or /dev/fd/N, a FIFO, a character
// device) is read to its end: every command gives what it gives for the same bytes in a regular file.
TEST(ToolFiles, PipesFifosAndDevicesAreReadToTheirEnd) {
    TTempDir dir;
    const std::string plain = dir.Write("plain", Bytes(70000)), fifo = dir.File("fifo");
    const std::vector<std::vector<std::string>> commands = {
        {"--quiet", "aes", "encrypt", "--ecb"},
        {"blowfish", "encrypt", "--key", "k", "--mode", "cbc", "--iv", "v"},
        {"compress"},
        {"base64", "encode"},
        {"md5"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[command.size() > 2 ? 1 : 0]);
        auto with = [&](const std::string& input) {
            auto args = command;
            args.push_back(input);
            return args;
        };
        const auto regular = RunTool(with(plain));
        ASSERT_EQ(regular.status, 0) << regular.err;
        const std::string expected = regular.out.substr(0, regular.out.rfind(plain)); // md5 names its input
        for (const auto& [input, before] : std::vector<std::pair<std::string, std::string>>{
                 {"/dev/stdin", "cat " + ShellQuote(plain) + " |"},
                 {"/dev/fd/3", "cat " + ShellQuote(plain) + " | { exec 3<&0;"},
                 {fifo, "rm -f " + ShellQuote(fifo) + "; mkfifo " + ShellQuote(fifo) + " && (cat " +
                            ShellQuote(plain) + " >" + ShellQuote(fifo) + " &) &&"}}) {
            SCOPED_TRACE(input);
            const auto run = RunToolShell(with(input), input == "/dev/fd/3" ? "; }" : "", "", before);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(run.out.substr(0, run.out.rfind(input)) == expected);
        }
    }
    // A device that holds nothing gives the encryption of nothing.
    const auto empty = RunTool({"--quiet", "aes", "encrypt", "--ecb", "/dev/null"});
    EXPECT_EQ(empty.out, RunTool({"--quiet", "aes", "encrypt", "--ecb"}).out);
    EXPECT_EQ(empty.out.size(), 16u);
}

} // namespace
