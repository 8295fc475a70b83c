// The base64, compress, decompress and token commands as scripts use them.
#include <gtest/gtest.h>

#include <random>

#include "TextConvSupport.h"
#include "ToolSupport.h"
#include "services/BillData.h"
#include "services/uScBase64.h"

using namespace ruririvuda::test;

namespace {

TEST(ToolBase64, EncodeDecodeAndBillData) {
    EXPECT_EQ(RunTool({"base64", "encode", "--text", "abc"}).out, "YWJj\n");
    EXPECT_EQ(RunTool({"base64", "encode"}, "ab").out, "YWI=\n");
    EXPECT_EQ(RunTool({"base64", "decode", "--text", "YWI="}).out, "ab");
    EXPECT_EQ(RunTool({"base64", "decode"}, "YWJj\r\n").out, "abc"); // one trailing line end ignored
    TTempDir dir;
    std::string bytes(5000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
    const std::string plain = dir.Write("plain", bytes), text = dir.File("text"), back = dir.File("back");
    ASSERT_EQ(RunTool({"base64", "encode", plain, text}).status, 0);
    ASSERT_EQ(RunTool({"base64", "decode", text, back}).status, 0);
    EXPECT_EQ(ReadFile(back), bytes);
    // Line-wrapped text (LF or CRLF) decodes as it would unwrapped; what is wrong is said precisely.
    EXPECT_EQ(RunTool({"base64", "decode", "--text", "YW\nJj"}).out, "abc");
    EXPECT_EQ(RunTool({"base64", "decode"}, "YWJjZGVm\r\nZ2hp\r\nag==\r\n").out, "abcdefghij");
    for (const auto& [input, message] : std::vector<std::pair<std::string, std::string>>{
             {"YWJj\nZ*==", "invalid character '*' at offset 6"},
             {std::string("YW\0j", 4), "invalid character '\\x00' at offset 2"},
             {"YWJj\nZA=", "length is not a multiple of 4 (7 characters without line breaks)"},
             {"YWJj YWJj", "invalid character ' ' at offset 4"},
         }) {
        const std::string out = dir.File("bad-out");
        const auto bad = RunTool({"base64", "decode", "-", out}, input);
        EXPECT_EQ(bad.status, 3) << input;
        EXPECT_EQ(bad.err, "ruririvuda: invalid Base64 text: " + message + "\n");
        EXPECT_FALSE(std::filesystem::exists(out));
    }

    const std::string bill = BillText(Lzo1xCompress("the bill, " + bytes));
    EXPECT_EQ(RunTool({"base64", "bill-decode", "--text", bill}).out, "the bill, " + bytes);
    const std::string out = dir.File("bill-out");
    const auto notBill = RunTool({"base64", "bill-decode", dir.Write("not-bill", "YWJj\n"), out});
    EXPECT_EQ(notBill.status, 1);
    EXPECT_EQ(notBill.out, "");
    EXPECT_NE(notBill.err, "");
    EXPECT_FALSE(std::filesystem::exists(out));
}

constexpr bool kSanitized = kAddressSanitizer;

// Decoding holds the text once and the bytes once: a 128 MiB text decodes within 256 MiB of address
// space (a second copy of either would not fit), bill data within half again its output (the 250-fold
// buffer and the output would not). Too little room is a failure with a message, never a crash.
TEST(ToolBase64, DecodingNeedsRoomForInputAndOutputOnce) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer runtime reserves address space of its own";
    TTempDir dir;
    std::string bytes(96 << 20, '\0');
    std::mt19937 random(11);
    for (auto& c : bytes) c = static_cast<char>(random());
    const std::string text = dir.Write("text", ruririvuda::TBase64().EncodeText(bytes) + "\n");
    const std::string out = dir.File("out");
    auto limited = [](size_t bytesOfAddressSpace) {
        return "ulimit -v " + std::to_string(bytesOfAddressSpace >> 10) + ";";
    };
    EXPECT_EQ(RunTool({"base64", "decode", text, out}, "", limited(256 << 20)).status, 0);
    EXPECT_SAME_TEXT(ReadFile(out), bytes);
    const auto starved = RunTool({"base64", "decode", text, out + "2"}, "", limited(150 << 20));
    EXPECT_EQ(starved.status, 3);
    EXPECT_EQ(starved.err, "ruririvuda: The memory stream cannot grow to this size\n");

    std::string sparse(64 << 20, '\0');
    for (size_t block = 0; block < sparse.size(); block += 65536)
        for (size_t i = block; i < block + 200; ++i) sparse[i] = static_cast<char>(random());
    const std::string bill = dir.Write("bill", BillText(Lzo1xCompress(sparse)));
    EXPECT_EQ(RunTool({"base64", "bill-decode", bill, out}, "", limited(96 << 20)).status, 0);
    EXPECT_SAME_TEXT(ReadFile(out), sparse);
    const auto billStarved = RunTool({"base64", "bill-decode", bill, out}, "", limited(40 << 20));
    EXPECT_EQ(billStarved.status, 3);
    EXPECT_EQ(billStarved.err, "ruririvuda: not enough memory for 67108864 bytes of bill data\n");
}

TEST(ToolCompress, FilesPipesAndInPlace) {
    TTempDir dir;
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += std::to_string(i * 7) + " ";
    const std::string plain = dir.Write("plain", bytes), packed = dir.File("packed");
    for (const char* level : {"0", "1", "2", "3"}) {
        ASSERT_EQ(RunTool({"compress", "--level", level, plain, packed}).status, 0) << level;
        EXPECT_EQ(RunTool({"decompress", packed, "-"}).out, bytes);
    }
    EXPECT_EQ(RunTool({"decompress", "-", "-"}, RunTool({"compress", "-", "-"}, bytes).out).out, bytes);
    ASSERT_EQ(RunTool({"compress", plain, packed}).status, 0);
    ASSERT_EQ(RunTool({"compress", "--in-place", plain}).status, 0);
    EXPECT_SAME_TEXT(ReadFile(plain), ReadFile(packed)); // level 2 both times
    ASSERT_EQ(RunTool({"decompress", "--in-place", plain}).status, 0);
    EXPECT_EQ(ReadFile(plain), bytes);

    const std::string other = dir.Write("other", "short");
    const auto failed = RunTool({"decompress", "--in-place", other});
    EXPECT_EQ(failed.status, 3);
    EXPECT_EQ(failed.err,
              "ruririvuda: " + other +
                  ": not the size-prefixed zlib layout: Error: Unknow File Type! DeCompress Failed!\n");
    EXPECT_EQ(ReadFile(other), "short");
    // "abc" in a stored block with one bit of its bytes flipped: the checksum refuses it, and neither
    // the output nor the file in place changes.
    const std::string flipped("\x03\0\0\0\0\0\0\0\x78\x01\x01\x03\x00\xFC\xFF\x61\x62\x62\x02\x4D\x01\x27",
                              22);
    const std::string damaged = dir.Write("damaged", flipped), out = dir.Write("out", "before");
    for (const auto& args : {std::vector<std::string>{"decompress", damaged, out},
                             std::vector<std::string>{"decompress", "--in-place", damaged}}) {
        const auto refused = RunTool(args);
        EXPECT_EQ(refused.status, 3);
        EXPECT_EQ(refused.err,
                  "ruririvuda: " + damaged +
                      ": Invalid compressed data: the zlib stream is damaged (incorrect data check)\n");
        EXPECT_EQ(ReadFile(out), "before");
        EXPECT_EQ(ReadFile(damaged), flipped);
    }
    EXPECT_EQ(RunTool({"compress", "--level", "4", plain, packed}).status, 2);
    EXPECT_EQ(RunTool({"compress", "--in-place", plain, packed}).status, 2);
    // Without file arguments: standard input to standard output; with IN alone, standard output.
    EXPECT_EQ(RunTool({"decompress"}, RunTool({"compress", "--level", "1"}, bytes).out).out, bytes);
    EXPECT_EQ(RunTool({"decompress"}, RunTool({"compress", plain}).out).out, ReadFile(plain));
    const auto empty = RunTool({"decompress"});
    EXPECT_EQ(empty.status, 3);
    EXPECT_EQ(empty.out, "");
}

TEST(ToolToken, KeyFromTheVariableAndTheOption) {
    EXPECT_EQ(RunTool({"token", ""}).out, "zaS8NVkhZS0%3D\n");
    EXPECT_EQ(RunTool({"token"}, "\n").out, "zaS8NVkhZS0%3D\n"); // standard input, line end ignored
    TTempDir dir;
    const std::string key = dir.Write("key", "otherkey\n"), same = dir.Write("same", "kepo71tz");
    const auto other = RunTool({"token", "abc"}, "", "RURIRIVUDA_TOKEN_KEY_FILE=" + ShellQuote(key));
    EXPECT_NE(other.out, RunTool({"token", "abc"}).out);
    EXPECT_EQ(RunTool({"--token-key-file", key, "token", "abc"}).out, other.out);
    // The option overrides the variable.
    EXPECT_EQ(RunTool({"token", "abc", "--token-key-file", same}, "",
                      "RURIRIVUDA_TOKEN_KEY_FILE=" + ShellQuote(key))
                  .out,
              RunTool({"token", "abc"}).out);
    const auto unreadable = RunTool({"token", "abc"}, "", "RURIRIVUDA_TOKEN_KEY_FILE=/no/such/file");
    EXPECT_EQ(unreadable.status, 3);
    EXPECT_NE(unreadable.err.find("RURIRIVUDA_TOKEN_KEY_FILE"), std::string::npos);
}

// The tool reads its texts in the character set the environment names; the C locale and a locale the
// system lacks count as UTF-8. Either way the token is that of the text's UTF-8 bytes.
TEST(ToolToken, TextsInTheEnvironmentsCharacterSet) {
    const std::string e = "\xC3\xA9", u = "\xC3\xBC";
    for (const std::string env :
         {"env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8", "env -u LC_ALL -u LC_CTYPE LANG=C",
          "env -u LC_ALL -u LC_CTYPE -u LANG", "LC_ALL=POSIX", "env -u LC_ALL LC_CTYPE=xx_NO.SUCH-LOCALE"}) {
        SCOPED_TRACE(env);
        EXPECT_EQ(RunTool({"token", e}, "", env).out, TokenOfUtf8(e) + "\n");
        EXPECT_EQ(RunTool({"token", u}, "", env).out, TokenOfUtf8(u) + "\n");
        EXPECT_EQ(RunTool({"token"}, e, env).out, TokenOfUtf8(e) + "\n");
    }
    EXPECT_NE(TokenOfUtf8(e), TokenOfUtf8(u));
}

TEST(ToolToken, Latin1Environment) {
    const std::string latin1 = Latin1Locale();
    if (latin1.empty()) GTEST_SKIP() << "no Latin-1 locale installed (see locale -a)";
    const std::string env = "env -u LC_ALL -u LC_CTYPE LANG=" + ShellQuote(latin1);
    EXPECT_EQ(RunTool({"token", "\xE9"}, "", env).out, TokenOfUtf8("\xC3\xA9") + "\n");
    EXPECT_EQ(RunTool({"token"},
                      "Gr\xFC\xDF"
                      "e",
                      env)
                  .out,
              TokenOfUtf8("Gr\xC3\xBC\xC3\x9F"
                          "e") +
                  "\n");
}

} // namespace

namespace {

// "=" only as the last one or two characters of the text; anywhere else it is refused at its offset
// in the text as given (line breaks counted), nothing written.
TEST(ToolBase64, PaddingOnlyWhereItEndsTheText) {
    TTempDir dir;
    struct TCase {
        std::string text;
        std::string bytes; // empty: refused at offset
        int offset;
    } cases[] = {
        {"====", "", 0},        {"A===", "", 1},       {"bG=X", "", 2},         {"aGk=====", "", 3},
        {"aGk=aGk=", "", 3},    {"aA=\n=", "h", -1},   {"aGk=", "hi", -1},      {"aA==", "h", -1},
        {"aGk=\r\n", "hi", -1}, {"YWJj\na=j=", "", 6}, {"YWJj\n\n==aa", "", 6},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string in = dir.Write("in", c.text), out = dir.File("out");
        const auto run = RunTool({"base64", "decode", "-", out}, c.text);
        if (c.offset < 0) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(ReadFile(out), c.bytes);
            std::filesystem::remove(out);
            continue;
        }
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.err,
                  "ruririvuda: invalid Base64 text: '=' at offset " + std::to_string(c.offset) + "\n");
        EXPECT_FALSE(std::filesystem::exists(out));
        // A named file's refusal names it.
        EXPECT_EQ(RunTool({"base64", "decode", in, out}).err, "ruririvuda: " + in +
                                                                  ": invalid Base64 text: '=' at offset " +
                                                                  std::to_string(c.offset) + "\n");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// Refusals that say what the input is: text that is no Base64, a file of another layout, an option
// taken for a file name, a cipher text that is not whole blocks. Nothing is written or left behind.
TEST(ToolMessages, RefusalsSayWhatTheInputIs) {
    TTempDir dir;
    std::string gzip("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    gzip += std::string(30, 'x');
    const std::string gz = dir.Write("data.gz", gzip),
                      plain = dir.Write("plain", "plain text, not compressed\n");
    const std::string ragged = dir.Write("ragged", std::string(4321, 'r'));
    const std::string out = dir.File("out");
    struct TCase {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"--quiet", "aes", "decrypt-text", "@@@@"},
         3,
         "invalid Base64 text: invalid character '@' at offset 0"},
        {{"decompress", gz, out},
         3,
         gz + ": not the size-prefixed zlib layout (gzip data: it starts with 1F 8B): Invalid compressed "
              "data: it "
              "ends before the size its size field records"},
        {{"decompress", "--in-place", gz},
         3,
         gz + ": not the size-prefixed zlib layout (gzip data: it starts with 1F 8B): Invalid compressed "
              "data: it "
              "ends before the size its size field records"},
        {{"decompress", plain, out},
         3,
         plain +
             ": not the size-prefixed zlib layout: Invalid compressed data: it ends before the size its size "
             "field records"},
        {{"compress", "-9", plain}, 2, "-9: no such option: give the level as --level N (0 to 3)"},
        {{"blowfish", "decrypt", "--key", "k", "--mode", "ofb", "--iv", "v", ragged, out},
         3,
         ragged +
             ": Blowfish: Input not valid - too short (4321 bytes: not a whole number of 8-byte blocks, as "
             "every encryption writes)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto before = FilesIn(dir.Path());
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "ruririvuda: " + c.message);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(FilesIn(dir.Path()), before);
    }
    EXPECT_EQ(ReadFile(gz), gzip);
}

} // namespace
