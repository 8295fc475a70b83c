// The blowfish command as scripts use it, checked against the component in process.
#include <gtest/gtest.h>

#include "ToolSupport.h"
#include "VectorFile.h"
#include "blowfish/Blowfish.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

// Runs the command as a tool and holds its exit status, output and error text against fixed
// expectations or against a TBlowfish driven in process. ComponentText gives the reference for the
// text tests: its key "tool key" and IV "tool iv" are fixed, so tests that compare with it must
// pass the same two to the tool. The file tests compare round trips or the component's own file
// output instead. The last two tests cover refusals: status 2 for a bad command line, status 3 for
// a key or input the cipher turns down. Files live in a TTempDir that each test makes for itself.
std::string ComponentText(TCipherMode mode, TStringMode form, const std::string& plain) {
    TBlowfish bf;
    bf.SetKeyFromText("tool key");
    bf.SetCipherMode(mode);
    bf.SetStringMode(form);
    bf.SetIVFromText("tool iv");
    std::string out;
    bf.EncryptText(plain, out);
    return out;
}

// Pairs the word given to --mode with the component's value for the same mode, so both sides of a
// comparison come from one row.
struct TModeCase {
    const char* name;
    TCipherMode mode;
};
constexpr TModeCase kModes[] = {{"ecb", ECB}, {"cbc", CBC}, {"cfb", CFB}, {"ofb", OFB}};

TEST(ToolBlowfish, TextsInEveryModeMatchTheComponent) {
    // 43 bytes, five whole 8-byte blocks and 3 over, so chaining between blocks and a partly
    // filled last block are both covered.
    const std::string plain = "a text of some length, more than two blocks";
    for (const TModeCase& m : kModes) {
        SCOPED_TRACE(m.name);
        const std::vector<std::string> common{"--key", "tool key", "--iv", "tool iv", "--mode", m.name};
        // Options stand before whatever the caller adds. The lambda holds common by reference, so
        // it is valid only within this turn of the loop.
        auto args = [&](const char* op, std::vector<std::string> more) {
            std::vector<std::string> a{"blowfish", op};
            a.insert(a.end(), common.begin(), common.end());
            a.insert(a.end(), more.begin(), more.end());
            return a;
        };
        const auto encoded = RunTool(args("encrypt", {"--text", plain}));
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        // The encoded form ends with a newline that is the tool's and not part of the cipher text,
        // so it is added here and cut off again before decrypting. Raw output and decrypted text
        // carry no such newline, hence the exact comparisons below.
        EXPECT_EQ(encoded.out, ComponentText(m.mode, smEncode, plain) + "\n");
        const auto decoded =
            RunTool(args("decrypt", {"--text", encoded.out.substr(0, encoded.out.size() - 1)}));
        EXPECT_EQ(decoded.out, plain);
        const auto raw = RunTool(args("encrypt", {"--raw", "--text", plain}));
        EXPECT_EQ(raw.out, ComponentText(m.mode, smNormal, plain));
        EXPECT_EQ(RunTool(args("decrypt", {"--raw", "--text", raw.out})).out, plain);
    }
}

// The three key options and both IV options name the same bytes.
TEST(ToolBlowfish, KeyAndIVOptions) {
    TTempDir dir;
    // The trailing newline must not count as part of the key, or the result would differ from the
    // one for --key.
    const std::string keyFile = dir.Write("key", "tool key\n");
    // CBC makes the result depend on the IV as well as the key; in ECB a misread IV would go
    // unnoticed.
    const std::string expected = ComponentText(CBC, smEncode, "x") + "\n";
    // Six combinations against one expected text. The key's hex mixes upper and lower case digits,
    // and the IV's hex spells the 7 bytes of "tool iv" plus a zero, so a short text IV must be
    // filled up with zero to 8 bytes.
    for (const std::vector<std::string>& key :
         {std::vector<std::string>{"--key", "tool key"}, std::vector<std::string>{"--key-file", keyFile},
          std::vector<std::string>{"--key-hex", "746F6F6C206b6579"}})
        for (const std::vector<std::string>& iv :
             {std::vector<std::string>{"--iv", "tool iv"},
              std::vector<std::string>{"--iv-hex", "746F6F6C20697600"}}) {
            std::vector<std::string> a{"blowfish", "encrypt", "--mode", "cbc", "--text", "x"};
            a.insert(a.end(), key.begin(), key.end());
            a.insert(a.end(), iv.begin(), iv.end());
            const auto run = RunTool(a);
            EXPECT_EQ(run.out, expected) << key[0] << " " << iv[0];
        }
}

TEST(ToolBlowfish, FilesAndPipes) {
    TTempDir dir;
    std::string bytes(10000, '\0');
    // Since 31 is odd, the low byte takes all 256 values in each run of 256 positions. Index 33
    // gives 33 * 31 + 1 = 1024, a zero byte, so data cut at a zero would show.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + 1);
    const std::string plain = dir.Write("plain", bytes), cipher = dir.File("cipher"), back = dir.File("back");
    for (const TModeCase& m : kModes) {
        SCOPED_TRACE(m.name);
        const std::vector<std::string> opts{"--key", "k", "--iv", "v", "--mode", m.name};
        auto args = [&](const char* op, std::vector<std::string> files) {
            std::vector<std::string> a{"blowfish", op};
            a.insert(a.end(), opts.begin(), opts.end());
            a.insert(a.end(), files.begin(), files.end());
            return a;
        };
        ASSERT_EQ(RunTool(args("encrypt", {plain, cipher})).status, 0);
        // 10000 bytes are exactly 1250 blocks, and padding still adds a whole block of 8.
        EXPECT_EQ(ReadFile(cipher).size(), 10008u);
        ASSERT_EQ(RunTool(args("decrypt", {cipher, back})).status, 0);
        EXPECT_EQ(ReadFile(back), bytes);
        // With no file names the tool reads standard input and writes standard output; "-" for
        // both, used below, must mean the same.
        const auto piped = RunTool(args("encrypt", {}), bytes);
        EXPECT_EQ(piped.out, ReadFile(cipher));
        EXPECT_EQ(RunTool(args("decrypt", {"-", "-"}), piped.out).out, bytes);
    }
}

// Files and standard input give what the component's file form gives: an empty input encrypts to one
// block of padding and decrypts back to nothing; an empty cipher text is refused as the file form
// refuses it. An empty --text stays the text form's empty text.
TEST(ToolBlowfish, EmptyInputsAsTheFileForm) {
    TTempDir dir;
    const std::string empty = dir.Write("empty", ""), cipher = dir.File("cipher"), back = dir.File("back");
    for (const TModeCase& m : kModes) {
        SCOPED_TRACE(m.name);
        TBlowfish bf;
        bf.SetKeyFromText("k");
        bf.SetCipherMode(m.mode);
        bf.SetIVFromText("v");
        bf.EncryptFileTo(empty, dir.File("expected"));
        const std::string expected = ReadFile(dir.File("expected"));
        // Pins the reference itself: if the component wrote nothing for an empty file, the
        // comparisons below could pass on two empty results.
        ASSERT_EQ(expected.size(), 8u);
        const std::vector<std::string> opts{"--key", "k", "--iv", "v", "--mode", m.name};
        auto args = [&](const char* op, std::vector<std::string> more) {
            std::vector<std::string> a{"blowfish", op};
            a.insert(a.end(), opts.begin(), opts.end());
            a.insert(a.end(), more.begin(), more.end());
            return a;
        };
        ASSERT_EQ(RunTool(args("encrypt", {empty, cipher})).status, 0);
        EXPECT_EQ(ReadFile(cipher), expected);
        EXPECT_EQ(RunTool(args("encrypt", {})).out, expected);
        const auto fromFile = RunTool(args("decrypt", {cipher, back}));
        EXPECT_EQ(fromFile.status, 0) << fromFile.err;
        // Tells an empty result file apart from one that was not written.
        EXPECT_TRUE(std::filesystem::exists(back));
        EXPECT_EQ(ReadFile(back), "");
        const auto piped = RunTool(args("decrypt", {}), expected);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, "");
        // A named input's refusal names it; standard input is not named.
        for (const auto& [run, named] :
             {std::pair{RunTool(args("decrypt", {empty, dir.File("never")})), empty + ": "},
              std::pair{RunTool(args("decrypt", {})), std::string()}}) {
            EXPECT_EQ(run.status, 3);
            EXPECT_EQ(run.err, "ruririvuda: " + named + "Blowfish: Input not valid - too short\n");
            EXPECT_EQ(run.out, "");
        }
        // A refused decrypt must not leave an empty output file behind.
        EXPECT_FALSE(std::filesystem::exists(dir.File("never")));
        // The text form adds no padding block to an empty text: only the newline comes out, where
        // the file form gives 8 bytes. Decrypting the empty text therefore succeeds, while an
        // empty file is refused with status 3.
        EXPECT_EQ(RunTool(args("encrypt", {"--text", ""})).out, "\n");
        const auto emptyText = RunTool(args("decrypt", {"--text", ""}));
        EXPECT_EQ(emptyText.status, 0);
        EXPECT_EQ(emptyText.out, "");
    }
}

// A wrong key, and damage that reaches the padding, fail with status 3 and the message; a target file
// stays as it was (or absent), with no temporary left, and standard output gets nothing of the last
// chunk. Under these fixed keys the cipher text's last byte decrypts to 2 to 8, which the stream form
// took before the padding was checked.
TEST(ToolBlowfish, WrongKeyAndDamageAreRefused) {
    // Each wrong key is picked for its mode together with the plain text, right key and IV below.
    // Changing one of these calls for new wrong keys, or the last byte may no longer fall in 2 to
    // 8.
    struct TCase {
        const char* mode;
        const char* wrongKey;
    };
    TTempDir dir;
    // 19 bytes become 24 of cipher text: the last block holds 3 bytes of text and 5 of padding.
    const std::string plain = dir.Write("plain", "nineteen plain byte"), cipher = dir.File("cipher");
    const std::string target = dir.Write("target", "old content"), absent = dir.File("absent");
    const std::string refused = "Blowfish: Input not valid - bad padding (wrong key or damaged data)\n";
    for (const TCase& c : {TCase{"ecb", "wrong key 63"}, TCase{"cbc", "wrong key 124"},
                           TCase{"cfb", "wrong key 1"}, TCase{"ofb", "wrong key 4"}}) {
        SCOPED_TRACE(c.mode);
        auto args = [&](const char* op, const char* key, std::vector<std::string> more) {
            std::vector<std::string> a{"blowfish", op, "--key", key, "--iv", "the iv", "--mode", c.mode};
            a.insert(a.end(), more.begin(), more.end());
            return a;
        };
        ASSERT_EQ(RunTool(args("encrypt", "right key", {plain, cipher})).status, 0);
        const std::string text = RunTool(args("encrypt", "right key", {"--text", "nineteen plain byte"})).out;
        // Shows that the cipher text is good under the right key, so the refusals below come from
        // the wrong key or the damage.
        ASSERT_EQ(RunTool(args("decrypt", "right key", {cipher})).out, "nineteen plain byte");
        // The block before the last one in CBC, and the last one in CFB and OFB, flip the same bits of
        // the last plain block: byte 6 is padding there. In ECB the last block decrypts to other bytes.
        std::string damaged = ReadFile(cipher);
        // Index 14 is byte 6 of the second block (8 to 15), index 22 byte 6 of the third (16 to
        // 23).
        damaged[std::string(c.mode) == "cbc" ? 14 : 22] ^= 0x04;
        const std::string damagedFile = dir.Write("damaged", damaged);
        // The list is built first, so all five runs are over before the first check. Only input
        // from a named file puts its path in the message.
        for (const auto& [run, named] : std::vector<std::pair<TToolRun, std::string>>{
                 {RunTool(args("decrypt", c.wrongKey, {cipher, target})), cipher + ": "},
                 {RunTool(args("decrypt", c.wrongKey, {cipher, absent})), cipher + ": "},
                 {RunTool(args("decrypt", c.wrongKey, {}), ReadFile(cipher)), ""},
                 {RunTool(args("decrypt", c.wrongKey, {"--text", text.substr(0, text.size() - 1)})), ""},
                 {RunTool(args("decrypt", "right key", {damagedFile, target})), damagedFile + ": "}}) {
            EXPECT_EQ(run.status, 3);
            EXPECT_EQ(run.err, "ruririvuda: " + named + refused);
            EXPECT_EQ(run.out, "");
        }
        EXPECT_EQ(ReadFile(target), "old content");
        EXPECT_FALSE(std::filesystem::exists(absent));
        // The count would show a leftover temporary under whatever name. It stays 4 in each mode
        // because the same names are written again.
        EXPECT_EQ(FilesIn(dir.Path()), 4u); // plain, cipher, target, damaged
    }
}

TEST(ToolBlowfish, UsageAndFailures) {
    TTempDir dir;
    struct TCase {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string secret = "s3cret-key";
    // The cases without --mode that reach status 3 show that the default mode needs no IV. "OFB"
    // in capitals must get as far as the missing IV, so mode names are taken in either case. 57
    // key bytes are one past the limit, and "123456789" is one block and one byte.
    const TCase cases[] = {
        {{"blowfish", "encrypt", "--text", "x"}, 2, "exactly one of --key, --key-file and --key-hex"},
        {{"blowfish", "encrypt", "--key", secret, "--key-hex", "00", "--text", "x"}, 2, "exactly one of"},
        {{"blowfish", "encrypt", "--key-hex", "0g", "--text", "x"}, 2, "--key-hex"},
        {{"blowfish", "encrypt", "--key", secret, "--mode", "ctr", "--text", "x"}, 2, "--mode"},
        {{"blowfish", "encrypt", "--key", secret, "--mode", "cbc", "--text", "x"}, 2, "--iv or --iv-hex"},
        {{"blowfish", "decrypt", "--key", secret, "--mode", "OFB", dir.File("absent"), dir.File("out")},
         2,
         "--iv or --iv-hex"},
        {{"blowfish", "encrypt", "--key", secret, "--mode", "cfb", "--iv", "a", "--iv-hex", "00", "--text",
          "x"},
         2,
         "--iv"},
        {{"blowfish", "encrypt", "--key-hex", "abc", "--text", "x"}, 2, "--key-hex"},
        {{"blowfish", "encrypt", "--key", std::string(57, 'k'), "--text", "x"},
         3,
         "Blowfish: Key must be between 1 and 56 bytes"},
        {{"blowfish", "decrypt", "--key", secret, "--text", "short"},
         3,
         "Blowfish: Input not valid - too short"},
        {{"blowfish", "decrypt", "--key", secret, "--text", "ABCDEFGHIJK="},
         3,
         "Blowfish: Error converting from Base64 - invalid character"},
        {{"blowfish", "decrypt", "--key", secret, dir.Write("ragged", "123456789"), dir.File("out")},
         3,
         "Blowfish: Input not valid - too short"},
    };
    for (const TCase& c : cases) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Searched in each run, so an error message that quotes its arguments fails here when the
        // key is among them.
        EXPECT_EQ(run.err.find(secret), std::string::npos) << "the key was echoed: " << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Two cases name this output, one refused for its missing IV and one for its ragged input;
    // neither may create it.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out")));
}

} // namespace
