// --jobs: files of 4 MiB and more spread over threads give the bytes, lines, messages and statuses of
// one core, whatever the number of threads and wherever the file's end falls among the pieces.
#include <gtest/gtest.h>

#include <random>

#include "ToolSupport.h"

using namespace ruririvuda::test;

namespace {

constexpr size_t kMiB = 1 << 20;

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Sizes at the threshold (a whole number of 1 MiB pieces), a block from it, a block short of a piece
// boundary, a byte past one, pieces and a partial block,
// one pass over all of them: the many-thread runs must match the one-thread run byte for byte.
TEST(ToolJobs, AesMatchesOneCore) {
    TTempDir dir;
    for (const size_t size :
         {4 * kMiB, 4 * kMiB + 15, 4 * kMiB + 16, 8 * kMiB - 16, 8 * kMiB + 1, 13 * kMiB + 7}) {
        SCOPED_TRACE(size);
        const std::string plain = dir.Write("plain", RandomBytes(size, static_cast<unsigned>(size)));
        for (const bool ecb : {false, true}) {
            std::vector<std::string> mode =
                ecb ? std::vector<std::string>{"--ecb"} : std::vector<std::string>{};
            auto run = [&](std::vector<std::string> args, const std::string& jobs) {
                args.insert(args.begin() + 2, mode.begin(), mode.end());
                args.insert(args.begin() + 2, {"--jobs", jobs});
                return RunTool(args);
            };
            const std::string one = dir.File("one"), many = dir.File("many");
            ASSERT_EQ(run({"aes", "encrypt", plain, one}, "1").status, 0);
            if (ecb) {
                ASSERT_EQ(run({"aes", "encrypt", plain, many}, "3").status, 0);
                EXPECT_EQ(ReadFile(many), ReadFile(one));
            }
            for (const std::string jobs : {"2", "5"}) {
                const auto decrypted = run({"aes", "decrypt", one, "-"}, jobs);
                ASSERT_EQ(decrypted.status, 0);
                EXPECT_SAME_TEXT(decrypted.out, ReadFile(plain)) << "decrypted with --jobs " << jobs;
            }
        }
    }
}

// A wrong pass phrase or a damaged final block: the one-core message and status, the target left as it
// was; on standard output the blocks before the final one and nothing of it.
TEST(ToolJobs, RefusedFinalBlockAsOnOneCore) {
    TTempDir dir;
    const std::string plain = dir.Write("plain", RandomBytes(6 * kMiB + 3, 5)), cbc = dir.File("cbc");
    const std::string wrong = dir.Write("wrong", "wrong phrase 28\n");
    const std::string ecb = dir.File("ecb");
    ASSERT_EQ(RunTool({"aes", "encrypt", plain, cbc}).status, 0);
    // ECB, so that the wrong key's final block is the same on every run: a refused one.
    ASSERT_EQ(RunTool({"aes", "encrypt", "--ecb", plain, ecb}).status, 0);
    std::string damaged = ReadFile(cbc);
    damaged[damaged.size() - 32 + 5] ^= 0x20; // flips byte 5 of the final plain block, in its fill
    const std::string damagedFile = dir.Write("damaged", damaged);
    const std::string target = dir.Write("target", "old content");
    for (const auto& args :
         {std::vector<std::string>{"aes", "decrypt", damagedFile},
          std::vector<std::string>{"--passphrase-file", wrong, "aes", "decrypt", "--ecb", ecb}}) {
        std::vector<TToolRun> runs;
        for (const std::string jobs : {"1", "4"}) {
            auto withJobs = args;
            withJobs.insert(withJobs.end(), {"--jobs", jobs});
            auto toTarget = withJobs;
            toTarget.push_back("-");
            runs.push_back(RunTool(toTarget));
            toTarget.back() = target;
            const auto replaced = RunTool(toTarget);
            EXPECT_EQ(replaced.status, 3);
            EXPECT_EQ(ReadFile(target), "old content");
        }
        EXPECT_EQ(runs[0].status, 3);
        EXPECT_EQ(runs[1].status, runs[0].status);
        EXPECT_EQ(runs[1].err, runs[0].err);
        EXPECT_EQ(runs[0].out.size(), 6 * kMiB);
        EXPECT_SAME_TEXT(runs[1].out, runs[0].out);
    }
    EXPECT_EQ(FilesIn(dir.Path()), 6u); // no temporary left
}

// crc32 of one large file joins its pieces' registers; digests of several files come one per thread,
// their lines and errors in the order of the names.
TEST(ToolJobs, DigestsMatchOneCore) {
    TTempDir dir;
    std::vector<std::string> files;
    for (const size_t size :
         {size_t{0}, size_t{1}, 4 * kMiB - 1, 4 * kMiB, 4 * kMiB + 1, 8 * kMiB, 17 * kMiB + 333})
        files.push_back(
            dir.Write("f" + std::to_string(size), RandomBytes(size, static_cast<unsigned>(size + 1))));
    files.insert(files.begin() + 3, dir.File("missing"));
    for (const std::string command : {"crc32", "md5", "sha1"}) {
        SCOPED_TRACE(command);
        auto run = [&](const std::vector<std::string>& names, const std::string& jobs) {
            std::vector<std::string> args{command, "--jobs", jobs};
            args.insert(args.end(), names.begin(), names.end());
            return RunTool(args);
        };
        const auto one = run(files, "1"), many = run(files, "6");
        EXPECT_EQ(one.status, 3);
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.err, one.err);
        // One file at a time: the CRC of a large file from several threads.
        for (const auto& file : files) {
            const auto single = run({file}, "3");
            EXPECT_EQ(single.out, run({file}, "1").out) << file;
        }
    }
    EXPECT_EQ(RunTool({"crc32", "--jobs", "0", files[0]}).status, 2);
}

} // namespace
