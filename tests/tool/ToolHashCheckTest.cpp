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
             {"garbage\n\n", 1, "", {"no properly formatted checksum lines found"}},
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

// The forms, options and statuses of the usual checking tools, line for line (each row as md5sum 9.1
// answers the same list; its own messages for unreadable files are ours).
TEST(ToolHashCheck, FormsOptionsAndStatusesAsDigestCheckersHaveThem) {
    TTempDir dir;
    const std::string a = dir.Write("a", "abc"), b = dir.Write("b", "abd"), gone = dir.File("gone");
    const std::string lower = "900150983cd24fb0d6963f7d28e17f72", bad = std::string(32, '0');
    const std::string okA = a + ": OK\n", failedB = b + ": FAILED\n";
    const std::string mixed = "# a comment\n\n" + kAbcMd5 + "  " + a + "\nnot a line\n" + kAbcMd5 + "  " + b +
                              "\n" + kAbcMd5 + "  " + gone + "\n";
    struct TCase {
        std::string list;
        std::vector<std::string> options;
        int status;
        std::string out;
        std::vector<std::string> inError;    // each must appear
        std::vector<std::string> notInError; // none may appear
    };
    const std::string malformedNote = "WARNING: 1 line is improperly formatted";
    for (const auto& c : std::vector<TCase>{
             // BSD lines, upper- and lowercase, blanks around "=", CRLF line ends, leading blanks
             {"MD5 (" + a + ") = " + lower + "\r\nMD5(" + a + ")=" + kAbcMd5 + "\n  " + lower + "  " + a +
                  "\r\n",
              {},
              0,
              okA + okA + okA,
              {},
              {"WARNING"}},
             // a tagged line of the other digest, a short digest, a blank after the digest: not lines
             {"SHA1 (" + a + ") = " + lower + "\nMD5 (" + a + ") = " + lower.substr(1) + "\nMD5 (" + a +
                  ") = " + lower + " \n" + lower + "  " + a + "\n",
              {"--warn"},
              0,
              okA,
              {": 1: improperly formatted MD5 checksum line",
               ": 3: improperly formatted MD5 "
               "checksum line",
               "WARNING: 3 lines are improperly formatted"},
              {}},
             // one blank between digest and name: the reversed form, kept for the whole list
             {lower + " " + a + "\n" + lower + "\t" + a + "\n", {}, 0, okA + okA, {}, {"WARNING"}},
             {mixed,
              {},
              1,
              okA + failedB + gone + ": FAILED open or read\n",
              {malformedNote, "WARNING: 1 listed file could not be read",
               "WARNING: 1 computed checksum did NOT match"},
              {}},
             {mixed, {"--quiet"}, 1, failedB + gone + ": FAILED open or read\n", {malformedNote}, {}},
             {mixed, {"-q"}, 1, failedB + gone + ": FAILED open or read\n", {malformedNote}, {}},
             {mixed, {"--status"}, 1, "", {"No such file or directory"}, {"WARNING"}},
             {mixed, {"--ignore-missing"}, 1, okA + failedB, {malformedNote}, {"could not be read", "gone"}},
             {mixed,
              {"--warn"},
              1,
              okA + failedB + gone + ": FAILED open or read\n",
              {": 4: improperly formatted MD5 checksum line"},
              {}},
             // a line not in a digest form fails only under --strict
             {kAbcMd5 + "  " + a + "\nnot a line\n", {}, 0, okA, {malformedNote}, {}},
             {kAbcMd5 + "  " + a + "\nnot a line\n", {"--strict"}, 1, okA, {malformedNote}, {}},
             {kAbcMd5 + "  " + a + "\nnot a line\n", {"--strict", "--status"}, 1, "", {}, {"WARNING"}},
             // --ignore-missing: a list of which nothing matched verified nothing
             {kAbcMd5 + "  " + gone + "\n",
              {"--ignore-missing"},
              1,
              "",
              {": no file was verified"},
              {"gone:"}},
             {bad + "  " + a + "\n",
              {"--ignore-missing"},
              1,
              a + ": FAILED\n",
              {": no file was verified"},
              {}},
             {kAbcMd5 + "  " + gone + "\n" + kAbcMd5 + "  " + a + "\n",
              {"--ignore-missing"},
              0,
              okA,
              {},
              {"WARNING"}},
             // escapes that are not \\, \n or \r, and a line with nothing after its separator
             {"\\" + kAbcMd5 + "  x\\ty\n" + kAbcMd5 + "  \n",
              {},
              1,
              "",
              {"no properly formatted checksum lines"},
              {}},
         }) {
        std::vector<std::string> args{"md5", "--check"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir.Write("list", c.list));
        const auto run = RunTool(args);
        SCOPED_TRACE(c.list);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        for (const auto& part : c.inError) EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
        for (const auto& part : c.notInError) EXPECT_EQ(run.err.find(part), std::string::npos) << run.err;
    }
    // The list from standard input: "standard input" in messages, and "-" cannot be listed in it.
    const auto fromInput = RunTool({"md5", "-c", "--warn"}, kAbcMd5 + "  -\n" + kAbcMd5 + "  " + a + "\n");
    EXPECT_EQ(fromInput.out, okA);
    EXPECT_NE(fromInput.err.find("'standard input': 1: improperly formatted MD5 checksum line"),
              std::string::npos)
        << fromInput.err;
    // --tag writes the tagged form, which reads back; the checking options need --check.
    const auto tagged = RunTool({"sha1", "--tag", a});
    EXPECT_EQ(tagged.out, "SHA1 (" + a + ") = A9993E364706816ABA3E25717850C26C9CD0D89D\n");
    EXPECT_EQ(RunTool({"sha1", "-c"}, tagged.out).out, okA);
    for (const auto& misuse : std::vector<std::vector<std::string>>{{"md5", "--status", a},
                                                                    {"md5", "--strict", a},
                                                                    {"md5", "--tag", "-c", a},
                                                                    {"md5", "--tag", "--text", "x"}})
        EXPECT_EQ(RunTool(misuse).status, 2) << misuse[1];
}

TEST(ToolHashCheck, ResultLinesEscapeOnlyNamesWithLineBreaks) {
    TTempDir dir;
    const std::string backslash = dir.Write("\\", "abc"), inner = dir.Write("b\\c", "abc");
    const auto lines = RunTool({"md5", backslash, inner});
    // The digest lines escape both names; the result lines print them as they are, as md5sum does.
    EXPECT_EQ(lines.out.substr(0, 1), "\\");
    EXPECT_EQ(RunTool({"md5", "-c"}, lines.out).out, backslash + ": OK\n" + inner + ": OK\n");
    const auto tagged = RunTool({"md5", "--tag", backslash});
    EXPECT_EQ(tagged.out.rfind("\\MD5 (", 0), 0u) << tagged.out;
    EXPECT_EQ(RunTool({"md5", "-c"}, tagged.out).out, backslash + ": OK\n");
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

namespace {

// "-" among named files is standard input on every path, the many-core one (--jobs at its default)
// included.
TEST(ToolHashCheck, StandardInputAmongFiles) {
    TTempDir dir;
    const std::string file = dir.Write("file", "abc");
    struct TCase {
        const char* command;
        std::string ofAbc, ofStdin;
    } cases[] = {
        {"md5", "900150983CD24FB0D6963F7D28E17F72", "0CC175B9C0F1B6A831C399E269772661"},
        {"sha1", "A9993E364706816ABA3E25717850C26C9CD0D89D", "86F7E437FAA5A7FCE15D1DDCB9EAEAEA377667B8"},
        {"crc32", "891568578", "3904355907"},
    };
    for (const TCase& c : cases) {
        for (const std::vector<std::string>& jobs :
             {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "4"}}) {
            std::vector<std::string> args{c.command, file, "-"};
            args.insert(args.end(), jobs.begin(), jobs.end());
            const auto run = RunTool(args, "a");
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, c.ofAbc + "  " + file + "\n" + c.ofStdin + "  -\n") << c.command;
        }
    }
}

} // namespace

namespace {

// The warning lines of a check's standard error, as "ruririvuda: ..." (the lines on files that could
// not be opened are each tool's own).
std::string WarningLines(const std::string& err, const std::string& prefix) {
    std::string kept;
    for (size_t at = 0; at < err.size();) {
        size_t end = err.find('\n', at);
        if (end == std::string::npos) end = err.size();
        std::string line = err.substr(at, end - at);
        at = end + 1;
        if (line.rfind(prefix, 0) == 0) line = "ruririvuda: " + line.substr(prefix.size());
        if (line.find("WARNING") != std::string::npos || line.find("formatted") != std::string::npos)
            kept += line + "\n";
    }
    return kept;
}

// Names that look like separators or tags, empty names, the order of --status, --warn and --quiet, and
// lists that cannot be read: each row as md5sum -c answers it (compared with md5sum itself where it is
// installed), names relative to the folder the check runs in.
TEST(ToolHashCheck, NamesAndStatusesAsMd5sumAnswersThem) {
    TTempDir dir;
    const std::string d = "900150983cd24fb0d6963f7d28e17f72"; // MD5 of "abc"
    for (const char* name : {"a", "x)y", "x(y", "x = y", "p) = q"}) dir.Write(name, "abc");
    for (const char* name : {" a", "*a"}) dir.Write(name, "not abc"); // a name misread as "a" passes
    std::filesystem::create_directory(dir.File("folder"));
    const std::string mixed = d + "  a\ngarbage\n" + d + "  gone\n";
    const std::string formatted = "ruririvuda: WARNING: 1 line is improperly formatted\n";
    const std::string unreadable = "ruririvuda: WARNING: 1 listed file could not be read\n";
    const std::string lineTwo = "ruririvuda: list: 2: improperly formatted MD5 checksum line\n";
    const std::string none = "ruririvuda: list: no properly formatted checksum lines found\n";
    struct TCase {
        std::string list;
        std::vector<std::string> args; // after "-c"; "list" is the list above
        int status;
        std::string out, warnings;
    };
    for (const TCase& c : std::vector<TCase>{
             // a digest and one blank, no name: not a line
             {d + " \n", {"list"}, 1, "", none},
             // a digest and two blanks: the single-blank form, named " "
             {d + "  \n", {"list"}, 1, " : FAILED open or read\n", unreadable},
             // a single-blank list keeps a leading blank or "*" in its names
             {d + " a\n" + d + "  a\n" + d + " *a\n",
              {"list"},
              1,
              "a: OK\n a: FAILED\n*a: FAILED\n",
              "ruririvuda: WARNING: 2 computed checksums did NOT match\n"},
             // a list that started in the two-character form refuses the single-blank one
             {d + " *a\n" + d + " a\n", {"--warn", "list"}, 0, "a: OK\n", lineTwo + formatted},
             // tagged names run to the last ")" before " = DIGEST"
             {"MD5 (x)y) = " + d + "\nMD5 (x(y) = " + d + "\nMD5 (x = y) = " + d + "\nMD5 (p) = q) = " + d +
                  "\n",
              {"list"},
              0,
              "x)y: OK\nx(y: OK\nx = y: OK\np) = q: OK\n",
              ""},
             {"MD5 (a) = " + d + ") = " + d + "\n",
              {"list"},
              1,
              "a) = " + d + ": FAILED open or read\n",
              unreadable},
             // an empty name is a name that cannot be opened
             {"MD5 () = " + d + "\n" + d + "  a\n",
              {"list"},
              1,
              ": FAILED open or read\na: OK\n",
              unreadable},
             // of --status, --warn and --quiet the last one given holds
             {mixed,
              {"--status", "--warn", "list"},
              1,
              "a: OK\ngone: FAILED open or read\n",
              lineTwo + formatted + unreadable},
             {mixed, {"--warn", "--status", "list"}, 1, "", ""},
             {mixed,
              {"--status", "--quiet", "list"},
              1,
              "gone: FAILED open or read\n",
              formatted + unreadable},
             {mixed, {"--quiet", "--status", "list"}, 1, "", ""},
             {mixed,
              {"--quiet", "-w", "list"},
              1,
              "a: OK\ngone: FAILED open or read\n",
              lineTwo + formatted + unreadable},
             {mixed, {"-w", "--quiet", "list"}, 1, "gone: FAILED open or read\n", formatted + unreadable},
             {mixed,
              {"--status", "--strict", "--warn", "list"},
              1,
              "a: OK\ngone: FAILED open or read\n",
              lineTwo + formatted + unreadable},
             // a list that cannot be read fails; the lists after it are still checked
             {d + "  a\n", {"missing", "list"}, 1, "a: OK\n", ""},
             {d + "  a\n", {"folder", "list"}, 1, "a: OK\n", ""},
             {d + "  a\n", {"list", "missing"}, 1, "a: OK\n", ""},
         }) {
        SCOPED_TRACE(c.list);
        for (const auto& arg : c.args) SCOPED_TRACE(arg);
        dir.Write("list", c.list);
        std::vector<std::string> args{"md5", "-c"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto ours = RunToolShell(args, "", "", "cd " + ShellQuote(dir.Path().string()) + " &&");
        EXPECT_EQ(ours.status, c.status);
        EXPECT_EQ(ours.out, c.out);
        EXPECT_EQ(WarningLines(ours.err, "ruririvuda: "), c.warnings) << ours.err;
        if (std::system("command -v md5sum >/dev/null 2>&1") != 0) continue;
        std::string command = "cd " + ShellQuote(dir.Path().string()) + " && md5sum -c";
        for (const auto& arg : c.args) command += " " + ShellQuote(arg);
        const TTempDir outputs;
        command += " >" + ShellQuote(outputs.File("out")) + " 2>" + ShellQuote(outputs.File("err"));
        const int raw = std::system(command.c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, c.status) << "md5sum";
        EXPECT_EQ(ReadFile(outputs.File("out")), c.out) << "md5sum";
        EXPECT_EQ(WarningLines(ReadFile(outputs.File("err")), "md5sum: "), c.warnings) << "md5sum";
    }
}

} // namespace
