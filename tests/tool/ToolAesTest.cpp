// The aes command as scripts use it.
#include <gtest/gtest.h>

#include "ToolSupport.h"

using namespace ruririvuda::test;

namespace {

TEST(ToolAes, FileAndPipeRoundTrips) {
    TTempDir dir;
    std::string bytes(70000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + 5);
    const std::string plain = dir.Write("plain", bytes), cipher = dir.File("cipher"), back = dir.File("back");
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--ecb"}}) {
        auto args = [&](std::vector<std::string> a) {
            a.insert(a.begin() + 2, mode.begin(), mode.end());
            return a;
        };
        ASSERT_EQ(RunTool(args({"aes", "encrypt", plain, cipher})).status, 0);
        EXPECT_EQ(ReadFile(cipher).size(), 16u * (70000 / 16 + (mode.empty() ? 2 : 1)));
        ASSERT_EQ(RunTool(args({"aes", "decrypt", cipher, back})).status, 0);
        EXPECT_EQ(ReadFile(back), bytes);
        // Standard input to standard output.
        const auto piped = RunTool(args({"aes", "encrypt"}), bytes);
        EXPECT_EQ(RunTool(args({"aes", "decrypt", "-", "-"}), piped.out).out, bytes);
    }
}

TEST(ToolAes, TextsAndThePassphraseFile) {
    const auto encrypted = RunTool({"aes", "encrypt-text", "--ecb", ""});
    EXPECT_EQ(encrypted.out.size(), 25u); // 24 characters and the newline
    EXPECT_EQ(RunTool({"aes", "decrypt-text", "--ecb", encrypted.out.substr(0, 24)}).out, "");
    const auto cbc = RunTool({"aes", "encrypt-text", "hello"});
    EXPECT_EQ(RunTool({"aes", "decrypt-text"}, cbc.out).out, "hello"); // from standard input, newline ignored

    TTempDir dir;
    const std::string phrase = dir.Write("phrase", "another pass phrase\n");
    const auto other = RunTool({"--passphrase-file", phrase, "aes", "encrypt-text", "--ecb", "hello"});
    EXPECT_NE(other.out, RunTool({"aes", "encrypt-text", "--ecb", "hello"}).out);
    EXPECT_EQ(RunTool({"aes", "decrypt-text", "--ecb", other.out.substr(0, other.out.size() - 1)}, "",
                      "RURIRIVUDA_PASSPHRASE_FILE=" + ShellQuote(phrase))
                  .out,
              "hello");
    // The option overrides the variable.
    EXPECT_EQ(RunTool({"--passphrase-file", phrase, "aes", "decrypt-text", "--ecb", other.out.substr(0, 24)},
                      "", "RURIRIVUDA_PASSPHRASE_FILE=/no/such/file")
                  .out,
              "hello");
    const auto unreadable =
        RunTool({"aes", "encrypt-text", "x"}, "", "RURIRIVUDA_PASSPHRASE_FILE=/no/such/file");
    EXPECT_EQ(unreadable.status, 3);
    EXPECT_NE(unreadable.err.find("RURIRIVUDA_PASSPHRASE_FILE"), std::string::npos);
    EXPECT_EQ(unreadable.err.find("another pass phrase"), std::string::npos);
}

TEST(ToolAes, FailuresLeaveNoTarget) {
    TTempDir dir;
    const std::string bad = dir.Write("bad", std::string(40, 'z')), out = dir.File("out");
    const auto run = RunTool({"aes", "decrypt", bad, out});
    EXPECT_EQ(run.status, 3);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1); // no temporary left
    const auto missing = RunTool({"--quiet", "aes", "encrypt", dir.File("missing"), out});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err.rfind("ruririvuda: Cannot open file", 0), 0u);
    EXPECT_EQ(RunTool({"aes", "decrypt-text", "not base64!", "--quiet"}).err,
              "ruririvuda: invalid Base64 text: invalid character ' ' at offset 3\n");
    EXPECT_EQ(RunTool({"aes"}).status, 2);
}

// A wrong pass phrase and damage that reaches the final block's fill fail with status 3 and the
// message, leaving a target as it was (or absent) and no temporary; standard output gets the blocks
// before the final one, written before it was read, and nothing of it. Under "wrong phrase 28" the ECB
// final block decrypts to a count of at most 15 with non-zero fill, which the count check alone took.
// In CBC a bit of the block before the final one flips the same bit of the final plain block: byte 5
// lies in the fill after the 2 real bytes, whatever chain block the encryption drew.
TEST(ToolAes, WrongPassphraseAndDamageAreRefused) {
    TTempDir dir;
    const std::string right = dir.Write("right", "right phrase\n"),
                      wrong = dir.Write("wrong", "wrong phrase 28\n");
    const std::string plain = dir.Write("plain", "wrong phrase probe"), ecb = dir.File("ecb"),
                      cbc = dir.File("cbc");
    const std::string target = dir.Write("target", "old content"), absent = dir.File("absent");
    ASSERT_EQ(RunTool({"--passphrase-file", right, "aes", "encrypt", "--ecb", plain, ecb}).status, 0);
    ASSERT_EQ(RunTool({"--passphrase-file", right, "aes", "encrypt", plain, cbc}).status, 0);
    std::string damaged = ReadFile(cbc);
    damaged[16 + 5] ^= 0x20;
    const std::string damagedFile = dir.Write("damaged", damaged);
    const std::string text =
        RunTool({"--passphrase-file", right, "aes", "encrypt-text", "--ecb", "wrong phrase probe"}).out;
    ASSERT_EQ(RunTool({"--passphrase-file", right, "aes", "decrypt", "--ecb", ecb}).out,
              "wrong phrase probe");
    // The refusal names a named input and says which mode was tried.
    const std::string underEcb = "Invalid file format (wrong pass phrase or damaged data, or the other mode: "
                                 "CBC data needs no --ecb)\n";
    const std::string underCbc = "Invalid file format (wrong pass phrase or damaged data, or the other mode: "
                                 "ECB data needs --ecb)\n";
    const auto piped = RunTool({"--passphrase-file", wrong, "aes", "decrypt", "--ecb"}, ReadFile(ecb));
    EXPECT_EQ(piped.status, 3);
    EXPECT_EQ(piped.err, "ruririvuda: " + underEcb);
    EXPECT_EQ(piped.out.size(), 16u);
    for (const auto& [run, message] : std::vector<std::pair<TToolRun, std::string>>{
             {RunTool({"--passphrase-file", wrong, "aes", "decrypt", "--ecb", ecb, target}),
              ecb + ": " + underEcb},
             {RunTool({"--passphrase-file", wrong, "aes", "decrypt", "--ecb", ecb, absent}),
              ecb + ": " + underEcb},
             {RunTool({"--passphrase-file", wrong, "aes", "decrypt-text", "--ecb",
                       text.substr(0, text.size() - 1)}),
              underEcb},
             {RunTool({"--passphrase-file", right, "aes", "decrypt", damagedFile, target}),
              damagedFile + ": " + underCbc},
             {RunTool({"--passphrase-file", right, "aes", "decrypt", damagedFile, absent}),
              damagedFile + ": " + underCbc}}) {
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.err, "ruririvuda: " + message);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(ReadFile(target), "old content");
    EXPECT_FALSE(std::filesystem::exists(absent));
    EXPECT_EQ(FilesIn(dir.Path()), 7u); // the phrases, plain, ecb, cbc, target, damaged
}

// Bytes after the last whole block (appended, or left by a cut) are refused in every form: a file
// decrypted on one core and on many (the large one takes the many-core path), standard input, and a
// text; status 3 with the one-core message saying the size is not whole blocks (naming the file when
// there is one), nothing written, no target and no temporary left.
TEST(ToolAes, BytesAfterTheLastBlockAreRefusedInEveryForm) {
    TTempDir dir;
    std::string large(4 * 1024 * 1024 + 5, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + 1);
    const std::string absent = dir.File("absent");
    for (const std::string& plainBytes : {std::string("a small plain text of 37 bytes......."), large})
        for (const std::vector<std::string>& mode :
             {std::vector<std::string>{}, std::vector<std::string>{"--ecb"}}) {
            SCOPED_TRACE(std::to_string(plainBytes.size()) + (mode.empty() ? " CBC" : " ECB"));
            auto args = [&](std::vector<std::string> a) {
                a.insert(a.begin() + 2, mode.begin(), mode.end());
                a.push_back("--quiet");
                return a;
            };
            const std::string plain = dir.Write("plain", plainBytes), cipherFile = dir.File("cipher");
            ASSERT_EQ(RunTool(args({"aes", "encrypt", plain, cipherFile})).status, 0);
            const std::string cipher = ReadFile(cipherFile);
            for (const std::string& ragged : {cipher + "XYZZY", cipher.substr(0, cipher.size() - 3)}) {
                const std::string in = dir.Write("ragged", ragged);
                const std::string invalid = "Invalid file format (" + std::to_string(ragged.size()) +
                                            " bytes: not a whole number of 16-byte blocks, as every "
                                            "encryption writes)\n";
                std::vector<std::pair<TToolRun, std::string>> runs; // each run with the name it gives
                for (const std::string jobs : {"1", "8"}) {
                    runs.emplace_back(RunTool(args({"aes", "decrypt", "--jobs", jobs, in, absent})), in + ": ");
                    runs.emplace_back(RunTool(args({"aes", "decrypt", "--jobs", jobs, in, "-"})), in + ": ");
                }
                runs.emplace_back(RunTool(args({"aes", "decrypt", "-", "-"}), ragged), "");
                if (plainBytes.size() < 100) {
                    const std::string base64 = RunTool({"base64", "encode", in}).out;
                    runs.emplace_back(RunTool(args({"aes", "decrypt-text", base64.substr(0, base64.size() - 1)})), "");
                }
                for (const auto& [run, name] : runs) {
                    EXPECT_EQ(run.status, 3);
                    EXPECT_EQ(run.err, "ruririvuda: " + name + invalid);
                    EXPECT_TRUE(run.out.empty()) << run.out.size() << " bytes written";
                }
                EXPECT_FALSE(std::filesystem::exists(absent));
            }
        }
    EXPECT_EQ(FilesIn(dir.Path()), 3u); // plain, cipher, ragged
}

TEST(ToolAes, EmptyAndDamagedCipherTextsAndOptionPlaces) {
    TTempDir dir;
    const std::string empty = dir.Write("empty", "");
    const std::string invalid =
        "Invalid file format (wrong pass phrase or damaged data, or the other mode: ECB data needs --ecb)\n";
    // An empty cipher text fails alike as a file, as standard input and as an argument; a damaged one
    // (48 bytes "z") says what may be wrong, and a text operation writes nothing then.
    for (const auto& [run, message] : std::vector<std::pair<TToolRun, std::string>>{
             {RunTool({"--quiet", "aes", "decrypt", empty}), empty + ": " + invalid},
             {RunTool({"--quiet", "aes", "decrypt-text", ""}), invalid},
             {RunTool({"--quiet", "aes", "decrypt-text"}, "\n"), invalid},
             {RunTool({"--quiet", "aes", "decrypt-text", "--ecb",
                       "enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6"}),
              "Invalid file format (wrong pass phrase or damaged data, or the other mode: CBC data needs no "
              "--ecb)\n"}}) {
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.err, "ruririvuda: " + message);
        EXPECT_EQ(run.out, "");
    }
    // Global options before the command, between command and operation, and at the end.
    const std::string phrase = dir.Write("phrase", "p");
    const std::string before =
        RunTool({"--passphrase-file", phrase, "aes", "encrypt-text", "--ecb", "t"}).out;
    EXPECT_EQ(RunTool({"aes", "--passphrase-file", phrase, "encrypt-text", "--ecb", "t"}).out, before);
    EXPECT_EQ(RunTool({"aes", "encrypt-text", "--ecb", "t", "--passphrase-file", phrase, "--quiet"}).out,
              before);
    EXPECT_NE(RunTool({"aes", "encrypt-text", "--ecb", "t"}).out, before);
}

// The key's hex text is wiped before its memory goes back: no block the tool frees holds it, when it
// was printed and when standard output was closed (the write fails). The warning's text, which is no
// secret, is found in a freed block: the search runs.
TEST(ToolAes, KeyTextIsWipedBeforeItsMemoryGoesBack) {
    // AddressSanitizer owns the allocator and resolves its own calls through free as it starts, before
    // a preloaded search could pass them on: the release and clang builds run this search.
    if (kAddressSanitizer) GTEST_SKIP() << "the freed-block search does not run under AddressSanitizer";
    const auto printed = RunTool({"aes", "key"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    ASSERT_EQ(printed.out.size(), 65u);
    const std::string hex = printed.out.substr(0, 64);
    const std::string warning = "the AES key printed is secret";
    const struct {
        const char* what;
        std::string text, redirections;
        bool found;
    } cases[] = {
        {"printed", hex, "", false},
        {"standard output closed", hex, ">&-", false},
        {"the warning", warning, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string env = "RURIRIVUDA_FREED_TEXT=" + ShellQuote(c.text) +
                          " LD_PRELOAD=" + ShellQuote(RURIRIVUDA_FREED_TEXT_LIBRARY);
        const auto run = RunToolShell({"aes", "key"}, c.redirections, env);
        EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("freed block holds the text") != std::string::npos, c.found) << run.err;
    }
}

} // namespace
