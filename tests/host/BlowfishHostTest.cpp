// The Blowfish service as a host sees it: ECB with the component's Base64 text form, add-reference
// and release that do not count.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "HostModule.h"

using namespace ruririvuda;

namespace {

// A host obtains the service and keeps it: the object lives until the process ends.
IBlowfish* New() {
    // The factory hands back a raw pointer, and releasing it frees nothing, so this vector is the
    // one place that keeps hold of every object the tests obtain. It is filled without a lock:
    // call New from one thread only.
    static auto* kept = new std::vector<IBlowfish*>; // never destroyed: the objects stay reachable
    IBlowfish* bf = nullptr;
    host::Module().Resolve<TLoadBlowFishProc>("LoadBlowFish")(&bf);
    kept->push_back(bf);
    return bf;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// E is named by the caller and F is deduced. The handler for E comes first, so E or a type derived
// from it goes on to the message check, while another standard exception is reported as the wrong
// type. ADD_FAILURE does not end the test, so the checks that follow a failed one still run.
template <class E, class F>
void ExpectError(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception; expected \"" << message << "\"";
    } catch (const E& e) {
        EXPECT_EQ(e.Message(), message);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "wrong exception: " << e.what();
    }
}

TEST(HostBlowfish, TextRoundTripsInTheBase64Form) {
    IBlowfish* bf = New();
    bf->SetKeyFromText("host key");
    // The lengths sit on both sides of the 8-byte block: 1 and 7 fill part of one, 8 fills it
    // exactly, 15 stops one short of two, and 1000 is a long exact multiple.
    for (std::size_t n : {1u, 7u, 8u, 15u, 1000u}) {
        const std::string plain(n, static_cast<char>('a' + n % 26));
        std::string cipher, back;
        bf->EncryptText(plain, cipher);
        // Padding always adds 1 to 8 bytes, so a full block gains another. 7 bytes become 8, which
        // take 11 characters without padding signs; 8 become 16, which take 22; 1000 become 1008,
        // and (4 * 1008 + 2) / 3 gives 1344.
        EXPECT_EQ(cipher.size(), n < 8 ? 11u : n < 16 ? 22u : (4 * (n / 8 + 1) * 8 + 2) / 3);
        EXPECT_EQ(
            cipher.find_first_not_of("+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
            std::string::npos);
        bf->DecryptText(cipher, back);
        EXPECT_EQ(back, plain);
    }
    // The output starts non-empty to show that it is overwritten: an empty text gives an empty
    // result, not a lone padding block.
    std::string out = "x";
    bf->EncryptText("", out);
    EXPECT_EQ(out, "");
    // ECB: an IV changes nothing; the same key in another object decrypts.
    std::string a, b, back;
    bf->EncryptText("same", a);
    bf->SetIVFromText("an iv");
    bf->EncryptText("same", b);
    EXPECT_EQ(a, b);
    IBlowfish* other = New();
    const uint8 key[] = {'h', 'o', 's', 't', ' ', 'k', 'e', 'y'};
    // The bytes spell the text key used above; 7 is the last index of the array and 8 its length.
    // Decrypting the other object's output proves that both ways of setting the key agree.
    other->SetKeyFromBytes(key, 7, 8);
    other->DecryptText(a, back);
    EXPECT_EQ(back, "same");
}

TEST(HostBlowfish, ErrorsCaughtByType) {
    IBlowfish* bf = New();
    std::string out;
    // This has to run before any key is accepted, since a fresh object is the only one that can
    // report a missing key.
    ExpectError<EKeyError>([&] { bf->EncryptText("abc", out); }, "Blowfish: Key not set");
    // 57 bytes is one above the upper limit, and the empty key below is one under the lower limit.
    ExpectError<EKeyError>([&] { bf->SetKeyFromText(std::string(57, 'k')); },
                           "Blowfish: Key must be between 1 and 56 bytes");
    ExpectError<EKeyError>([&] { bf->SetKeyFromText(""); }, "Blowfish: Key must be between 1 and 56 bytes");
    bf->SetKeyFromText("k");
    // Ten characters carry 60 bits, so 7 whole bytes: one short of a block.
    ExpectError<EInputError>([&] { bf->DecryptText("ABCDEFGHIJ", out); },
                             "Blowfish: Input not valid - too short");
    // The equals sign is not in this alphabet, so it is refused as a character, not taken as
    // padding.
    ExpectError<EConvertError>([&] { bf->DecryptText("ABCDEFGHIJK=", out); },
                               "Blowfish: Error converting from Base64 - invalid character");
    ExpectError<EFileError>(
        [&] { bf->EncryptFileTo(testing::TempDir() + "host-bf-none", testing::TempDir() + "x"); },
        "Blowfish: Input file not found");
    std::string cipher, back;
    // The key "k" set before the failed decryptions must still be in force.
    bf->EncryptText("still usable", cipher);
    bf->DecryptText(cipher, back);
    EXPECT_EQ(back, "still usable");
}

TEST(HostBlowfish, FilesAndStreams) {
    IBlowfish* bf = New();
    bf->SetKeyFromText("files and streams");
    const std::string dir = testing::TempDir();
    const std::string plain = dir + "host-bf-plain", cipher = dir + "host-bf-cipher",
                      again = dir + "host-bf-again";
    std::string bytes(10000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is encrypted.
    std::ofstream(plain, std::ios::binary) << bytes;
    bf->EncryptFileTo(plain, cipher);
    // 10000 is 1250 blocks exactly, so a whole padding block follows.
    EXPECT_EQ(ReadFile(cipher).size(), 10008u);
    bf->DecryptFileTo(cipher, again);
    EXPECT_EQ(ReadFile(again), bytes);

    TMemoryStream in(bytes), out, back;
    in.SetPosition(500); // streams are taken from their start
    bf->EncryptStreamTo(in, out);
    // ECB with the same key has no random part, so the stream and file results can be compared
    // byte for byte.
    EXPECT_EQ(out.DataString(), ReadFile(cipher));
    bf->DecryptStreamTo(out, back);
    EXPECT_EQ(back.DataString(), bytes);
    for (const auto& f : {plain, cipher, again}) std::remove(f.c_str());
}

TEST(HostBlowfish, AddRefAndReleaseDoNotCount) {
    IBlowfish* bf = New();
    bf->SetKeyFromText("lives on");
    EXPECT_EQ(bf->AddRef(), -1);
    // Five releases against one added reference would destroy a counting object, and the calls
    // below would then use freed memory.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bf->Release(), -1);
    void* same = nullptr;
    EXPECT_EQ(bf->QueryInterface(IID_IBlowfish, &same), 0);
    EXPECT_EQ(same, bf);
    // Starts non-null so that the check below proves a refused query clears the pointer. The
    // expected code is the COM value E_NOINTERFACE.
    void* none = &same;
    EXPECT_EQ(bf->QueryInterface(IID_ICrypto, &none), static_cast<int32>(0x80004002u));
    EXPECT_EQ(none, nullptr);
    std::string cipher, back;
    bf->EncryptText("after release", cipher);
    bf->DecryptText(cipher, back);
    EXPECT_EQ(back, "after release");
    // A second object is independent: no key of its own yet.
    IBlowfish* second = New();
    EXPECT_NE(second, bf);
    EXPECT_THROW(second->EncryptText("x", cipher), EKeyError);
}

} // namespace
