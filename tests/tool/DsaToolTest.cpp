// dsa keygen|sign|verify|sign-text|verify-text|show as a script sees them.
#include <gtest/gtest.h>

#include <sys/stat.h>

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
    TToolRun Tool(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"--passphrase-file", phraseFile});
        return RunTool(args, input);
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

} // namespace
