// Requests too large for the memory or the size type at hand: with the 32-bit size_t of the Windows
// build, where a memory stream holds at most 2^31 - 1 bytes, these are the sums and products that would
// wrap; on 64 bits they are equally beyond the largest memory stream. Each is refused with the error
// its service raises for a stream that cannot grow, before anything is allocated for it. The requests
// are made through positions, size fields and declared sizes, never by allocating gigabytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "TestSupport.h"
#include "engine/LbProc.h"
#include "engine/LbString.h"
#include "platform/CheckedSize.h"
#include "platform/Streams.h"
#include "services/CompressData.h"
#include "services/uScBase64.h"
#include "services/uZLibCompress.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

constexpr std::size_t kSizeMax = std::numeric_limits<std::size_t>::max();
constexpr int64 kMax = TMemoryStream::kMaxSize;
const std::string kCannotGrow = "The memory stream cannot grow to hold this write";

TEST(CheckedSize, ResultsThatWrapAreRefused) {
    const struct {
        std::size_t a, b, c;
        bool fits;
        std::size_t result;
    } products[] = {
        {0, kSizeMax, 0, true, 0},
        {kSizeMax, 1, 0, true, kSizeMax},
        {kSizeMax / 2, 2, 1, true, kSizeMax},
        {kSizeMax / 2 + 1, 2, 0, false, 0}, // wraps to 0
        {kSizeMax / 2, 2, 2, false, 0},     // the sum wraps to 0
        {kSizeMax / 4 + 1, 4, 2, false, 0}, // 4/3 of a text over a quarter of the size type
        {kSizeMax / 250 + 1, 250, 0, false, 0},
        {1, 0, kSizeMax, true, kSizeMax},
    };
    for (const auto& p : products) {
        SCOPED_TRACE(std::to_string(p.a) + " * " + std::to_string(p.b) + " + " + std::to_string(p.c));
        std::size_t out = 7;
        EXPECT_EQ(SizeMulAdd(p.a, p.b, p.c, out), p.fits);
        if (p.fits) {
            EXPECT_EQ(out, p.result);
            EXPECT_EQ(SizeOrNoMemory(p.a, p.b, p.c), p.result);
        } else {
            EXPECT_THROW(SizeOrNoMemory(p.a, p.b, p.c), std::bad_alloc);
        }
    }
    std::size_t out = 0;
    EXPECT_TRUE(Base64Length(kSizeMax / 4 * 3, out));
    EXPECT_EQ(out, kSizeMax / 4 * 4);
    EXPECT_FALSE(Base64Length(kSizeMax / 4 * 3 + 1, out));
    EXPECT_FALSE(Base64Length(kSizeMax, out));
    EXPECT_FALSE(SizeOf(-1, out));
    EXPECT_TRUE(SizeOf(kMax, out));
    EXPECT_EQ(out, static_cast<std::size_t>(kMax));
    if constexpr (sizeof(std::size_t) < sizeof(int64)) {
        EXPECT_FALSE(SizeOf(int64{1} << 32, out)); // would be taken for 0
        EXPECT_TRUE(SizeOf(static_cast<int64>(kSizeMax), out));
    }
}

// A source that declares a size and holds a size field, then zero bytes: the size of a large file
// without its bytes.
class TDeclaredSource final : public TStream {
public:
    TDeclaredSource(int64 sizeField, int64 size) : field_(SizeField(sizeField)), size_(size) {}
    int64 Read(void* buffer, int64 count) override {
        const int64 n = std::max<int64>(0, std::min(count, size_ - position_));
        auto* to = static_cast<char*>(buffer);
        for (int64 i = 0; i < n; ++i, ++position_)
            to[i] = position_ < 8 ? field_[static_cast<std::size_t>(position_)] : '\0';
        reads_ += position_ > 8;
        return n;
    }
    int64 Write(const void*, int64) override { throw EWriteError("read-only"); }
    int64 Seek(int64 offset, TSeekOrigin origin) override {
        return position_ = (origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_) + offset;
    }
    void SetSize(int64) override { throw EStreamError("fixed size"); }
    int reads_ = 0; // reads past the size field

private:
    std::string field_;
    int64 size_, position_ = 0;
};

// Writing at a position near the largest size of a memory stream: the position plus the count of
// each case's first write is beyond what it can hold (on 32 bits, beyond the size type's signed half),
// so no case asks for memory.
TEST(SizeLimits, WritesBeyondTheLargestMemoryStreamInEveryService) {
    const uint8 key[32] = {1, 2, 3};
    const struct {
        const char* what;
        int64 position; // of the output
        std::function<void(TMemoryStream&)> write;
    } cases[] = {
        {"memory stream: 2 bytes at the last place", kMax - 1,
         [](TMemoryStream& out) { out.WriteBuffer("ab", 2); }},
        {"memory stream: a byte past the largest size", kMax, [](TMemoryStream& out) { out.Write("a", 1); }},
        {"Base64 encoding: 4 characters at 2 before the end", kMax - 2,
         [](TMemoryStream& out) {
             TStringStream in("abc");
             TBase64().EncodeStream(in, out);
         }},
        {"Base64 decoding: 3 bytes at 1 before the end", kMax - 1,
         [](TMemoryStream& out) {
             TStringStream in("YWJj");
             TBase64().DecodeStream(in, out);
         }},
        {"AES ECB: a block at 8 before the end", kMax - 8,
         [&](TMemoryStream& out) {
             TStringStream in("plain");
             RijndaelStreamECB(in, out, key, 32, true);
         }},
        {"AES CBC: the chain block at 15 before the end", kMax - 15,
         [&](TMemoryStream& out) {
             TStringStream in("plain");
             RijndaelStreamCBC(in, out, key, 32, true);
         }},
        {"compression: the size field at 4 before the end", kMax - 4,
         [](TMemoryStream& out) {
             TStringStream in("abc");
             TCompress().CompressStream(in, out, clDefault);
         }},
        {"compression: stored blocks at 100 before the end", kMax - 100,
         [](TMemoryStream& out) {
             TStringStream in(std::string(1000, 'x'));
             TCompress().CompressStream(in, out, clNone);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryStream out;
        out.SetPosition(c.position);
        ExpectThrowMessage<EWriteError>([&] { c.write(out); }, kCannotGrow);
        EXPECT_EQ(out.Size(), 0); // nothing allocated, nothing written
    }
    TMemoryStream out;
    ExpectThrowMessage<EStreamError>([&] { out.SetSize(kMax + 1); },
                                     "The memory stream cannot grow to this size");
    out.SetPosition(std::numeric_limits<int64>::max());
    ExpectThrowMessage<EStreamError>([&] { out.Seek(1, soCurrent); }, "Invalid stream position");
}

// A size field beyond what a memory stream can hold is refused before anything is inflated, when the
// source is large enough to hold that much (a count the bytes held cannot reach is the short-data
// error, as ever); a count that a file could take is not refused for a memory stream's sake.
TEST(SizeLimits, DecompressionCountsBeyondTheLargestMemoryStream) {
    const int64 beyond = kMax + 1, held = kMax / 1000; // zlib streams hold up to 1032 bytes per byte
    const struct {
        const char* what;
        int64 sizeField, sourceSize, outputPosition;
        const char* raised;
    } cases[] = {
        {"one more than the largest memory stream", beyond, 8 + held, 0, "EWriteError"},
        {"the largest, at position 1", kMax, 8 + held, 1, "EWriteError"},
        {"all of int64", std::numeric_limits<int64>::max(), std::numeric_limits<int64>::max(), 0,
         "EWriteError"},
        {"beyond, but more than the bytes held can give", beyond, 8 + 1000, 0, "short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDeclaredSource source(c.sizeField, c.sourceSize);
        TMemoryStream out;
        out.SetPosition(c.outputPosition);
        if (std::string(c.raised) == "short") {
            ExpectThrowMessage<Exception>([&] { TCompress().DecompressStream(source, out); }, SShortData);
        } else {
            ExpectThrowMessage<EWriteError>([&] { TCompress().DecompressStream(source, out); }, kCannotGrow);
            if (c.outputPosition == 0)
                ExpectThrowMessage<EWriteError>([&] { TCompress().DecompressStreamToText(source); },
                                                kCannotGrow);
        }
        EXPECT_EQ(source.reads_, 0); // nothing read beyond the size field
        EXPECT_EQ(out.Size(), 0);
    }
    // Into a stream that is not in memory the count stands: the zeros after it are inflated, and are
    // no zlib stream (the message after the prefix is zlib's).
    struct TDiscard final : TStream {
        int64 Read(void*, int64) override { return 0; }
        int64 Write(const void*, int64 count) override { return count; }
        int64 Seek(int64, TSeekOrigin) override { return 0; }
        void SetSize(int64) override {}
    } discard;
    TDeclaredSource source(beyond, 8 + held);
    try {
        TCompress().DecompressStream(source, discard);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().rfind(SDamagedData, 0), 0u) << e.Message();
    }
    EXPECT_GT(source.reads_, 0);
}

} // namespace
