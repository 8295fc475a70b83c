// The compression service as a host sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "HostModule.h"

using namespace ruririvuda;

namespace {

TInterfacePtr<ICompress> New() {
    TInterfacePtr<ICompress> c;
    host::Module().Resolve<TLoadCompressProc>("LoadCompress")(c.Out());
    return c;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostCompress, StreamsAndTexts) {
    auto c = New();
    for (auto level : {clNone, clFastest, clDefault, clMax}) {
        // The stream comes from the module and ends in the host, through its virtual destructor.
        std::unique_ptr<TStream> packed = c->CompressTextToStream("abc", level);
        // The stream is handed on while it stands at its end, so the next line passes only if
        // decompression goes back to the start by itself.
        EXPECT_EQ(packed->Position(), packed->Size());
        EXPECT_EQ(c->DecompressStreamToText(*packed), "abc");
    }
    // The temporary stream lives until the whole expression ends, so dereferencing it here is
    // valid.
    EXPECT_EQ(c->DecompressStreamToText(*c->CompressTextToStream("", clDefault)), "");
    TMemoryStream src(std::string("hello")), dst(std::string(100, '.'));
    // Puts the output after the 100 dots: compression must write where the destination stands.
    dst.SetPosition(100);
    c->CompressStream(src, dst, clMax);
    EXPECT_EQ(src.Position(), 5);
    // The layout opens with the plain length, 5, as eight little-endian bytes, followed by the
    // zlib header 78 DA of the highest level. The explicit count of 10 is needed because the
    // literal holds zero bytes.
    EXPECT_EQ(dst.DataString().substr(100, 10), std::string("\x05\0\0\0\0\0\0\0\x78\xDA", 10));
    // Cuts off the dots so that the length field is at position 0 of the new stream.
    TMemoryStream tail(dst.DataString().substr(100)), out;
    c->DecompressStream(tail, out);
    EXPECT_EQ(out.DataString(), "hello");
    // One byte less than the length field needs.
    TMemoryStream seven(std::string(7, '\0'));
    try {
        c->DecompressStreamToText(seven);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Error: Unknow File Type! DeCompress Failed!");
    }
}

TEST(HostCompress, FilesInPlace) {
    auto c = New();
    const std::string name = testing::TempDir() + "host-compress", other = name + "-other";
    std::string bytes;
    for (int i = 0; i < 10000; ++i) bytes += std::to_string(i) + ",";
    std::ofstream(name, std::ios::binary) << bytes;
    c->CompressFileInPlace(name, clDefault);
    EXPECT_NE(ReadFile(name), bytes);
    // Reading the packed file as text leaves it packed, which the in-place call on the next line
    // relies on.
    EXPECT_EQ(c->DecompressFileToText(name), bytes);
    c->DecompressFileInPlace(name);
    EXPECT_EQ(ReadFile(name), bytes);
    // Not in the layout: raises, the file unchanged byte for byte.
    EXPECT_THROW(c->DecompressFileInPlace(name), Exception);
    EXPECT_EQ(ReadFile(name), bytes);
    c->CompressTextToFile("text", other, clFastest);
    c->DecompressFile(other, other + "-back");
    EXPECT_EQ(ReadFile(other + "-back"), "text");
    // The output named here already holds the packed "text". The check after it shows that a
    // missing input raises before that file is touched.
    EXPECT_THROW(c->CompressFile(name + "-missing", other, clDefault), EFOpenError);
    EXPECT_EQ(c->DecompressFileToText(other), "text");
    for (const auto& f : {name, other, other + "-back"}) std::remove(f.c_str());
}

} // namespace
