// The MD5 and SHA-1 services as a host sees them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "HostModule.h"

using namespace ruririvuda;

namespace {

// One row per service: its factory's export name and its digests, in upper-case hex, of the empty
// text and of "abc".
struct THashCase {
    const char* factory;
    const char* empty;
    const char* abc;
};

// Found by googletest through the argument's namespace; without it a failing case would show the
// struct's raw bytes.
void PrintTo(const THashCase& test, std::ostream* out) {
    *out << test.factory;
}

const THashCase kCases[] = {
    {"LoadMD5", "D41D8CD98F00B204E9800998ECF8427E", "900150983CD24FB0D6963F7D28E17F72"},
    {"LoadSHA1", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
};

// TEST_P bodies run once for each row of kCases, with GetParam() giving the row.
class HostHash : public ::testing::TestWithParam<THashCase> {
protected:
    TInterfacePtr<IHash> New() const {
        TInterfacePtr<IHash> hash;
        host::Module().Resolve<TLoadHashProc>(GetParam().factory)(hash.Out());
        return hash;
    }
};

TEST_P(HostHash, TextsStreamsAndFiles) {
    auto hash = New();
    EXPECT_EQ(hash->DigestOfText(""), GetParam().empty);
    EXPECT_EQ(hash->DigestOfText("abc"), GetParam().abc);
    // Zero bytes are hashed like any other: "ab" with zeros differs from "ab" and from "a".
    const std::string zeros("a\0b\0", 4);
    const Text withZeros = hash->DigestOfText(zeros);
    EXPECT_NE(withZeros, hash->DigestOfText("ab"));
    // The length follows from the algorithm alone: 32 hex digits for MD5, 40 for SHA-1.
    EXPECT_EQ(withZeros.size(), std::string(GetParam().empty).size());

    TMemoryStream stream(std::string("abc"));
    stream.SetPosition(3);
    EXPECT_EQ(hash->DigestOfStream(stream), GetParam().empty); // at its end: the empty message
    stream.SetPosition(0);
    EXPECT_EQ(hash->DigestOfStream(stream), GetParam().abc);
    EXPECT_EQ(stream.Position(), 3); // left at its end

    const std::string file = testing::TempDir() + "host-hash-" + GetParam().factory;
    std::ofstream(file, std::ios::binary) << zeros;
    // The file holds the same four bytes, zeros included, so its digest must match the text's.
    EXPECT_EQ(hash->DigestOfFile(file), withZeros);
    std::remove(file.c_str());
    EXPECT_THROW(hash->DigestOfFile(file), EFOpenError);
    EXPECT_EQ(hash->DigestOfText("abc"), GetParam().abc); // still usable
}

TEST_P(HostHash, AnswersOnlyForIHash) {
    auto hash = New();
    // A non-null start proves that the failed query itself clears the pointer.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(hash->QueryInterface(IID_ICRC32, &out), static_cast<int32>(0x80004002u));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(hash.Query<IUnknown>(IID_IUnknown));
    EXPECT_TRUE(hash.Query<IHash>(IID_IHash));
}

// Adding 4 skips "Load", so the cases are named MD5 and SHA1; googletest takes only letters,
// digits and underscores here.
INSTANTIATE_TEST_SUITE_P(Services, HostHash, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.factory + 4); });

} // namespace
