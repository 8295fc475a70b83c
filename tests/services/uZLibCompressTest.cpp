#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "VectorFile.h"
#include "platform/Streams.h"
#include "services/CompressData.h"
#include "services/uZLibCompress.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

TEST(Compress, LayoutAndLevels) {
    TCompress c;
    const struct {
        TCompressionLevel level;
        const char* header;
    } levels[] = {
        {clNone, "\x78\x01"}, {clFastest, "\x78\x01"}, {clDefault, "\x78\x9C"}, {clMax, "\x78\xDA"}};
    for (const auto& l : levels) {
        SCOPED_TRACE(static_cast<int>(l.level));
        auto stream = c.CompressTextToStream("abc", l.level);
        auto* memory = dynamic_cast<TMemoryStream*>(stream.get());
        ASSERT_NE(memory, nullptr);
        const std::string bytes = memory->DataString();
        EXPECT_EQ(stream->Position(), stream->Size());
        EXPECT_EQ(bytes.substr(0, 10), SizeField(3) + l.header);
        if (l.level != clNone) {
            EXPECT_EQ(bytes.size(), 8u + 11u);
        }
        EXPECT_EQ(c.DecompressStreamToText(*stream), "abc"); // rewinds its source
        stream->SetPosition(0);
        EXPECT_EQ(c.DecompressStreamToText(*stream), "abc");
        const std::string big = Mixed(700000); // several input and output pieces
        EXPECT_SAME_TEXT(c.DecompressStreamToText(*c.CompressTextToStream(big, l.level)), big);
    }
    EXPECT_EQ(c.CompressTextToStream("", clDefault)->Size(), 8 + 8);
    EXPECT_EQ(c.DecompressStreamToText(*c.CompressTextToStream("", clDefault)), "");
}

TEST(Compress, ZlibVectorsDecompressAndLevelsMatchZlib) {
    TCompress c;
    for (const auto& v : ReadVectorFile("codecs/zlib.txt", {"data", "repeat", "level", "stream"})) {
        SCOPED_TRACE(v.source);
        std::string data;
        for (int i = 0; i < std::stoi(v["repeat"]); ++i) data += HexDecode(v["data"]);
        const std::string layout = SizeField(static_cast<int64>(data.size())) + HexDecode(v["stream"]);
        TStringStream in(layout);
        EXPECT_SAME_TEXT(c.DecompressStreamToText(in), data);
        const int level = std::stoi(v["level"]);
        const TCompressionLevel ours = level == 0   ? clNone
                                       : level == 1 ? clFastest
                                       : level == 9 ? clMax
                                                    : clDefault;
        EXPECT_EQ(HexEncode(static_cast<TMemoryStream&>(*c.CompressTextToStream(data, ours)).DataString()),
                  HexEncode(layout));
    }
}

// A stream that is not in memory as far as the service can tell, over the same bytes.
class TOpaqueStream final : public TStream {
public:
    // readCap: the most one read answers, as a pipe or socket may.
    explicit TOpaqueStream(const std::string& bytes, int64 readCap = INT64_MAX)
        : bytes_(bytes), cap_(readCap) {}
    int64 Read(void* buffer, int64 count) override {
        ++reads;
        return inner_.Read(buffer, std::min(count, cap_));
    }
    int64 Write(const void* buffer, int64 count) override { return inner_.Write(buffer, count); }
    int64 Seek(int64 offset, TSeekOrigin origin) override { return inner_.Seek(offset, origin); }
    void SetSize(int64 size) override { inner_.SetSize(size); }

    int64 reads = 0;

private:
    std::string bytes_;
    int64 cap_;
    TStringStream inner_{bytes_};
};

std::string Compress2(const std::string& data, int level) {
    std::vector<Bytef> out(compressBound(static_cast<uLong>(data.size())));
    uLongf length = static_cast<uLongf>(out.size());
    EXPECT_EQ(compress2(out.data(), &length, reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uLong>(data.size()), level),
              Z_OK);
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

// An in-memory source is read where it lies and an in-memory destination written in place; any other
// stream goes through buffers. Every way gives compress2's stream of the same bytes at every level
// (stored blocks included), around the 65535-byte stored blocks and the pieces the input is fed in (an
// exact multiple finishes on its last piece), at a destination position inside or beyond earlier
// content, and leaves the source at its end.
TEST(Compress, EveryWayGivesCompress2sStream) {
    const std::string prefix = "earlier content";
    const size_t lengths[] = {0,
                              5,
                              65535,
                              4 * 65535,
                              (size_t{1} << 18) - 1,
                              size_t{1} << 18,
                              (size_t{3} << 18) + 1000,
                              size_t{3} << 20,
                              64 * 65535};
    for (const size_t length : lengths) {
        const std::string data = Mixed(length);
        for (const auto level : {clNone, clFastest, clDefault, clMax}) {
            // Beyond 3 MiB only where a piece boundary could change the blocks (the slower levels take
            // seconds there and gain nothing).
            if (length > (size_t{3} << 20) && level > clFastest) continue;
            SCOPED_TRACE(std::to_string(length) + " bytes, level " + std::to_string(static_cast<int>(level)));
            std::string results[3];
            for (int way = 0; way < 3; ++way) {
                std::unique_ptr<TStream> source;
                if (way == 0)
                    source = std::make_unique<TStringStream>(data);
                else
                    source = std::make_unique<TOpaqueStream>(data);
                source->SetPosition(3);
                if (way == 2) {
                    TOpaqueStream destination(prefix);
                    destination.SetPosition(4);
                    CompressStep(*source, destination, level);
                    std::string all(static_cast<size_t>(destination.Size()), '\0');
                    destination.SetPosition(0);
                    destination.ReadBuffer(all.data(), destination.Size());
                    results[way] = all;
                } else {
                    TMemoryStream destination(prefix);
                    destination.SetPosition(4);
                    CompressStep(*source, destination, level);
                    EXPECT_EQ(destination.Position(), destination.Size());
                    results[way] = destination.DataString();
                }
                EXPECT_EQ(source->Position(), static_cast<int64>(length));
            }
            EXPECT_SAME_TEXT(results[0], results[1]);
            EXPECT_SAME_TEXT(results[0], results[2]);
            EXPECT_EQ(results[0].substr(0, 12), prefix.substr(0, 4) + SizeField(static_cast<int64>(length)));
            const int zlibLevel[] = {0, 1, Z_DEFAULT_COMPRESSION, 9};
            EXPECT_SAME_TEXT(results[0].substr(12), Compress2(data, zlibLevel[static_cast<int>(level)]));
            TStringStream back(results[0].substr(4));
            EXPECT_SAME_TEXT(TCompress().DecompressStreamToText(back), data);
        }
    }
    // Past the end of the destination the gap is zero-filled, as any write would.
    TStringStream source("abc");
    TMemoryStream destination(prefix);
    destination.SetPosition(20);
    CompressStep(source, destination, clNone);
    EXPECT_EQ(destination.DataString().substr(0, 28), prefix + std::string(5, '\0') + SizeField(3));
}

// A source whose reads answer less than asked is read to its end, not taken to end at a short read.
TEST(Compress, ShortReadsAreNotTheEnd) {
    const std::string data = Mixed(300000);
    for (const auto level : {clNone, clDefault}) {
        TOpaqueStream source(data, 1000);
        TMemoryStream destination;
        CompressStep(source, destination, level);
        EXPECT_TRUE(destination.DataString() ==
                    SizeField(300000) + Compress2(data, level == clNone ? 0 : Z_DEFAULT_COMPRESSION));
    }
}

TEST(Compress, StreamPositions) {
    TCompress c;
    TStringStream source("hello hello hello");
    source.SetPosition(5); // rewound: the whole source is compressed
    TMemoryStream dest(std::string(100, 'p'));
    dest.SetPosition(100);
    c.CompressStream(source, dest, clDefault);
    EXPECT_EQ(source.Position(), 17);
    EXPECT_EQ(dest.Position(), dest.Size());
    const std::string all = dest.DataString();
    EXPECT_EQ(all.substr(0, 100), std::string(100, 'p'));
    EXPECT_EQ(all.substr(100, 8), SizeField(17));
    TStringStream appended(all.substr(100));
    TMemoryStream out(std::string("xy"));
    out.SetPosition(2);
    c.DecompressStream(appended, out);
    EXPECT_EQ(out.DataString(), "xyhello hello hello");
    // Decompressing from the start of the appended destination reads 'p's as the size field.
    EXPECT_THROW(c.DecompressStreamToText(dest), Exception);
}

TEST(Compress, BadInput) {
    TCompress c;
    const std::string stream =
        static_cast<TMemoryStream&>(*c.CompressTextToStream("abcdefgh", clDefault)).DataString().substr(8);
    std::string damaged = SizeField(8) + stream;
    damaged[8 + 4] ^= 0x55;
    const struct {
        const char* what;
        std::string input, message; // message empty: the exact text is zlib's
    } cases[] = {
        {"empty", "", SUnknownFileType},
        {"7 bytes", "1234567", SUnknownFileType},
        {"larger size field", SizeField(9) + stream, SShortData},
        {"truncated stream", SizeField(8) + stream.substr(0, stream.size() - 6), SShortData},
        {"size field only", SizeField(5), SShortData},
        {"negative size field", SizeField(-1) + stream, SNegativeSize},
        {"not zlib", SizeField(8) + "plain text here", ""},
        {"damaged", damaged, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        TStringStream in(k.input);
        TMemoryStream out;
        if (k.message.empty()) {
            try {
                c.DecompressStream(in, out);
                ADD_FAILURE() << "no exception";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message().rfind(SDamagedData, 0), 0u) << e.Message();
            }
        } else {
            ExpectThrowMessage<Exception>([&] { c.DecompressStream(in, out); }, k.message);
        }
    }
    // The chosen result: a size field of 0 alone gives nothing.
    EXPECT_EQ(c.DecompressStreamToText(*std::make_unique<TStringStream>(SizeField(0))), "");
    // A level above 3 is rejected before anything is written.
    TStringStream src("abc");
    TMemoryStream dst;
    EXPECT_THROW(c.CompressStream(src, dst, static_cast<TCompressionLevel>(4)), Exception);
    EXPECT_EQ(dst.Size(), 0);
}

std::string Damaged(const std::string& reason) {
    return std::string(SDamagedData) + " (" + reason + ")";
}

// Damaged streams, cut or mended ones and counts the stream does not end at, through every
// decompressing form: the exact error, and a file target or in-place file as it was. The streams are
// written out here (not made by the deflate at hand) so that each damage stays where it is put.
TEST(Compress, DamagedStreamsAreRefusedInEveryForm) {
    const std::string stored = HexDecode("7801010300FCFF616263024D0127"); // "abc", a stored block
    const std::string deflated = HexDecode("789C4B4C4A0600024D0127");     // "abc", fixed codes
    const std::string empty = HexDecode("789C030000000001");              // no bytes
    auto flip = [](std::string s, size_t at, int bit) {
        s[at] = static_cast<char>(s[at] ^ (1 << bit));
        return s;
    };
    const std::string dataCheck = Damaged("incorrect data check");
    const struct {
        const char* what;
        std::string input, message; // message empty: decompresses to output
        std::string output;
    } cases[] = {
        {"stored", SizeField(3) + stored, "", "abc"},
        {"deflated", SizeField(3) + deflated, "", "abc"},
        {"empty stream, size 0", SizeField(0) + empty, "", ""},
        {"size field 0 alone", SizeField(0), "", ""},
        {"bit flipped in a stored block's byte", SizeField(3) + flip(stored, 8, 0), dataCheck, ""},
        {"stored block length damaged", SizeField(3) + flip(stored, 3, 1),
         Damaged("invalid stored block lengths"), ""},
        {"bit flipped in a literal's code", SizeField(3) + flip(deflated, 3, 0), dataCheck, ""},
        {"bit flipped: a code of a longer stream", SizeField(3) + flip(deflated, 3, 4),
         Damaged("it holds more than its size field records"), ""},
        {"wrong Adler-32", SizeField(3) + flip(stored, stored.size() - 1, 7), dataCheck, ""},
        {"no Adler-32", SizeField(3) + stored.substr(0, stored.size() - 4),
         Damaged("it is cut off before its checksum"), ""},
        {"half an Adler-32", SizeField(3) + deflated.substr(0, deflated.size() - 2),
         Damaged("it is cut off before its checksum"), ""},
        {"size field smaller than the stream", SizeField(2) + deflated,
         Damaged("it holds more than its size field records"), ""},
        {"size field 0 before a stream of bytes", SizeField(0) + stored,
         Damaged("it holds more than its size field records"), ""},
        {"size field larger than the stream", SizeField(4) + stored, SShortData, ""},
        {"stream ends before its count, bytes after it", SizeField(4) + deflated + "abc", SShortData, ""},
        {"cut inside the stored bytes", SizeField(3) + stored.substr(0, 9), SShortData, ""},
        {"a count no stream of this length holds", SizeField(int64{1} << 40) + deflated, SShortData, ""},
        {"bytes after the stream: not read", SizeField(3) + deflated + "x", "", "abc"},
        {"bytes after the empty stream: not read", SizeField(0) + empty + std::string(1, '\0'), "", ""},
        {"preset dictionary asked for", SizeField(3) + HexDecode("78BB00000001") + deflated.substr(2),
         Damaged("it asks for a preset dictionary"), ""},
    };
    TCompress c;
    TTempDir dir;
    const std::string target = dir.File("target"), before = "the target's earlier content";
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string packed = dir.Write("packed", k.input);
        dir.Write("target", before);
        const std::function<std::string()> forms[] = {
            [&] {
                TStringStream in(k.input);
                TMemoryStream out;
                c.DecompressStream(in, out);
                return out.DataString();
            },
            [&] {
                // Read and written through buffers, the reads shorter than asked.
                TOpaqueStream in(k.input, 3);
                TOpaqueStream out("");
                c.DecompressStream(in, out);
                std::string all(static_cast<size_t>(out.Size()), '\0');
                out.SetPosition(0);
                out.ReadBuffer(all.data(), out.Size());
                return all;
            },
            [&] {
                TStringStream in(k.input);
                return c.DecompressStreamToText(in);
            },
            [&] { return c.DecompressFileToText(packed); },
            [&] {
                c.DecompressFile(packed, target);
                return ReadFile(target);
            },
            [&] {
                c.DecompressFileInPlace(packed);
                return ReadFile(packed);
            },
        };
        for (size_t form = 0; form < std::size(forms); ++form) {
            SCOPED_TRACE("form " + std::to_string(form));
            if (k.message.empty()) {
                EXPECT_EQ(forms[form](), k.output);
                continue;
            }
            ExpectThrowMessage<Exception>([&] { forms[form](); }, k.message);
            EXPECT_EQ(ReadFile(target), before);
            EXPECT_EQ(ReadFile(packed), k.input);
        }
    }
}

// The end of the stream is found however the source's reads fall: a read that ends right at it, reads
// far shorter than asked, a stream across many input and output pieces.
TEST(Compress, StreamEndWhereverTheReadsFall) {
    const std::string data = Mixed(700000);
    const std::string layout =
        static_cast<TMemoryStream&>(*TCompress().CompressTextToStream(data, clDefault)).DataString();
    const int64 streamLength = static_cast<int64>(layout.size()) - 8;
    for (const int64 cap : {streamLength, int64{1000}, int64{1} << 20}) {
        SCOPED_TRACE(cap);
        for (const bool trailing : {false, true}) {
            TOpaqueStream in(layout + (trailing ? "x" : ""), cap);
            TMemoryStream out;
            DecompressStep(in, out);
            EXPECT_SAME_TEXT(out.DataString(), data);
        }
    }
    // The last of many stored bytes flipped: found by the checksum only, after every piece is out.
    std::string stored =
        static_cast<TMemoryStream&>(*TCompress().CompressTextToStream(data, clNone)).DataString();
    stored[stored.size() - 5] ^= 0x01;
    TStringStream in(stored);
    TMemoryStream out;
    ExpectThrowMessage<Exception>([&] { DecompressStep(in, out); }, Damaged("incorrect data check"));
}

TEST(Compress, FilesAndInPlace) {
    TCompress c;
    TTempDir dir;
    const std::string bytes = Mixed(300000);
    const std::string plain = dir.Write("plain", bytes), packed = dir.File("packed"), back = dir.File("back");
    c.CompressFile(plain, packed, clMax);
    c.DecompressFile(packed, back);
    EXPECT_SAME_TEXT(ReadFile(back), bytes);
    EXPECT_EQ(c.DecompressFileToText(packed), bytes);
    c.CompressTextToFile("text", packed, clFastest);
    EXPECT_EQ(c.DecompressFileToText(packed), "text");

    c.CompressFileInPlace(plain, clDefault);
    EXPECT_EQ(ReadFile(plain).substr(0, 8), SizeField(300000));
    c.DecompressFileInPlace(plain);
    EXPECT_SAME_TEXT(ReadFile(plain), bytes);

    // Failures leave every file byte for byte as it was, and nothing beside it.
    const std::string other = dir.Write("other", "not in the compressed layout at all");
    EXPECT_THROW(c.DecompressFileInPlace(other), Exception);
    EXPECT_THROW(c.CompressFileInPlace(other, static_cast<TCompressionLevel>(9)), Exception);
    EXPECT_EQ(ReadFile(other), "not in the compressed layout at all");
    EXPECT_THROW(c.DecompressFile(other, back), Exception);
    EXPECT_SAME_TEXT(ReadFile(back), bytes);
    {
        // The in-place forms hold the file exclusively: a reader elsewhere keeps them out.
        TFileStream reader(plain, kReadShared);
        EXPECT_THROW(c.CompressFileInPlace(plain, clDefault), EFOpenError);
    }
    EXPECT_SAME_TEXT(ReadFile(plain), bytes);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 4u); // plain, packed, back, other
    EXPECT_THROW(c.DecompressFileInPlace(dir.File("missing")), EFOpenError);
    // A read-only file does not open for the in-place forms, where read-only binds (not for root on
    // POSIX, nor under Wine run by root).
    std::filesystem::permissions(other, std::filesystem::perms::owner_read);
    if (!std::ofstream(other, std::ios::app)) {
        EXPECT_THROW(c.CompressFileInPlace(other, clDefault), EFOpenError);
    }
    // Writable again, so that the folder can go (Windows deletes no read-only file).
    std::filesystem::permissions(other, std::filesystem::perms::owner_all);
}

// Bits into bytes from the lowest bit up, as deflate packs them.
class TBitWriter {
public:
    void Bits(uint32 value, int count) {
        for (int i = 0; i < count; ++i) Bit(value >> i & 1);
    }
    // A Huffman code goes out from its first (highest) bit.
    void Code(uint32 code, int length) {
        for (int i = length - 1; i >= 0; --i) Bit(code >> i & 1);
    }
    std::string Bytes() const { return bytes_; }

private:
    void Bit(uint32 b) {
        if (used_ == 0) bytes_.push_back('\0');
        bytes_.back() = static_cast<char>(bytes_.back() | b << used_);
        used_ = (used_ + 1) % 8;
    }
    std::string bytes_;
    int used_ = 0;
};

// The densest zlib stream there is: one dynamic block whose codes give a length of 258 one bit and a
// distance of 1 one bit, so that after a first literal zero every two bits give 258 zero bytes. It
// holds 1 + 258 * matches zero bytes in about matches / 4 + 19 bytes.
std::string DensestZeroStream(int64 matches) {
    TBitWriter w;
    w.Bits(1, 1);  // the last block
    w.Bits(2, 2);  // dynamic codes
    w.Bits(29, 5); // 286 literal/length codes
    w.Bits(0, 5);  // 1 distance code
    w.Bits(14, 4); // 18 code length codes, in their order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
    const int codeLengthLengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for (const int length : codeLengthLengths) w.Bits(static_cast<uint32>(length), 3);
    // Code length codes: 18 is 0, 1 is 10, 2 is 11. Literal 0 and end of block two bits, length 258
    // (285) one, distance 1 one; everything else unused.
    auto zeros = [&](uint32 count) { // code 18: 11 to 138 zero lengths
        w.Code(0, 1);
        w.Bits(count - 11, 7);
    };
    w.Code(3, 2); // literal 0: 2
    zeros(138);
    zeros(117);   // literals 1 to 255
    w.Code(3, 2); // end of block: 2
    zeros(28);    // lengths 257 to 284
    w.Code(2, 2); // 285: 1
    w.Code(2, 2); // distance 0: 1
    // Literal/length codes: 285 is 0, literal 0 is 10, end of block 11; distance 1 is 0.
    w.Code(2, 2);
    for (int64 i = 0; i < matches; ++i) {
        w.Code(0, 1);
        w.Code(0, 1);
    }
    w.Code(3, 2);
    const auto total = static_cast<uint64>(1 + 258 * matches);
    const uint32 adler = static_cast<uint32>(total % 65521) << 16 | 1;
    std::string stream = "\x78\x01" + w.Bytes();
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<char>(adler >> shift));
    return stream;
}

// Takes what is written and keeps its count; any byte that is not zero is counted apart.
class TZeroSink final : public TStream {
public:
    int64 Read(void*, int64) override { return 0; }
    int64 Write(const void* buffer, int64 count) override {
        const auto* b = static_cast<const uint8*>(buffer);
        for (int64 i = 0; i < count; ++i) other += b[i] != 0;
        written += count;
        return count;
    }
    int64 Seek(int64, TSeekOrigin) override { return written; }
    void SetSize(int64) override {}
    int64 written = 0, other = 0;
};

// No stream yields more than 1032 bytes for each byte it holds, and the count before it is checked
// against that before anything is inflated. Streams near that bound decompress: 10 MiB of zeros as
// the maximum level leaves it (about 1027 bytes a byte), and the densest stream deflate can hold (more
// than 1031 a byte). A count that puts its stream right at the bound is inflated and then found short;
// one byte more is refused before the stream is read.
TEST(Compress, StreamsAtTheRatioBound) {
    const std::string zeros(10 << 20, '\0');
    const std::string layout =
        static_cast<TMemoryStream&>(*TCompress().CompressTextToStream(zeros, clMax)).DataString();
    const auto held = static_cast<int64>(layout.size()) - 8;
    ASSERT_GT(static_cast<int64>(zeros.size()), 1026 * held);
    TStringStream packed(layout);
    EXPECT_SAME_TEXT(TCompress().DecompressStreamToText(packed), zeros);

    const int64 matches = 400000, total = 1 + 258 * matches;
    const std::string densest = DensestZeroStream(matches);
    const auto bytes = static_cast<int64>(densest.size());
    ASSERT_GT(total, 1031 * bytes);
    const struct {
        const char* what;
        int64 sizeField;
        bool read;           // whether the stream was read
        const char* message; // nullptr: decompressed
    } cases[] = {
        {"its own count", total, true, nullptr},
        {"a count right at the bound", 1032 * bytes, true, SShortData},
        {"one more", 1032 * bytes + 1, false, SShortData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TOpaqueStream in(SizeField(c.sizeField) + densest);
        TZeroSink out;
        if (c.message) {
            ExpectThrowMessage<Exception>([&] { TCompress().DecompressStream(in, out); }, c.message);
        } else {
            TCompress().DecompressStream(in, out);
            EXPECT_EQ(out.written, total);
        }
        EXPECT_EQ(out.other, 0);
        EXPECT_EQ(in.reads > 1, c.read); // the size field takes one read
    }
}

// A source that answers each read with a few bytes at most, down to one, as a pipe may: the size field
// and the stream are read through those reads to the same bytes as from memory, into memory and
// through buffers, with output of many pieces from few bytes (zeros) and from as many (stored). A
// source that ends inside its size field is a read error.
TEST(Compress, SourcesThatAnswerAByteAtATime) {
    const std::string mixed = Mixed(300000), zeros(3 << 20, '\0');
    const struct {
        const std::string* data;
        TCompressionLevel level;
    } cases[] = {{&mixed, clNone}, {&mixed, clMax}, {&zeros, clMax}};
    for (const auto& [data, level] : cases) {
        const std::string layout =
            static_cast<TMemoryStream&>(*TCompress().CompressTextToStream(*data, level)).DataString();
        for (const int64 cap : {int64{1}, int64{3}, int64{7}}) {
            SCOPED_TRACE(std::to_string(data->size()) + " bytes, level " +
                         std::to_string(static_cast<int>(level)) + ", reads of " + std::to_string(cap));
            TOpaqueStream in(layout, cap);
            TMemoryStream memory;
            DecompressStep(in, memory);
            EXPECT_SAME_TEXT(memory.DataString(), *data);
            EXPECT_EQ(memory.Position(), memory.Size());
            TOpaqueStream again(layout, cap), buffered("");
            DecompressStep(again, buffered);
            std::string all(static_cast<size_t>(buffered.Size()), '\0');
            buffered.SetPosition(0);
            buffered.ReadBuffer(all.data(), buffered.Size());
            EXPECT_SAME_TEXT(all, *data);
        }
    }
    // A size that promises more than the source gives: the size field is read short.
    class TShortSource final : public TStream {
    public:
        int64 Read(void* buffer, int64 count) override {
            return inner_.Read(buffer, std::min<int64>(count, 1));
        }
        int64 Write(const void*, int64) override { return 0; }
        int64 Seek(int64 offset, TSeekOrigin origin) override {
            return origin == soEnd ? 100 : inner_.Seek(offset, origin);
        }
        void SetSize(int64) override {}

    private:
        TStringStream inner_{SizeField(3).substr(0, 5)};
    } shortSource;
    TMemoryStream out;
    ExpectThrowMessage<EReadError>([&] { TCompress().DecompressStream(shortSource, out); },
                                   "Stream read error");
    EXPECT_EQ(out.Size(), 0);
}

} // namespace
