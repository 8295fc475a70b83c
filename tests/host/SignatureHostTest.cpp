// The signature service as a host sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "HostModule.h"

using namespace ruririvuda;

namespace {

TInterfacePtr<ISignature> New() {
    TInterfacePtr<ISignature> dsa;
    host::Module().Resolve<TLoadDSAProc>("LoadDSA")(dsa.Out());
    return dsa;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostSignature, KeysSignAndVerify) {
    auto dsa = New();
    EXPECT_EQ(dsa->GetP(), "");
    ASSERT_TRUE(dsa->CreateDomainParameters());
    dsa->CreateKeys();
    EXPECT_EQ(dsa->GetP().size(), 128u);
    EXPECT_EQ(dsa->GetQ().size(), 40u);
    EXPECT_LE(dsa->GetG().size(), 128u);
    EXPECT_LE(dsa->GetX().size(), 40u);
    EXPECT_LE(dsa->GetY().size(), 128u);

    Text text = dsa->SignTextToHex("a text to sign");
    EXPECT_EQ(text.size(), 2u * (32 + 40));
    const Text signedText = text;

    // A verifier that knows only p, q, g and y.
    auto verifier = New();
    verifier->SetP(dsa->GetP());
    verifier->SetQ(dsa->GetQ());
    verifier->SetG(dsa->GetG());
    verifier->SetY(dsa->GetY());
    EXPECT_TRUE(verifier->VerifyHexText(text));
    EXPECT_EQ(text, "a text to sign");

    // Another key pair: not verified, the input left as the decoded signed bytes.
    auto other = New();
    ASSERT_TRUE(other->CreateDomainParameters());
    other->CreateKeys();
    text = signedText;
    EXPECT_FALSE(other->VerifyHexText(text));
    EXPECT_EQ(text.size(), signedText.size() / 2);

    const std::string file = testing::TempDir() + "host-dsa-file";
    const std::string bytes(1000, 'q');
    std::ofstream(file, std::ios::binary) << bytes;
    dsa->SignFileInPlace(file);
    const std::string signedFile = ReadFile(file);
    EXPECT_EQ(signedFile.size(), 16u * (1000 / 16 + 2) + 40);
    EXPECT_FALSE(other->VerifyFileInPlace(file));
    EXPECT_EQ(ReadFile(file), signedFile);
    EXPECT_TRUE(dsa->VerifyFileInPlace(file));
    EXPECT_EQ(ReadFile(file), bytes);
    std::remove(file.c_str());
}

TEST(HostSignature, FailuresCaughtByType) {
    auto dsa = New();
    TMemoryStream stream(Text("unchanged"));
    try {
        dsa->SignStreamInPlace(stream);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "DSA Signature failure");
    }
    EXPECT_EQ(stream.DataString(), "unchanged");
    TMemoryStream tooShort(Text(39, 's'));
    EXPECT_THROW(dsa->VerifyStreamInPlace(tooShort), EReadError);
    EXPECT_EQ(tooShort.DataString(), Text(39, 's'));
    Text notHex = "zz";
    EXPECT_THROW(dsa->VerifyHexText(notHex), EConvertError);
}

// Runs the built tool; answers its standard output, or nothing when it failed.
std::optional<std::string> Tool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--quiet");
    return host::Run(host::BuildFile(RURIRIVUDA_TOOL_PATH), arguments);
}

// The tool's 768- and 1024-bit keys, set as hex texts: nothing is cut, the interface signs and verifies
// under them, and the tool and the interface verify each other's files.
TEST(HostSignature, TheToolsLargerKeysWorkThroughTheInterface) {
    const std::string dir = testing::TempDir() + "host-dsa-keys-" + std::to_string(host::ProcessId()) + "/";
    std::filesystem::create_directories(dir);
    for (const int bits : {768, 1024}) {
        SCOPED_TRACE(bits);
        const std::string priv = dir + "key" + std::to_string(bits), pub = priv + ".pub";
        ASSERT_TRUE(
            Tool({"dsa", "keygen", "--bits", std::to_string(bits), "--private", priv, "--public", pub}));
        const auto shown = Tool({"dsa", "show", "--private", priv});
        ASSERT_TRUE(shown);
        std::map<std::string, std::string> number;
        std::istringstream lines(*shown);
        for (std::string line; std::getline(lines, line);) number[line.substr(0, 1)] = line.substr(2);
        ASSERT_EQ(number["P"].size(), static_cast<size_t>(bits / 4));

        auto signer = New();
        signer->SetP(number["P"]);
        signer->SetQ(number["Q"]);
        signer->SetG(number["G"]);
        signer->SetX(number["X"]);
        auto verifier = New();
        verifier->SetY(number["Y"]); // before p: a number longer than 512 bits is kept whole
        verifier->SetG(number["G"]);
        verifier->SetQ(number["Q"]);
        verifier->SetP(number["P"]);
        EXPECT_EQ(signer->GetP(), number["P"]);
        EXPECT_EQ(verifier->GetY(), number["Y"]);
        EXPECT_EQ(verifier->GetG(), number["G"]);

        Text text = signer->SignTextToHex("under a larger key");
        EXPECT_TRUE(verifier->VerifyHexText(text));
        EXPECT_EQ(text, "under a larger key");

        const std::string file = dir + "data";
        std::ofstream(file, std::ios::binary) << "file under a larger key";
        signer->SignFileInPlace(file);
        EXPECT_TRUE(Tool({"dsa", "verify", "--public", pub, file}));
        EXPECT_EQ(ReadFile(file), "file under a larger key");
        ASSERT_TRUE(Tool({"dsa", "sign", "--private", priv, file}));
        EXPECT_TRUE(verifier->VerifyFileInPlace(file));
        EXPECT_EQ(ReadFile(file), "file under a larger key");
    }
    std::filesystem::remove_all(dir);
}

std::string ModuleFileName() {
    return std::filesystem::path(host::ModulePath()).filename().string();
}

// The child of the test below: its exit status names the first check that failed.
[[noreturn]] void DigestSettingChecks(const std::string& dir) {
    auto plain = New();
    if (!plain->CreateDomainParameters()) std::_Exit(10);
    plain->CreateKeys();
    int status = 0;
    host::SetEnvironment("RURIRIVUDA_SIGNATURE_DIGEST", "empty");
    {
        host::TModule module(dir + "empty/" + ModuleFileName());
        TInterfacePtr<ISignature> empty;
        module.Resolve<TLoadDSAProc>("LoadDSA")(empty.Out());
        empty->SetP(plain->GetP());
        empty->SetQ(plain->GetQ());
        empty->SetG(plain->GetG());
        empty->SetX(plain->GetX());
        empty->SetY(plain->GetY());
        const Text exchanged = empty->SignTextToHex("exchanged"), fresh = plain->SignTextToHex("new");
        Text text = exchanged;
        if (plain->VerifyHexText(text)) status = 11; // the default refuses empty-digest trailers
        text = exchanged;
        if (!empty->VerifyHexText(text) || text != "exchanged") status = 12;
        text = fresh;
        if (!empty->VerifyHexText(text) || text != "new") status = 13; // and takes both kinds
        // such a trailer covers nothing: after another cipher text it verifies all the same
        text = fresh.substr(0, fresh.size() - 80) + exchanged.substr(exchanged.size() - 80);
        if (!empty->VerifyHexText(text) || text != "new") status = 14;
    }
    host::SetEnvironment("RURIRIVUDA_SIGNATURE_DIGEST", "sha-1");
    {
        host::TModule module(dir + "bad/" + ModuleFileName());
        TInterfacePtr<ISignature> refused;
        try {
            module.Resolve<TLoadDSAProc>("LoadDSA")(refused.Out());
            status = 15;
        } catch (const Exception& e) {
            if (e.Message() != "RURIRIVUDA_SIGNATURE_DIGEST is \"sha-1\": it takes cipher-text (the "
                               "default) or empty")
                status = 16;
        }
        TInterfacePtr<ICrypto> aes; // the other services do not use it
        module.Resolve<TLoadAESProc>("LoadAES")(aes.Out());
        if (aes->TextDecrypt(aes->TextEncrypt("x")) != "x") status = 17;
    }
    std::exit(status);
}

// RURIRIVUDA_SIGNATURE_DIGEST, read when a module starts: each copy of the module below starts under
// its own value, beside the test's module, which started without it.
TEST(HostSignature, TheSignatureDigestSettingOfAModule) {
    const std::string dir =
        testing::TempDir() + "host-dsa-setting-" + std::to_string(host::ProcessId()) + "/";
    std::filesystem::create_directories(dir + "empty");
    std::filesystem::create_directories(dir + "bad");
    for (const char* folder : {"empty", "bad"})
        std::filesystem::copy_file(host::ModulePath(), dir + folder + "/" + ModuleFileName(),
                                   std::filesystem::copy_options::overwrite_existing);
    EXPECT_EXIT(DigestSettingChecks(dir), ::testing::ExitedWithCode(0), "");
    std::filesystem::remove_all(dir);
}

} // namespace
