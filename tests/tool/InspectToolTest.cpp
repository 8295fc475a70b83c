// The inspect command on what the tool itself writes: the text report, the JSON array read back by a
// JSON parser, files that cannot be read, usage errors.
#include <gtest/gtest.h>

#include "ToolSupport.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

// 100 bytes of text.
const std::string kNotes = [] {
    std::string notes;
    while (notes.size() < 99) notes += "a note, ";
    return notes.substr(0, 99) + "\n";
}();

// The members initialise in declaration order and the file paths come from dir.Write, so dir has
// to stay first.
struct TFixture {
    TTempDir dir;
    std::string notes = dir.Write("notes.txt", kNotes);
    std::string phrase = dir.Write("phrase", "an aes phrase\n");
    std::string protect = dir.Write("protect", "a key phrase\n");
    std::string File(const std::string& name) const { return dir.File(name); }
    // ASSERT_EQ needs a void function and on failure leaves only this one: the test goes on after
    // a failed setup command, with the failure recorded.
    void Tool(const std::vector<std::string>& args) const {
        const auto run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
    }
};

TEST(ToolInspect, SaysWhatTheToolWrote) {
    TFixture f;
    f.Tool({"compress", f.notes, f.File("notes.z")});
    // AES works in 16-byte blocks, so the 100 bytes become the 112 that the report shows.
    f.Tool({"--passphrase-file", f.phrase, "aes", "encrypt", "--ecb", f.notes, f.File("notes.aes")});
    // Blowfish's 8-byte blocks turn 100 bytes into 104. That is also 64 + 40, which is why the
    // report lists the signed layout among the shapes that fit.
    f.Tool({"blowfish", "encrypt", "--key", "my key", "--mode", "cbc", "--iv-hex", "0011223344556677", f.notes,
            f.File("notes.bf")});
    f.Tool({"--quiet", "dsa", "keygen", "--private", f.File("me.key"), "--public", f.File("me.pub"),
            "--protect-file", f.protect});
    const auto b64 = RunTool({"base64", "encode", "--text", "hello"});
    f.dir.Write("hello.b64", b64.out);

    const std::vector<std::string> names{"notes.txt", "notes.z", "notes.aes", "notes.bf", "me.key", "me.pub",
                                         "hello.b64"};
    // 6D79206B6579 is "my key" in hex, so together with the same IV it opens notes.bf, while the
    // protect file opens me.key.
    std::vector<std::string> args{"inspect", "--passphrase-file", f.phrase, "--key-hex", "6D79206B6579",
                                  "--iv-hex", "0011223344556677", "--protect-file", f.protect};
    for (const auto& n : names) args.push_back(f.File(n));
    const auto run = RunTool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string d = f.dir.Path().string() + "/";
    // The stream length is taken from the real file, less the 8 bytes that lie outside the zlib
    // stream, so the test does not depend on how well zlib packs the text.
    const auto stream = std::to_string(std::filesystem::file_size(f.File("notes.z")) - 8);
    EXPECT_EQ(run.out, d + "notes.txt: text, 100 bytes\n" +
                           d + "notes.z: compressed layout, size field 100, zlib stream of " + stream + " bytes, whole\n" +
                           d + "notes.aes: unknown, 112 bytes\n"
                               "  fits: AES ECB, AES CBC, Blowfish and a protected DSA key\n"
                               "  decrypts: AES ECB to 100 bytes\n" +
                           d + "notes.bf: unknown, 104 bytes\n"
                               "  fits: the signed layout (64 bytes of cipher text, 40 bytes of trailer), Blowfish "
                               "and a protected DSA key\n"
                               "  decrypts: Blowfish CBC to 100 bytes\n" +
                           d + "me.key: DSA private key, protected, 512 bits\n" +
                           d + "me.pub: DSA public key, plain, 512 bits\n" +
                           d + "hello.b64: Base64 text: rfc4648 (5 bytes)\n");

    // Without the keys the cipher texts are shapes only, and the default pass phrase is named.
    const auto keyless = RunTool({"inspect", f.File("notes.aes"), f.File("me.key")});
    EXPECT_EQ(keyless.status, 0);
    const std::string aes = d + "notes.aes: unknown, 112 bytes\n"
                                "  fits: AES ECB, AES CBC, Blowfish and a protected DSA key\n";
    EXPECT_EQ(keyless.out.substr(0, aes.size()), aes);
    // "me.key: unknown," is 16 characters. The comparison stops before the byte count, leaving the
    // size of the protected key open.
    EXPECT_EQ(keyless.out.substr(aes.size(), d.size() + 16), d + "me.key: unknown,");
    // The search starts behind the notes.aes block, because that block holds the same phrase and
    // would satisfy it.
    EXPECT_NE(keyless.out.find("a protected DSA key\n", aes.size()), std::string::npos) << keyless.out;
    EXPECT_EQ(keyless.err,
              "ruririvuda: using the built-in default pass phrase (no --passphrase-file, no RURIRIVUDA_PASSPHRASE_FILE)\n");
}

// Runs a Python expression over the JSON text (bound to d) and answers what it prints.
std::string OnJson(const TTempDir& dir, const std::string& json, const std::string& expression) {
    const std::string file = dir.Write("report.json", json);
    // The expression is pasted in as Python source and can use sys.argv[1], the path of the
    // report. print ends with a newline, so expected answers do too.
    const std::string script = "import json,sys; d=json.load(open(sys.argv[1])); print(" + expression + ")";
    const std::string command =
        "python3 -c " + ShellQuote(script) + " " + ShellQuote(file) + " > " + ShellQuote(dir.File("py.out"));
    // The failure comes back as ordinary text, so it shows up in the caller's EXPECT_EQ as a
    // mismatch.
    if (std::system(command.c_str()) != 0) return "python3 could not read the JSON";
    return ReadFile(dir.File("py.out"));
}

TEST(ToolInspect, JsonArrayWithAnObjectPerFile) {
    TFixture f;
    f.Tool({"compress", f.notes, f.File("notes.z")});
    const std::string missing = f.File("missing");
    const auto run = RunTool({"--quiet", "inspect", "--json", f.File("notes.z"), missing, f.dir.Path().string(),
                              f.notes});
    // One unreadable path is enough for status 3, yet the files after it are still reported: the
    // array keeps four entries in argument order.
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "ruririvuda: Cannot open file \"" + missing + "\". No such file or directory\n"
                       "ruririvuda: Cannot open file \"" + f.dir.Path().string() + "\". Is a directory\n");
    // report.json lies directly in the temporary directory, so cutting the last part off its path
    // gives the directory passed as the third argument.
    EXPECT_EQ(OnJson(f.dir, run.out,
                     "len(d), d[0]['format'], d[0]['compressed']['whole'], d[0]['compressed']['size_field'], "
                     "d[1]['error'][:16], d[2]['file'] == sys.argv[1].rsplit('/', 1)[0], d[3]['format'], d[3]['fits']"),
              "4 compressed True 100 Cannot open file True text []\n");

    const auto one = RunTool({"--quiet", "inspect", "--json", f.notes});
    EXPECT_EQ(one.status, 0);
    // Python prints JSON null as None, so "signed" is present but null here, while "decrypts" is
    // an empty list.
    EXPECT_EQ(OnJson(f.dir, one.out, "d[0]['size'], d[0]['decrypts'], d[0]['signed']"), "100 [] None\n");
}

TEST(ToolInspect, StandardInputThroughAPipe) {
    TFixture f;
    f.Tool({"compress", f.notes, f.File("notes.z")});
    // cat feeds a real pipe, which cannot be seeked; the report must still give the full stream
    // length, under the name "-".
    const auto run = RunToolShell({"--quiet", "inspect", "-"}, "", "", "cat " + ShellQuote(f.File("notes.z")) + " |");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "-: compressed layout, size field 100, zlib stream of " +
                           std::to_string(std::filesystem::file_size(f.File("notes.z")) - 8) + " bytes, whole\n");
}

TEST(ToolInspect, UsageErrors) {
    TFixture f;
    // The notes file is readable, so in the rows that name it the options alone cause the refusal.
    // "a" and 61 are the same key, but giving both forms is still an error; "6" is half a byte,
    // and 57 characters is one over Blowfish's limit of 56.
    const std::vector<std::vector<std::string>> rows{
        {"inspect"},
        {"inspect", "--iv", "x", f.notes},
        {"inspect", "--key", "a", "--key-hex", "61", f.notes},
        {"inspect", "--key-hex", "6", f.notes},
        {"inspect", "--key", "", f.notes},
        {"inspect", "--key", std::string(57, 'k'), f.notes},
    };
    for (const auto& args : rows) {
        const auto run = RunTool(args);
        // Usage errors have status 2, distinct from the 3 for unreadable files, and leave standard
        // output empty.
        EXPECT_EQ(run.status, 2) << args.back() << ": " << run.err;
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
