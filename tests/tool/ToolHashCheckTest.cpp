// Digest lines read back with --check, names that need escaping, and crc32 seeds.
#include <gtest/gtest.h>

#include "ToolSupport.h"

using namespace ruririvuda::test;

namespace {

const std::string kAbcMd5 = "900150983CD24FB0D6963F7D28E17F72";

TEST(ToolHashCheck, ChecksListsAsDigestCheckersDo) {
    TTempDir dir;
    const std::string a = dir.Write("a", "abc"), b = dir.Write("b", "abd"), missing = dir.File("missing");
    const std::string lower = "900150983cd24fb0d6963f7d28e17f72";
    struct TCase {
        std::string list;
        int status;
        std::string out;
        std::vector<std::string> inError;
    };
    for (const auto& c : std::vector<TCase>{
             {kAbcMd5 + "  " + a + "\n" + lower + " *" + a + "\n", 0, a + ": OK\n" + a + ": OK\n", {}},
             {kAbcMd5 + "  " + b + "\n", 1, b + ": FAILED\n", {"WARNING: 1 computed checksum did NOT match"}},
             {kAbcMd5 + "  " + missing + "\n" + kAbcMd5 + "  " + missing + "\n",
              1,
              missing + ": FAILED open or read\n" + missing + ": FAILED open or read\n",
              {"No such file or directory", "WARNING: 2 listed files could not be read"}},
             {"garbage\n" + kAbcMd5 + "  " + a, 0, a + ": OK\n", {"WARNING: 1 line is improperly formatted"}},
             {"garbage\n\n", 1, "", {"no properly formatted MD5 checksum lines found"}},
         }) {
        const std::string list = dir.Write("list", c.list);
        const auto run = RunTool({"md5", "--check", list});
        EXPECT_EQ(run.status, c.status) << c.list;
        EXPECT_EQ(run.out, c.out);
        for (const auto& part : c.inError) EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
        // The list from standard input, with -c.
        EXPECT_EQ(RunTool({"md5", "-c"}, c.list).out, c.out);
    }
    // Our own lines check, sha1 included.
    const auto lines = RunTool({"sha1", a, b});
    EXPECT_EQ(RunTool({"sha1", "-c"}, lines.out).out, a + ": OK\n" + b + ": OK\n");
    EXPECT_EQ(RunTool({"md5", "--check", "--text", "x"}).status, 2);
}

TEST(ToolHashCheck, NamesWithBackslashesOrNewlinesAreEscapedAndReadBack) {
    TTempDir dir;
    const std::string odd = dir.Write("a\\b\nc", "abc");
    std::string escaped = odd;
    for (size_t at = 0; (at = escaped.find_first_of("\\\n", at)) != std::string::npos; at += 2)
        escaped.replace(at, 1, escaped[at] == '\\' ? "\\\\" : "\\n");
    const auto line = RunTool({"md5", odd});
    EXPECT_EQ(line.out, "\\" + kAbcMd5 + "  " + escaped + "\n");
    EXPECT_EQ(RunTool({"md5", "-c"}, line.out).out, "\\" + escaped + ": OK\n");
    EXPECT_EQ(RunTool({"crc32", "--seed", "0", odd}).out, "\\891568578  " + escaped + "\n");
    // The checking tool of the system reads the same line (lowercase digests are what it makes).
    if (std::system("command -v md5sum >/dev/null 2>&1") == 0) {
        const std::string list = dir.Write("list", line.out);
        EXPECT_EQ(std::system(("md5sum --status -c " + ShellQuote(list)).c_str()), 0);
    }
}

TEST(ToolHashCheck, SeedsAreDigitsOrHexOnly) {
    TTempDir dir;
    const std::string a = dir.Write("a", "abc");
    for (const std::string seed : {" -0", "+5", "-1", "0x", "0x1g", "1 ", "", "4294967296", "0x100000000"}) {
        const auto run = RunTool({"crc32", "--seed", seed, a});
        EXPECT_EQ(run.status, 2) << "\"" << seed << "\"";
        EXPECT_TRUE(run.out.empty());
    }
    EXPECT_EQ(RunTool({"crc32", "--seed", "0x10", a}).out, RunTool({"crc32", "--seed", "16", a}).out);
    EXPECT_EQ(RunTool({"crc32", "--seed", "4294967295", a}).out, "891568578  " + a + "\n");
    // A seeded checksum of a file that cannot be read is a failure, after the others' lines.
    const auto failed = RunTool({"crc32", "--seed", "7", dir.File("missing"), a});
    EXPECT_EQ(failed.status, 3);
    EXPECT_EQ(failed.out.find("  " + a + "\n") != std::string::npos, true);
}

} // namespace
