// The tool's contract as scripts see it: outputs, exit codes and messages.
#include <gtest/gtest.h>

#include "ToolSupport.h"

using namespace ruririvuda::test;

namespace {

// Runs the built tool as a separate process for each check and compares exit status, standard
// output and standard error with fixed expectations. Status 0 stands for success, 2 for a refused
// command line and 3 for an input that could not be read. The tests share no state: RunTool
// captures each run in a temporary folder of its own, and input files live in the test's TTempDir.
TEST(Tool, HelpVersionAndUsageErrors) {
    EXPECT_EQ(RunTool({"--help"}).status, 0);
    EXPECT_EQ(RunTool({"crc32", "--help"}).status, 0);
    const auto version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_FALSE(version.out.empty());
    // The last two rows are about combinations: a seed needs a named file and does not fall back
    // to standard input, and --text excludes file names.
    for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                  {"no-such-command"},
                                                                  {"crc32", "--no-such-option"},
                                                                  {"crc32", "--seed", "x1", "f"},
                                                                  {"crc32", "--seed", "1"},
                                                                  {"crc32", "--text", "a", "file"}}) {
        const auto run = RunTool(args);
        EXPECT_EQ(run.status, 2) << args.size();
        EXPECT_TRUE(run.out.empty());
        EXPECT_NE(run.err.find("Usage: ruririvuda"), std::string::npos) << run.err;
    }
    // rfind from position 0 can match only at the start, so the message must come first; the usage
    // text may follow.
    EXPECT_EQ(RunTool({"no-such-command"}).err.rfind("ruririvuda: unknown command \"no-such-command\"\n", 0),
              0u);
    EXPECT_EQ(RunTool({"aes", "sideways"}).err.rfind("ruririvuda: unknown operation \"sideways\"\n", 0), 0u);
}

TEST(Tool, Crc32) {
    EXPECT_EQ(RunTool({"crc32", "--text", "123456789"}).out, "3421780262\n");
    EXPECT_EQ(RunTool({"crc32"}, "abc").out, "891568578  -\n");
    EXPECT_EQ(RunTool({"crc32", "-"}, "").out, "0  -\n");
    TTempDir dir;
    const std::string a = dir.Write("a", "abc"), b = dir.Write("b", "123456789");
    EXPECT_EQ(RunTool({"crc32", a, b}).out, "891568578  " + a + "\n3421780262  " + b + "\n");
    // Both seeds, all bits set and zero, must give the unseeded CRC of "abc".
    EXPECT_EQ(RunTool({"crc32", "--seed", "0xFFFFFFFF", a}).out, "891568578  " + a + "\n");
    EXPECT_EQ(RunTool({"crc32", "--seed", "0", a}).out, "891568578  " + a + "\n");
}

TEST(Tool, Md5AndSha1) {
    EXPECT_EQ(RunTool({"md5", "--text", "abc"}).out, "900150983CD24FB0D6963F7D28E17F72\n");
    EXPECT_EQ(RunTool({"sha1", "--text", ""}).out, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709\n");
    EXPECT_EQ(RunTool({"sha1"}, "abc").out, "A9993E364706816ABA3E25717850C26C9CD0D89D  -\n");
    TTempDir dir;
    // The explicit length 3 keeps the zero byte; the literal alone would end at "a".
    const std::string a = dir.Write("a", std::string("a\0b", 3));
    // The first 32 characters are the MD5 digits, without the "  -" that names standard input.
    EXPECT_EQ(RunTool({"md5", a}).out,
              RunTool({"md5", "-"}, std::string("a\0b", 3)).out.substr(0, 32) + "  " + a + "\n");
    EXPECT_EQ(RunTool({"md5", "--seed", "1", a}).status, 2); // only crc32 has seeds
}

TEST(Tool, UnreadableFileFailsWithItsMessage) {
    TTempDir dir;
    const std::string a = dir.Write("a", "abc"), missing = dir.File("missing");
    const auto run = RunTool({"crc32", missing, a});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "ruririvuda: Cannot open file \"" + missing + "\". No such file or directory\n");
    EXPECT_EQ(run.out, "891568578  " + a + "\n"); // the other inputs are still digested
}

} // namespace
