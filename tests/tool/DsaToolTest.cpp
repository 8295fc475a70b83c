// dsa keygen|sign|verify|sign-text|verify-text|show as a script sees them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>

#include "asym/LbDSA.h"
#include "engine/LbUtils.h"
#include "services/uScSignature.h"
#include "tool/ToolSupport.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

class DsaTool : public testing::Test {
protected:
    void SetUp() override {
        phraseFile = dir.Write("aes-phrase", "aes pass phrase\n");
        protectFile = dir.Write("protect", "key pass phrase\n");
        priv = dir.File("priv.key");
        pub = dir.File("pub.key");
        const auto run =
            Tool({"dsa", "keygen", "--private", priv, "--public", pub, "--protect-file", protectFile});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    TToolRun Tool(std::vector<std::string> args, const std::string& input = "", const std::string& env = "") {
        args.insert(args.begin(), {"--passphrase-file", phraseFile});
        return RunTool(args, input, env);
    }
    std::string Show(const std::string& file, bool withPrivate) {
        std::vector<std::string> args = {"dsa", "show"};
        if (withPrivate) args.push_back("--private");
        if (file == priv) args.insert(args.end(), {"--protect-file", protectFile});
        args.push_back(file);
        const auto run = Tool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }

    TTempDir dir;
    std::string phraseFile, protectFile, priv, pub;
};

TEST_F(DsaTool, KeyFilesAndShow) {
    struct stat info {};
    ASSERT_EQ(::stat(priv.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string shownPublic = Show(pub, false), shownPrivate = Show(priv, false);
    EXPECT_EQ(shownPublic, shownPrivate); // Y of the private key is computed from x
    EXPECT_EQ(shownPublic.find("X="), std::string::npos);
    EXPECT_EQ(shownPublic.substr(0, 2), "P=");
    EXPECT_NE(shownPublic.find("\nQ="), std::string::npos);
    const std::string withX = Show(priv, true);
    EXPECT_EQ(withX.substr(0, shownPublic.size()), shownPublic);
    EXPECT_EQ(withX.substr(shownPublic.size(), 2), "X=");
    // the private key is stored under its pass phrase: without it, or with a public key, no X
    EXPECT_EQ(Tool({"dsa", "show", priv}).status, 3);
    EXPECT_EQ(Tool({"dsa", "show", "--private", pub}).status, 3);
    EXPECT_EQ(Tool({"dsa", "keygen", "--bits", "2048", "--private", priv, "--public", pub}).status, 2);
}

TEST_F(DsaTool, SignAndVerifyFilesAndTexts) {
    const std::string data = "file content\n", file = dir.Write("data", data);
    auto run = Tool({"dsa", "sign", "--private", priv, "--protect-file", protectFile, file});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string signedBytes = ReadFile(file);
    EXPECT_EQ(signedBytes.size(), 32u + 40);

    // a key pair of its own does not verify: exit 1, file unchanged
    const std::string otherPriv = dir.File("other.key"), otherPub = dir.File("other.pub");
    ASSERT_EQ(Tool({"dsa", "keygen", "--private", otherPriv, "--public", otherPub}).status, 0);
    run = Tool({"dsa", "verify", "--public", otherPub, file});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("not verified"), std::string::npos);
    EXPECT_EQ(ReadFile(file), signedBytes);
    run = Tool({"dsa", "verify", "--public", pub, file});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(file), data);

    run = Tool({"dsa", "sign-text", "--private", priv, "--protect-file", protectFile}, "a text\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string hex = run.out.substr(0, run.out.size() - 1);
    EXPECT_EQ(hex.size(), 2u * 72);
    run = Tool({"dsa", "verify-text", "--public", pub, hex});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "a text");
    run = Tool({"dsa", "verify-text", "--public", otherPub, hex});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
}

TEST_F(DsaTool, OldEmptyDigestTrailersOnlyOnRequest) {
    // Made as earlier releases signed: the cipher text, then a signature of the SHA-1 of no bytes.
    TLbDSAPublicKey key(aks512);
    key.ReadFromFile(pub);
    TLbDSAPrivateKey secret(aks512);
    secret.SetProtectionPhrase("key pass phrase");
    secret.ReadFromFile(priv);
    const TSecretBytes phrase("aes pass phrase", 15);
    TSignature* service = new TSignature(phrase);
    service->AddRef();
    TLbDSA& dsa = service->Signer();
    dsa.SigningKey.CopyDomainFrom(secret);
    dsa.SigningKey.NumX.AssignFrom(secret.NumX);
    const Text layout = HexTextToBytes(service->SignTextToHex("old data"));
    TSHA1Digest empty;
    SHA1OfBuffer(empty, nullptr, 0);
    dsa.SignDigest(empty);
    uint8 trailer[40] = {};
    dsa.RValue.ExportBytes(trailer, 20);
    dsa.SValue.ExportBytes(trailer + 20, 20);
    service->Release();
    const std::string old =
        layout.substr(0, layout.size() - 40) + std::string(reinterpret_cast<char*>(trailer), 40);
    const std::string file = dir.Write("old", old);

    EXPECT_EQ(Tool({"dsa", "verify", "--public", pub, file}).status, 1);
    EXPECT_EQ(ReadFile(file), old);
    const auto run = Tool({"dsa", "verify", "--public", pub, "--legacy-empty-digest", file});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("empty digest"), std::string::npos);
    EXPECT_EQ(ReadFile(file), "old data");
    const std::string hex = BytesToHex(old.data(), static_cast<int32>(old.size()));
    EXPECT_EQ(Tool({"dsa", "verify-text", "--public", pub, hex}).status, 1);
    EXPECT_EQ(Tool({"dsa", "verify-text", "--public", pub, "--legacy-empty-digest", hex}).out, "old data");
}

// Every file of the folder with its bytes, to see that nothing changed and nothing was left behind.
// The stored key layout of four numbers given in hex ("" is a number without bytes): a DER sequence of
// integers, as the tool writes it.
std::string KeyLayout(const std::vector<std::string>& numbers) {
    auto length = [](size_t n) {
        if (n < 128) return std::string(1, static_cast<char>(n));
        if (n < 256) return std::string{'\x81', static_cast<char>(n)};
        return std::string{'\x82', static_cast<char>(n >> 8), static_cast<char>(n & 255)};
    };
    std::string body;
    for (const std::string& hex : numbers) {
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        if (!bytes.empty() && (bytes[0] & 0x80)) bytes.insert(0, 1, '\0');
        body += '\x02' + length(bytes.size()) + bytes;
    }
    return '\x30' + length(body.size()) + body;
}

std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadFile(entry.path().string());
    return files;
}

TEST_F(DsaTool, BadInputsSayWhatIsWrongAndChangeNothing) {
    const std::string plainPriv = dir.File("plain.key"), plainPub = dir.File("plain.pub");
    ASSERT_EQ(Tool({"dsa", "keygen", "--private", plainPriv, "--public", plainPub}).status, 0);
    const std::string data = dir.Write("data", "some data\n"),
                      shortFile = dir.Write("short", std::string(39, 's')),
                      notKey = dir.Write("notkey", "data\n"), wrong = dir.Write("wrong", "another phrase\n"),
                      missing = dir.File("missing");
    const std::string shortHex(78, '0'), notHex = "zz" + std::string(100, '0');
    // Exactly a trailer's size: the signature service answers, not the tool's size check.
    const std::string trailerOnly = dir.Write("trailer-only", std::string(40, 't')), trailerHex(80, '1');
    // Key files whose numbers are out of their ranges: x is 1..q-1, p is not empty or zero.
    std::map<char, std::string> shown;
    {
        const auto run = Tool({"dsa", "show", "--private", plainPriv});
        ASSERT_EQ(run.status, 0) << run.err;
        for (size_t at = 0; at < run.out.size(); at = run.out.find('\n', at) + 1)
            shown[run.out[at]] = run.out.substr(at + 2, run.out.find('\n', at) - at - 2);
    }
    const std::string p = shown['P'], q = shown['Q'], g = shown['G'];
    ASSERT_EQ(KeyLayout({p, q, g, shown['X']}), ReadFile(plainPriv));
    const std::string xZero = dir.Write("x-zero", KeyLayout({p, q, g, "00"})),
                      xEmpty = dir.Write("x-empty", KeyLayout({p, q, g, ""})),
                      xQ = dir.Write("x-q", KeyLayout({p, q, g, q})),
                      pEmpty = dir.Write("p-empty", KeyLayout({"", q, g, shown['X']})),
                      pZero = dir.Write("p-zero", KeyLayout({"00", q, g, shown['X']}));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message; // the first line of standard error
    } cases[] = {
        {{"dsa", "sign", "--private", pub, data},
         3,
         pub + ": this is a public key; signing takes the private key"},
        {{"dsa", "sign", "--private", priv, data},
         3,
         priv + ": not a plain DSA key file; if it is a protected private key, give --protect-file"},
        {{"dsa", "sign-text", "--private", priv, "t"},
         3,
         priv + ": not a plain DSA key file; if it is a protected private key, give --protect-file"},
        {{"dsa", "sign", "--private", priv, "--protect-file", wrong, data},
         3,
         priv + ": wrong protection pass phrase (--protect-file), or not a DSA key file"},
        {{"dsa", "sign", "--private", plainPriv, "--protect-file", wrong, data},
         3,
         plainPriv + ": the key is not protected: leave out --protect-file"},
        {{"dsa", "sign", "--private", notKey, data}, 3, notKey + ": not a DSA key file"},
        {{"dsa", "sign", "--private", missing, data},
         3,
         "Cannot open file \"" + missing + "\". No such file or directory"},
        {{"dsa", "sign", "--private", plainPriv, missing},
         3,
         "Cannot open file \"" + missing + "\". No such file or directory"},
        {{"dsa", "verify", "--public", plainPriv, data},
         3,
         plainPriv + ": this is a private key; verifying takes the public key"},
        {{"dsa", "verify", "--public", priv, data},
         3,
         priv +
             ": not a plain DSA key file (perhaps a protected private key); verifying takes the public key"},
        {{"dsa", "verify", "--public", pub, shortFile},
         3,
         shortFile + ": too short to hold a signature (39 bytes; the signature alone takes 40)"},
        {{"dsa", "verify-text", "--public", pub, shortHex},
         3,
         "signed text: too short to hold a signature (39 bytes; the signature alone takes 40)"},
        {{"dsa", "verify-text", "--public", pub, notHex},
         3,
         "signed text: 'zz' is not a valid hexadecimal number"},
        {{"dsa", "show", priv},
         3,
         priv + ": not a plain DSA key file; if it is a protected private key, give --protect-file"},
        {{"dsa", "show", "--private", pub}, 3, pub + ": a public key has no X"},
        {{"dsa", "verify", "--public", plainPub, trailerOnly}, 1, trailerOnly + ": signature not verified"},
        {{"dsa", "verify-text", "--public", plainPub, trailerHex}, 1, "signed text: signature not verified"},
        {{"dsa", "show", "--private", xZero}, 3, xZero + ": a public key has no X"},
        {{"dsa", "sign", "--private", xZero, data},
         3,
         xZero + ": this is a public key; signing takes the private key"},
        {{"dsa", "show", "--private", xEmpty}, 3, xEmpty + ": a public key has no X"},
        {{"dsa", "sign", "--private", xQ, data},
         3,
         xQ + ": this is a public key; signing takes the private key"},
        {{"dsa", "show", pEmpty}, 3, pEmpty + ": no DSA key in this file"},
        {{"dsa", "verify", "--public", pEmpty, data}, 3, pEmpty + ": no DSA key in this file"},
        {{"dsa", "sign", "--private", pEmpty, data}, 3, pEmpty + ": no DSA key in this file"},
        {{"dsa", "export", "--public", pEmpty}, 3, pEmpty + ": no DSA key in this file"},
        {{"dsa", "show", pZero}, 3, pZero + ": no DSA key in this file"},
        {{"dsa", "sign", "--private", pZero, data}, 3, pZero + ": no DSA key in this file"},
        {{"dsa", "keygen", "--bits", "2048", "--private", dir.File("n1"), "--public", dir.File("n2")},
         2,
         "--bits: \"2048\" is no key size: give 512, 768 or 1024"},
        {{"dsa", "keygen", "--bits", "0x200", "--private", dir.File("n1"), "--public", dir.File("n2")},
         2,
         "--bits: \"0x200\" is no key size: give 512, 768 or 1024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[c.args.size() - 1]);
        const auto before = Snapshot(dir.Path());
        const auto run = Tool(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "ruririvuda: " + c.message);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Snapshot(dir.Path()), before);
    }
}

TEST_F(DsaTool, KeygenRefusesExistingFilesAndOneFileForBoth) {
    const auto keys = Snapshot(dir.Path());
    const std::string fresh = dir.File("fresh");
    std::filesystem::create_symlink(pub, dir.File("link"));
    std::filesystem::create_symlink(fresh, dir.File("dangling"));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } refused[] = {
        {{"--private", priv, "--public", fresh}, 3, priv + " exists: give --force to replace it"},
        {{"--private", fresh, "--public", pub}, 3, pub + " exists: give --force to replace it"},
        {{"--private", fresh, "--public", fresh},
         2,
         "--private and --public: both name \"" + fresh + "\"; the keys need a file each"},
        {{"--private", fresh, "--public", dir.Path().string() + "/./fresh"},
         2,
         "--private and --public: both name \"" + fresh + "\"; the keys need a file each"},
        {{"--force", "--private", priv, "--public", priv},
         2,
         "--private and --public: both name \"" + priv + "\"; the keys need a file each"},
        {{"--force", "--private", dir.File("link"), "--public", pub},
         2,
         "--private and --public: both name \"" + dir.File("link") + "\"; the keys need a file each"},
        {{"--force", "--private", fresh, "--public", dir.File("dangling")},
         2,
         "--private and --public: both name \"" + fresh + "\"; the keys need a file each"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"dsa", "keygen"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = Tool(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "ruririvuda: " + c.message);
        auto now = Snapshot(dir.Path());
        now.erase("link");
        now.erase("dangling");
        EXPECT_EQ(now, keys);
    }

    // --force replaces both, and the private key is the owner's alone again.
    ASSERT_EQ(::chmod(priv.c_str(), 0644), 0);
    const auto run = Tool({"dsa", "keygen", "--force", "--private", priv, "--public", pub});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(ReadFile(priv), keys.at("priv.key"));
    EXPECT_NE(ReadFile(pub), keys.at("pub.key"));
    struct stat info {};
    ASSERT_EQ(::stat(priv.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Tool({"dsa", "sign-text", "--private", priv, "x"}).status, 0);
}

// Signing the SHA-1 of no bytes, per command or by the module's setting, always said on standard error.
TEST_F(DsaTool, EmptyDigestSignaturesOnRequest) {
    const std::string file = dir.Write("data", "exchanged data");
    auto run = Tool(
        {"dsa", "sign", "--legacy-empty-digest", "--private", priv, "--protect-file", protectFile, file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "ruririvuda: " + file +
                  ": signed over the empty digest (--legacy-empty-digest): the signature does not cover "
                  "the data\n");
    const std::string signedBytes = ReadFile(file);
    EXPECT_EQ(Tool({"dsa", "verify", "--public", pub, file}).status, 1);
    EXPECT_EQ(ReadFile(file), signedBytes);
    run = Tool({"dsa", "verify", "--public", pub, file}, "", "RURIRIVUDA_SIGNATURE_DIGEST=empty");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "ruririvuda: " + file +
                           ": accepted an old signature made over the empty digest "
                           "(RURIRIVUDA_SIGNATURE_DIGEST=empty); it does not cover the data\n");
    EXPECT_EQ(ReadFile(file), "exchanged data");

    run = Tool({"dsa", "sign-text", "--private", priv, "--protect-file", protectFile, "a text"}, "",
               "RURIRIVUDA_SIGNATURE_DIGEST=empty");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("signed text: signed over the empty digest (RURIRIVUDA_SIGNATURE_DIGEST=empty)"),
              std::string::npos)
        << run.err;
    const std::string hex = run.out.substr(0, run.out.size() - 1);
    EXPECT_EQ(Tool({"dsa", "verify-text", "--public", pub, hex}).status, 1);
    run = Tool({"dsa", "verify-text", "--legacy-empty-digest", "--public", pub, hex});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "a text");

    // A value the setting does not take fails the commands that sign or verify, and only those.
    for (const std::string value : {"sha1", "", "Empty", "empty "}) {
        SCOPED_TRACE("[" + value + "]");
        run = Tool({"dsa", "sign-text", "--private", priv, "--protect-file", protectFile, "a text"}, "",
                   "RURIRIVUDA_SIGNATURE_DIGEST=" + ShellQuote(value));
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.err, "ruririvuda: RURIRIVUDA_SIGNATURE_DIGEST is \"" + value +
                               "\": it takes cipher-text (the default) or empty\n");
        EXPECT_EQ(run.out, "");
    }
    const std::string bad = "RURIRIVUDA_SIGNATURE_DIGEST=sha1";
    EXPECT_EQ(Tool({"dsa", "show", pub}, "", bad).status, 0);
    EXPECT_EQ(Tool({"dsa", "sign-text", "--private", priv, "--protect-file", protectFile, "t"}, "",
                   "RURIRIVUDA_SIGNATURE_DIGEST=cipher-text")
                  .err,
              "");
}

TEST_F(DsaTool, TheDefaultPassPhraseIsNamedAndTheHelpSaysWhatEncrypts) {
    const std::string file = dir.Write("data", "x");
    auto run = RunTool({"dsa", "sign", "--private", priv, "--protect-file", protectFile, file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "ruririvuda: using the built-in default pass phrase (no --passphrase-file, no "
                       "RURIRIVUDA_PASSPHRASE_FILE)\n");
    run = RunTool({"--quiet", "dsa", "verify", "--public", pub, file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    for (const char* operation : {"sign", "sign-text"}) {
        const std::string help = RunTool({"dsa", operation, "--help"}).out;
        EXPECT_NE(help.find("AES-256-CBC under the pass phrase"), std::string::npos) << help;
        EXPECT_NE(help.find("--legacy-empty-digest"), std::string::npos) << help;
    }
}

// Progress shows only on a terminal: script(1) gives the tool one.
TEST_F(DsaTool, FileFormsShowProgress) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
    const std::string file = dir.Write("big", std::string(20 << 20, 'b')), log = dir.File("log");
    const std::string otherPriv = dir.File("other.key"), otherPub = dir.File("other.pub");
    ASSERT_EQ(Tool({"dsa", "keygen", "--private", otherPriv, "--public", otherPub}).status, 0);
    auto onTerminal = [&](const std::string& args) {
        const std::string command = ShellQuote(RURIRIVUDA_TOOL) + " --passphrase-file " +
                                    ShellQuote(phraseFile) + " dsa " + args + " >/dev/null";
        std::system(
            ("script -qec " + ShellQuote(command) + " " + ShellQuote(log) + " >/dev/null 2>&1").c_str());
        return ReadFile(log);
    };
    std::string shown = onTerminal("sign --private " + ShellQuote(priv) + " --protect-file " +
                                   ShellQuote(protectFile) + " " + ShellQuote(file));
    EXPECT_NE(shown.find("signing: 50%"), std::string::npos) << shown;
    EXPECT_NE(shown.find("signing: done\r\n"), std::string::npos) << shown;
    shown = onTerminal("verify --public " + ShellQuote(otherPub) + " " + ShellQuote(file));
    EXPECT_NE(shown.find("checking the signature: 50%"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(": done"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\rruririvuda: " + file + ": signature not verified"), std::string::npos) << shown;
    shown = onTerminal("verify --public " + ShellQuote(pub) + " " + ShellQuote(file));
    EXPECT_NE(shown.find("checking the signature: done\r\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("decrypting: done\r\n"), std::string::npos) << shown;
    EXPECT_EQ(ReadFile(file), std::string(20 << 20, 'b'));
}

// The peak resident size of one run of the tool, in KiB: its VmHWM, read while it is stopped on its
// way out (a wait4 figure would count what the child shared with this test process before the exec).
// -1 when the run failed, 0 when this system lets no process trace its child.
long PeakKiB(const std::vector<std::string>& args, const std::string& input) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open(input.c_str(), O_RDONLY), out = ::open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
        // Under AddressSanitizer: the leak check stops the process's threads through ptrace, which a
        // traced process cannot; freed memory held back to catch late uses would count as held.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan ? asan : "") +
                                    ":detect_leaks=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        std::vector<char*> argv = {const_cast<char*>(RURIRIVUDA_TOOL)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(RURIRIVUDA_TOOL, argv.data());
        ::_exit(127);
    }
    long peak = -1;
    int status = 0;
    bool first = true;
    while (::waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
        int signal = WSTOPSIG(status);
        if (first) { // the stop at the exec
            ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
            first = false;
            signal = 0;
        } else if (signal == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
            std::ifstream proc("/proc/" + std::to_string(child) + "/status");
            for (std::string line; std::getline(proc, line);)
                if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
            signal = 0;
        }
        ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal)));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 125) return 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : -1;
}

// The file forms hold fixed buffers whatever the size; the text forms the input and one copy of the
// output. Each figure is what a large input adds to the same command on a tiny one.
TEST_F(DsaTool, MemoryFollowsWhatTheFormsHold) {
    constexpr long kMiB = 1024;
    const std::string tiny = dir.Write("tiny", "t"), none = dir.Write("none", "");
    const std::vector<std::string> sign = {"--quiet",  "--passphrase-file", phraseFile, "dsa",
                                           "sign",     "--private",         priv,       "--protect-file",
                                           protectFile};
    const std::vector<std::string> verify = {"--quiet", "--passphrase-file", phraseFile, "dsa",
                                             "verify",  "--public",          pub};
    auto with = [](std::vector<std::string> args, const std::string& last) {
        args.push_back(last);
        return args;
    };
    const long signTiny = PeakKiB(with(sign, tiny), none), verifyTiny = PeakKiB(with(verify, tiny), none);
    if (signTiny == 0) GTEST_SKIP() << "no process may trace its child here";
    ASSERT_GT(signTiny, 0);
    ASSERT_GT(verifyTiny, 0);
    const std::string big = dir.Write("big", std::string(32 << 20, 'm'));
    EXPECT_LT(PeakKiB(with(sign, big), none) - signTiny, 8 * kMiB);
    EXPECT_LT(PeakKiB(with(verify, big), none) - verifyTiny, 8 * kMiB);

    // sign-text of 16 MiB: the text and the signed bytes; verify-text of their 32 MiB of hex digits:
    // those and the plain bytes.
    const std::string text = dir.Write("text", std::string(16 << 20, 't'));
    std::vector<std::string> signText = {"--quiet", "--passphrase-file", phraseFile,
                                         "dsa",     "sign-text",         "--private",
                                         priv,      "--protect-file",    protectFile};
    const std::vector<std::string> verifyText = {"--quiet",     "--passphrase-file", phraseFile, "dsa",
                                                 "verify-text", "--public",          pub};
    const long signTextTiny = PeakKiB(signText, tiny);
    EXPECT_LT(PeakKiB(signText, text) - signTextTiny, 16 * kMiB * 11 / 4);
    const auto hexRun =
        Tool({"dsa", "sign-text", "--private", priv, "--protect-file", protectFile}, ReadFile(text));
    ASSERT_EQ(hexRun.status, 0);
    const std::string hex = dir.Write("hex", hexRun.out),
                      tinyHex = dir.Write("tinyhex", Tool({"dsa", "sign-text", "--private", priv,
                                                           "--protect-file", protectFile, "t"})
                                                         .out);
    EXPECT_LT(PeakKiB(verifyText, hex) - PeakKiB(verifyText, tinyHex), 32 * kMiB * 2);
}

} // namespace

namespace {

// A key pair whose halves come from two pairs (one file replaced alone) is refused by dsa sign
// --public before anything is written; a wrong AES pass phrase under a good signature says so. The
// target stays as it was.
TEST_F(DsaTool, PairsThatDoNotBelongTogetherAndAnotherPassPhrase) {
    const std::string otherPriv = dir.File("other.key"), otherPub = dir.File("other.pub");
    ASSERT_EQ(Tool({"dsa", "keygen", "--private", otherPriv, "--public", otherPub}).status, 0);
    const std::string target = dir.Write("target", "the data");
    const std::string otherPhrase = dir.Write("other-phrase", "another aes pass phrase");
    struct TCase {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"dsa", "sign", "--private", otherPriv, "--public", pub, target},
         pub + ": not the public key of " + otherPriv + " (the two do not belong together)"},
        {{"dsa", "sign", "--private", priv, "--protect-file", protectFile, "--public", otherPub, target},
         otherPub + ": not the public key of " + priv + " (the two do not belong together)"},
        {{"dsa", "sign", "--private", otherPriv, "--public", otherPriv, target},
         otherPriv + ": this is a private key; --public takes the public key"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.message);
        const auto before = Snapshot(dir.Path());
        const auto run = Tool(c.args);
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.err, "ruririvuda: " + c.message + "\n");
        EXPECT_EQ(Snapshot(dir.Path()), before);
    }
    ASSERT_EQ(Tool({"dsa", "sign", "--private", otherPriv, "--public", otherPub, target}).status, 0);
    const std::string signedBytes = ReadFile(target);
    const auto wrong =
        RunTool({"--passphrase-file", otherPhrase, "dsa", "verify", "--public", otherPub, target});
    EXPECT_EQ(wrong.status, 3);
    EXPECT_EQ(wrong.err,
              "ruririvuda: " + target +
                  ": Invalid file format (the signature verified, but the data does not decrypt under "
                  "this pass phrase: not the signer's pass phrase)\n");
    EXPECT_EQ(ReadFile(target), signedBytes);
    const auto hex = Tool({"dsa", "sign-text", "--private", otherPriv, "a text"});
    const auto wrongText = RunTool({"--passphrase-file", otherPhrase, "dsa", "verify-text", "--public",
                                    otherPub, hex.out.substr(0, hex.out.size() - 1)});
    EXPECT_EQ(wrongText.status, 3);
    EXPECT_EQ(wrongText.err,
              "ruririvuda: signed text: Invalid file format (the signature verified, but the data "
              "does not decrypt under this pass phrase: not the signer's pass phrase)\n");
    EXPECT_EQ(wrongText.out, "");
}

} // namespace
