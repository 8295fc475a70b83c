// The signature service as a host sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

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

} // namespace
