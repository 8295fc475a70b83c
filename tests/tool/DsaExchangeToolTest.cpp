// dsa export|import and aes key against the openssl command: keys and signatures made on either side
// work on the other, and bad exchange input is refused with its message, writing nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "tool/ToolSupport.h"

using namespace ruririvuda::test;

namespace {

bool HaveOpenssl() {
    return std::system("command -v openssl >/dev/null 2>&1") == 0;
}

class DsaExchangeTool : public testing::Test {
protected:
    void SetUp() override {
        if (!HaveOpenssl()) GTEST_SKIP() << "no openssl command on this machine";
        phraseFile = dir.Write("aes-phrase", "aes pass phrase\n");
        protectFile = dir.Write("protect", "key pass phrase\n");
    }
    TToolRun Tool(std::vector<std::string> args) {
        args.insert(args.begin(), {"--passphrase-file", phraseFile});
        return RunTool(args);
    }
    // Runs a shell command in the test's folder; answers its exit status, output in out.
    int Shell(const std::string& command, std::string* out = nullptr) {
        const std::string full = "cd " + ShellQuote(dir.Path().string()) + " && { " + command + "; } >" +
                                 ShellQuote(dir.File("shell.out")) + " 2>&1";
        const int raw = std::system(full.c_str());
        if (out) *out = ReadFile(dir.File("shell.out"));
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // An openssl DSA key pair of 1024-bit p and 160-bit q (openssl makes no keys of smaller p): the PKCS#8
    // private key and its public key.
    void OpensslKey(const std::string& name) {
        std::string out;
        ASSERT_EQ(Shell("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -pkeyopt "
                        "dsa_paramgen_q_bits:160 -out " +
                            name + ".params && openssl genpkey -paramfile " + name + ".params -out " + name +
                            ".pem && openssl pkey -in " + name + ".pem -pubout -out " + name + ".pub.pem",
                        &out),
                  0)
            << out;
    }
    // Signs a file of ours in place with the key, exports the signature and has openssl verify it.
    void OpensslVerifiesOurSignature(const std::string& privateKey, const std::string& publicPem) {
        const std::string file = dir.Write("data", "some data to sign\n");
        ASSERT_EQ(Tool({"dsa", "sign", "--private", privateKey, "--protect-file", protectFile, file}).status,
                  0);
        const auto run = Tool({"dsa", "export", "--signature", file, "--der-out", dir.File("data.sig"),
                               "--data-out", dir.File("data.cipher")});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(dir.File("data.cipher")), ReadFile(file).substr(0, ReadFile(file).size() - 40));
        std::string out;
        EXPECT_EQ(Shell("openssl dgst -sha1 -verify " + publicPem + " -signature data.sig data.cipher", &out),
                  0);
        EXPECT_EQ(out, "Verified OK\n");
    }
    // openssl signs a cipher text of ours; the signature, put behind it, verifies with our public key.
    void WeVerifyOpensslSignature(const std::string& opensslPrivate, const std::string& publicKey) {
        const std::string plain = dir.Write("plain", "plain bytes\n");
        ASSERT_EQ(Tool({"-q", "aes", "encrypt", plain, dir.File("cipher")}).status, 0);
        ASSERT_EQ(Shell("openssl dgst -sha1 -sign " + opensslPrivate + " -out cipher.sig cipher"), 0);
        const std::string signedFile = dir.File("cipher.signed");
        auto run = Tool({"dsa", "import", "--signature", dir.File("cipher.sig"), "--data", dir.File("cipher"),
                         "--signed-out", signedFile, "--force"});
        ASSERT_EQ(run.status, 0) << run.err;
        run = Tool({"dsa", "verify", "--public", publicKey, signedFile});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(signedFile), "plain bytes\n");
    }

    TTempDir dir;
    std::string phraseFile, protectFile;
};

TEST_F(DsaExchangeTool, OurKeysWorkWithOpenssl) {
    const std::string priv = dir.File("me.key"), pub = dir.File("me.pub");
    ASSERT_EQ(
        Tool({"dsa", "keygen", "--private", priv, "--public", pub, "--protect-file", protectFile}).status, 0);
    auto run = Tool({"dsa", "export", "--public", pub});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, 27), "-----BEGIN PUBLIC KEY-----\n");
    dir.Write("me.pem", run.out);
    // openssl reads it, and writes back exactly the same text: the encoding is the one DER allows
    std::string out;
    EXPECT_EQ(Shell("openssl pkey -pubin -in me.pem -pubout", &out), 0);
    EXPECT_EQ(out, run.out);
    // the private key file gives the same public key
    run = Tool(
        {"dsa", "export", "--public", priv, "--protect-file", protectFile, "--pem-out", dir.File("me2.pem")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir.File("me2.pem")), ReadFile(dir.File("me.pem")));
    // random chain blocks give other digests each time
    for (int i = 0; i < 4; ++i) OpensslVerifiesOurSignature(priv, "me.pem");
}

TEST_F(DsaExchangeTool, OpensslKeysWorkHere) {
    OpensslKey("theirs");
    ASSERT_EQ(Shell("openssl dsa -in theirs.pem -out theirs.trad.pem"), 0);
    ASSERT_EQ(ReadFile(dir.File("theirs.trad.pem")).substr(0, 31), "-----BEGIN DSA PRIVATE KEY-----");
    struct TCase {
        const char* what;
        std::string pem;
    } cases[] = {{"PKCS#8 from genpkey", "theirs.pem"},
                 {"DSA PRIVATE KEY from openssl dsa", "theirs.trad.pem"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string priv = dir.File("imported.key"), pub = dir.File("imported.pub");
        std::filesystem::remove(priv);
        std::filesystem::remove(pub);
        const auto run = Tool({"dsa", "import", dir.File(c.pem), "--private", priv, "--protect-file",
                               protectFile, "--public", pub});
        ASSERT_EQ(run.status, 0) << run.err;
        struct stat info {};
        ASSERT_EQ(::stat(priv.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(Tool({"dsa", "show", priv}).status, 3); // protected: not read without its pass phrase
        OpensslVerifiesOurSignature(priv, "theirs.pub.pem");
        WeVerifyOpensslSignature("theirs.pem", pub);
    }
    // the public key alone, and exported again it is openssl's own text
    const std::string pubOnly = dir.File("pub-only");
    auto run = Tool({"dsa", "import", dir.File("theirs.pub.pem"), "--public", pubOnly});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Tool({"dsa", "show", pubOnly}).out, Tool({"dsa", "show", dir.File("imported.pub")}).out);
    run = Tool({"dsa", "export", "--public", pubOnly});
    EXPECT_EQ(run.out, ReadFile(dir.File("theirs.pub.pem")));
    WeVerifyOpensslSignature("theirs.pem", pubOnly);

    // an existing target is refused unless --force, and left as it was
    const std::string before = ReadFile(pubOnly);
    run = Tool(
        {"dsa", "import", dir.File("theirs.pem"), "--public", pubOnly, "--private", dir.File("new.key")});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "ruririvuda: " + pubOnly + ": exists; give --force to replace it\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.key")));
    // a signed file too
    run = Tool({"dsa", "import", "--signature", dir.File("cipher.sig"), "--data", dir.File("cipher"),
                "--signed-out", pubOnly});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "ruririvuda: " + pubOnly + ": exists; give --force to replace it\n");
    EXPECT_EQ(ReadFile(pubOnly), before);
    OpensslKey("other");
    run = Tool({"dsa", "import", dir.File("other.pub.pem"), "--public", pubOnly, "--force"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(ReadFile(pubOnly), before);
}

TEST_F(DsaExchangeTool, BadInputIsRefusedAndNothingIsWritten) {
    OpensslKey("dsa");
    ASSERT_EQ(
        Shell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out rsa.pem 2>/dev/null && "
              "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 | openssl pkey -pubout -out "
              "ec.pub.pem && "
              "openssl dsa -in dsa.pem -aes128 -passout pass:x -out enc.trad.pem 2>/dev/null && "
              "openssl pkcs8 -topk8 -in dsa.pem -passout pass:x -out enc.p8.pem && "
              "openssl pkey -in dsa.pem -outform DER -out dsa.der && "
              "{ echo '-----BEGIN PRIVATE KEY-----'; head -c 100 dsa.der | openssl base64; "
              "echo '-----END PRIVATE KEY-----'; } > cut.pem && "
              "sed 's/-----\\(BEGIN\\|END\\) PUBLIC KEY-----/-----\\1 CERTIFICATE-----/' dsa.pub.pem > "
              "label.pem && "
              "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out q224.params && "
              "openssl genpkey -paramfile q224.params -out q224.pem"),
        0);
    std::string damaged = ReadFile(dir.File("dsa.pem"));
    damaged[40] = '*';
    dir.Write("damaged.pem", damaged);
    // a signature with a byte after it, over a cipher text of ours
    ASSERT_EQ(Tool({"-q", "aes", "encrypt", dir.Write("plain", "x"), dir.File("cipher")}).status, 0);
    ASSERT_EQ(Shell("openssl dgst -sha1 -sign dsa.pem -out sig.der cipher && cp sig.der trailing.der && "
                    "printf '\\0' >> trailing.der"),
              0);
    const std::string out = dir.File("out.key"), signedOut = dir.File("signed");
    const std::string encrypted =
        "the PEM key is encrypted; write it unencrypted first with the tool that made it";

    const auto f = [&](const char* name) { return dir.File(name); };
    struct TCase {
        const char* what;
        std::vector<std::string> args; // the first file named is the one the message names
        int status;
        std::string message; // after "ruririvuda: FILE: "; empty: a usage error
    } cases[] = {
        {"an RSA key", {f("rsa.pem"), "--private", out}, 3, "not a DSA key (its algorithm is another)"},
        {"an EC public key",
         {f("ec.pub.pem"), "--public", out},
         3,
         "not a DSA key (its algorithm is another)"},
        {"damaged Base64",
         {f("damaged.pem"), "--private", out},
         3,
         "damaged PEM: a character that is not Base64 in the block"},
        {"truncated DER", {f("cut.pem"), "--private", out}, 3, "Invalid DER: SEQUENCE cut short"},
        {"a label that is no key",
         {f("label.pem"), "--public", out},
         3,
         "not a DSA key: a PEM \"CERTIFICATE\" (PUBLIC KEY, DSA PRIVATE KEY or PRIVATE KEY are read)"},
        {"encrypted DSA PRIVATE KEY", {f("enc.trad.pem"), "--private", out}, 3, encrypted},
        {"encrypted PKCS#8", {f("enc.p8.pem"), "--private", out}, 3, encrypted},
        {"q of 224 bits",
         {f("q224.pem"), "--private", out},
         3,
         "not a usable DSA key: q has 224 bits; 160 are taken"},
        {"a public key for --private",
         {f("dsa.pub.pem"), "--private", out},
         3,
         "a public key; it gives --public only"},
        {"a signature with trailing bytes",
         {"--signature", f("trailing.der"), "--data", f("cipher"), "--signed-out", signedOut},
         3,
         "Invalid DER: trailing bytes after the signature"},
        {"a PEM for a signature",
         {"--signature", f("dsa.pem"), "--data", f("cipher"), "--signed-out", signedOut},
         3,
         "Invalid DER: SEQUENCE expected, found tag 0x2D"},
        {"no output named", {f("dsa.pem")}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"dsa", "import"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string named = c.args[0] == "--signature" ? c.args[1] : c.args[0];
        const auto run = Tool(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (!c.message.empty()) {
            EXPECT_EQ(run.err, "ruririvuda: " + named + ": " + c.message + "\n");
        }
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(signedOut));
    }

    // exporting from a file that is no signed file: too short, not whole blocks before the trailer, a
    // zero r or s
    ASSERT_EQ(Tool({"dsa", "keygen", "--private", f("k"), "--public", f("k.pub")}).status, 0);
    const std::string signedFile = dir.Write("signed-file", "some data to sign\n");
    ASSERT_EQ(Tool({"dsa", "sign", "--private", f("k"), signedFile}).status, 0);
    const std::string good = ReadFile(signedFile), cipher = good.substr(0, good.size() - 40);
    const std::string notSigned = ": not a signed file (a CBC cipher text and a 40-byte trailer)";
    const struct {
        std::string name, bytes, message;
    } notSignedFiles[] = {
        {"short", std::string(50, 'x'), notSigned},
        {"ragged", good + "X", notSigned},
        {"cut", good.substr(1), notSigned},
        {"zero-r", cipher + std::string(20, '\0') + good.substr(good.size() - 20),
         ": not a signed file (r or s is zero)"},
        {"zero-s", good.substr(0, good.size() - 20) + std::string(20, '\0'),
         ": not a signed file (r or s is zero)"},
    };
    for (const auto& c : notSignedFiles) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.Write(c.name, c.bytes);
        const auto run =
            Tool({"dsa", "export", "--signature", file, "--der-out", f("x.der"), "--data-out", f("x.data")});
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.err, "ruririvuda: " + file + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(f("x.der")));
        EXPECT_FALSE(std::filesystem::exists(f("x.data")));
    }
    EXPECT_EQ(Tool({"dsa", "export", "--signature", signedFile, "--der-out", f("x.der")}).status, 0);
}

// One file for both keys, through the same name, a hard link, a link to the other name or two links to one
// target (dangling or not), would leave only the public key: keygen and import refuse it and change
// nothing.
TEST_F(DsaExchangeTool, OneFileForBothKeysIsRefused) {
    OpensslKey("theirs");
    const auto f = [&](const char* name) { return dir.File(name); };
    auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            files[entry.path().filename().string()] = ReadFile(entry.path().string());
        return files;
    };
    dir.Write("old", "an old key");
    std::filesystem::create_hard_link(f("old"), f("hard"));
    std::filesystem::create_symlink(f("old"), f("to-old"));
    std::filesystem::create_symlink(f("target"), f("dangling"));
    std::filesystem::create_symlink(f("target"), f("dangling2"));
    const std::pair<std::string, std::string> pairs[] = {
        {f("old"), f("old")},
        {f("old"), f("hard")},
        {f("to-old"), f("old")},
        {f("old"), f("to-old")},
        {f("dangling"), f("target")},
        {f("target"), f("dangling")},
        {f("dangling"), f("dangling2")},
        {f("fresh"), f("fresh")},
    };
    const std::vector<std::string> commands[] = {{"dsa", "keygen", "--force"},
                                                 {"dsa", "import", "--force", f("theirs.pem")}};
    for (const auto& command : commands) {
        for (const auto& [privateFile, publicFile] : pairs) {
            SCOPED_TRACE(command[1] + " " + privateFile + " " + publicFile);
            const auto before = snapshot();
            auto args = command;
            args.insert(args.end(), {"--private", privateFile, "--public", publicFile});
            const auto run = Tool(args);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
                      "ruririvuda: --private and --public: both name \"" + privateFile +
                          "\"; the keys need a file each");
            EXPECT_EQ(snapshot(), before);
            EXPECT_EQ(std::filesystem::hard_link_count(f("old")), 2u);
        }
    }
}

TEST_F(DsaExchangeTool, AesKeyDecryptsWithOpenssl) {
    for (const bool quiet : {false, true}) {
        std::vector<std::string> args = {"aes", "key"};
        if (quiet) args.push_back("--quiet");
        const auto run = Tool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(run.out.size(), 65u);
        EXPECT_EQ(run.out.find_first_not_of("0123456789ABCDEF"), 64u);
        // the warning is never silenced
        EXPECT_EQ(run.err,
                  "ruririvuda: warning: the AES key printed is secret: it decrypts all data under this "
                  "pass phrase\n");
        dir.Write("aes.key", run.out);
    }
    // the key is what the layouts use; 1000 bytes end in a final block holding 8 bytes and the count 8
    std::string plain;
    for (int i = 0; i < 1000; ++i) plain.push_back(static_cast<char>(i * 7));
    const std::string in = dir.Write("in", plain);
    ASSERT_EQ(Tool({"-q", "aes", "encrypt", "--ecb", in, dir.File("in.ecb")}).status, 0);
    ASSERT_EQ(Tool({"-q", "aes", "encrypt", in, dir.File("in.cbc")}).status, 0);
    ASSERT_EQ(Shell("openssl enc -d -aes-256-ecb -nopad -K $(cat aes.key) -in in.ecb -out ecb.plain && "
                    "tail -c +17 in.cbc | openssl enc -d -aes-256-cbc -nopad -K $(cat aes.key) "
                    "-iv $(head -c 16 in.cbc | od -An -tx1 | tr -d ' \\n') -out cbc.plain"),
              0);
    const std::string finalBlock = plain.substr(992) + std::string(7, '\0') + '\x08';
    EXPECT_EQ(ReadFile(dir.File("ecb.plain")), plain.substr(0, 992) + finalBlock);
    EXPECT_EQ(ReadFile(dir.File("cbc.plain")), plain.substr(0, 992) + finalBlock);
}

// A kill at any point of dsa keygen --force or dsa import --force leaves the pair as it was or the new
// pair, or, in the moment between the two renames, the new private key beside the old public one: never
// a half-written file, never the new public key beside the old private one.
TEST_F(DsaExchangeTool, AKillLeavesTheOldPairTheNewPairOrTheNewPrivateKeyAlone) {
    OpensslKey("theirs");
    const std::string priv = dir.File("k"), pub = dir.File("k.pub");
    // The key a file holds as dsa show prints it (a private key's Y computed from x); "" when unreadable.
    auto shown = [&](const std::string& file) {
        const auto run = Tool({"dsa", "show", file});
        return run.status == 0 ? run.out : std::string();
    };
    const std::vector<std::string> commands[] = {
        {"dsa", "keygen", "--force", "--private", priv, "--public", pub},
        {"dsa", "import", "--force", dir.File("theirs.pem"), "--private", priv, "--public", pub},
    };
    std::mt19937 random(std::random_device{}());
    for (const auto& command : commands) {
        SCOPED_TRACE(command[1]);
        std::vector<std::string> args{RURIRIVUDA_TOOL, "-q", "--passphrase-file", phraseFile};
        args.insert(args.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The time a whole run takes, the span the kills fall in.
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(Tool(command).status, 0);
        const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count() +
                          1000;
        for (int trial = 0; trial < 30; ++trial) {
            SCOPED_TRACE(trial);
            ASSERT_EQ(Tool({"dsa", "keygen", "--force", "--private", priv, "--public", pub}).status, 0);
            const std::string oldPriv = ReadFile(priv), oldPub = ReadFile(pub), oldKey = shown(pub);
            const pid_t tool = ::fork();
            if (tool == 0) {
                const int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 2);
                ::execv(argv[0], argv.data());
                ::_exit(127);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % span));
            ::kill(tool, SIGKILL);
            int status = 0;
            ::waitpid(tool, &status, 0);
            const std::string nowPriv = ReadFile(priv), nowPub = ReadFile(pub);
            if (nowPub == oldPub) {
                // The old pair, or the new private key alone: a whole key all the same.
                if (nowPriv != oldPriv) {
                    EXPECT_NE(shown(priv), "") << "a private key cut short";
                }
            } else {
                // The new public key only beside its own private key.
                EXPECT_NE(nowPriv, oldPriv) << "the new public key beside the old private key";
                EXPECT_NE(shown(pub), "");
                EXPECT_EQ(shown(priv), shown(pub)) << "a pair that does not belong together";
                EXPECT_NE(shown(pub), oldKey);
            }
        }
    }
}

} // namespace
