// The AES services as a host sees them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "HostModule.h"

using namespace ruririvuda;

namespace {

TInterfacePtr<ICrypto> New(const char* factory) {
    TInterfacePtr<ICrypto> aes;
    host::Module().Resolve<TLoadAESProc>(factory)(aes.Out());
    return aes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostAes, TextRoundTripsAndEmptyTexts) {
    auto cbc = New("LoadAES"), ecb = New("LoadAESECB");
    EXPECT_EQ(ecb->TextEncrypt("").size(), 24u);
    EXPECT_EQ(cbc->TextEncrypt("").size(), 44u);
    EXPECT_EQ(ecb->TextDecrypt(ecb->TextEncrypt("")), "");
    EXPECT_EQ(cbc->TextDecrypt(cbc->TextEncrypt("")), "");
    EXPECT_EQ(cbc->TextDecrypt(""), "");
    const std::string plain("text with \0 a zero byte and more than one block", 47);
    EXPECT_EQ(cbc->TextDecrypt(cbc->TextEncrypt(plain)), plain);
    EXPECT_EQ(ecb->TextDecrypt(ecb->TextEncrypt(plain)), plain);
    EXPECT_EQ(ecb->TextEncrypt(plain), ecb->TextEncrypt(plain)); // ECB depends on the bytes only
    // Another service object of the process shares the pass phrase.
    EXPECT_EQ(New("LoadAES")->TextDecrypt(cbc->TextEncrypt(plain)), plain);
}

TEST(HostAes, StreamsAreRewoundAndEmptied) {
    auto cbc = New("LoadAES"), ecb = New("LoadAESECB");
    TMemoryStream in(std::string(20, 'x'));
    in.SetPosition(20); // left at its end by the host: still encrypted whole
    TMemoryStream out(std::string(1000, 'o'));
    cbc->StreamEncrypt(in, out);
    EXPECT_EQ(out.Size(), 48);
    EXPECT_EQ(out.Position(), 48);
    EXPECT_EQ(in.Position(), 20);
    TMemoryStream back(std::string(5, 'b'));
    cbc->StreamDecrypt(out, back);
    EXPECT_EQ(back.DataString(), std::string(20, 'x'));
    ecb->StreamEncrypt(in, out);
    EXPECT_EQ(out.Size(), 32);
}

TEST(HostAes, FilesAndOneServiceDecryptingAnothersOutput) {
    const std::string dir = testing::TempDir();
    const std::string plain = dir + "host-aes-plain", cipher = dir + "host-aes-cipher",
                      again = dir + "host-aes-again";
    std::string bytes(100000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    std::ofstream(plain, std::ios::binary) << bytes;
    New("LoadAES")->FileEncrypt(plain, cipher);
    EXPECT_EQ(ReadFile(cipher).size(), 16u * (100000 / 16 + 2));
    New("LoadAES")->FileDecrypt(cipher, again);
    EXPECT_EQ(ReadFile(again), bytes);
    const std::string missing = dir + "host-aes-missing";
    std::remove(again.c_str());
    try {
        New("LoadAES")->FileEncrypt(missing, again);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_NE(e.Message().find(missing), std::string::npos);
    }
    EXPECT_FALSE(std::ifstream(again).good()); // no output file when the input cannot be opened
    for (const auto& f : {plain, cipher}) std::remove(f.c_str());
}

// Known answers under the default pass phrase: its 32-byte digest as the AES-256 key, in both layouts
// (worked out apart from the module). A service that took fewer key bytes, another key size or the
// other mode fails here. The stream forms leave exactly the result in an output that was longer.
TEST(HostAes, KnownAnswersThroughTextsAndIntoLongerStreams) {
    const std::string plain = "RURirivuda known answer";
    const std::string ecbText = "5dIvqst6/oVYgZRu5sn1mrcTejqtrizXfJoLAswa/gQ=";
    const std::string cbcText = "AAECAwQFBgcICQoLDA0OD65sjHqsbbfp4sMKA4pYrVVevd5UkUrWgN59rmUZFuQ+";
    auto cbc = New("LoadAES"), ecb = New("LoadAESECB");
    EXPECT_EQ(ecb->TextEncrypt(plain), ecbText);
    EXPECT_EQ(ecb->TextDecrypt(ecbText), plain);
    EXPECT_EQ(cbc->TextDecrypt(cbcText), plain);

    const std::string ecbBytes("\xe5\xd2\x2f\xaa\xcb\x7a\xfe\x85\x58\x81\x94\x6e\xe6\xc9\xf5\x9a"
                               "\xb7\x13\x7a\x3a\xad\xae\x2c\xd7\x7c\x9a\x0b\x02\xcc\x1a\xfe\x04",
                               32);
    TMemoryStream in(plain), out(std::string(1000, 'o'));
    ecb->StreamEncrypt(in, out);
    EXPECT_EQ(out.DataString(), ecbBytes);
    TMemoryStream back(std::string(1000, 'b'));
    ecb->StreamDecrypt(out, back);
    EXPECT_EQ(back.DataString(), plain);
    TMemoryStream cbcCipher(std::string(1000, 'c'));
    cbc->StreamEncrypt(in, cbcCipher); // a fresh chain block: only the size and the round trip are known
    EXPECT_EQ(cbcCipher.Size(), 48);
    cbc->StreamDecrypt(cbcCipher, back);
    EXPECT_EQ(back.DataString(), plain);
}

TEST(HostAes, ErrorTextsCaughtByType) {
    auto cbc = New("LoadAES");
    try {
        cbc->TextDecrypt("AAAA"); // three bytes: shorter than a chain block and a final block
        FAIL() << "no exception";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.Message(), "Invalid file format");
    }
    try {
        cbc->TextDecrypt(" ");
        FAIL() << "no exception";
    } catch (const ECipherException&) {
        FAIL() << "the Base64 error is the general type";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid Base64 Character");
    }
    EXPECT_EQ(cbc->TextDecrypt(cbc->TextEncrypt("still usable")), "still usable");
}

} // namespace
