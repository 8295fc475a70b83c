#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <typeinfo>

#include "TestSupport.h"
#include "TextConvSupport.h"
#include "VectorFile.h"
#include "platform/Clock.h"
#include "platform/DynLib.h"
#include "platform/Entropy.h"
#include "platform/Streams.h"
#include "platform/TextConv.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

TEST(MemoryStream, ReadWriteSeekAndSize) {
    TMemoryStream m;
    m.WriteBuffer("hello", 5);
    EXPECT_EQ(m.Size(), 5);
    m.SetPosition(1);
    m.WriteBuffer("EL", 2); // overwrites in place
    m.Seek(2, soEnd);       // beyond the end: a write fills the gap with zeros
    m.WriteBuffer("!", 1);
    EXPECT_EQ(m.DataString(), std::string("hELlo\0\0!", 8));
    char buf[16];
    m.SetPosition(6);
    EXPECT_EQ(m.Read(buf, 16), 2);
    EXPECT_EQ(m.Read(buf, 16), 0);
    m.SetSize(3);
    EXPECT_EQ(m.Position(), 3);
    EXPECT_EQ(m.DataString(), "hEL");
    EXPECT_THROW(m.Seek(-4, soCurrent), EStreamError);
    EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
}

// Positions and sizes that overflow, go negative or exceed what memory can hold raise the stream
// errors with their message and leave the stream exactly as it was.
TEST(MemoryStream, OutOfRangePositionsAndSizesChangeNothing) {
    constexpr int64 kMax = std::numeric_limits<int64>::max();
    constexpr int64 kMin = std::numeric_limits<int64>::min();
    const char bytes[8] = {};
    struct TCase {
        const char* what;
        int64 startAt; // the position the stream is at when the operation starts
        std::function<void(TMemoryStream&)> operation;
        const std::type_info& error;
        const char* message;
    };
    const TCase cases[] = {
        {"seek past the largest position", 2, [](TMemoryStream& m) { m.Seek(kMax, soCurrent); },
         typeid(EStreamError), "Invalid stream position"},
        {"seek from the end past it", 0, [](TMemoryStream& m) { m.Seek(kMax - 2, soEnd); },
         typeid(EStreamError), "Invalid stream position"},
        {"seek before the start", 1, [](TMemoryStream& m) { m.Seek(-2, soCurrent); }, typeid(EStreamError),
         "Invalid stream position"},
        {"seek by the smallest offset", 0, [](TMemoryStream& m) { m.Seek(kMin, soEnd); },
         typeid(EStreamError), "Invalid stream position"},
        {"write at the largest position", kMax - 2, [&](TMemoryStream& m) { m.Write(bytes, 8); },
         typeid(EWriteError), "The memory stream cannot grow to hold this write"},
        {"write the largest count", 1, [&](TMemoryStream& m) { m.Write(bytes, kMax); }, typeid(EWriteError),
         "The memory stream cannot grow to hold this write"},
        {"write beyond the largest size", TMemoryStream::kMaxSize,
         [&](TMemoryStream& m) { m.Write(bytes, 1); }, typeid(EWriteError),
         "The memory stream cannot grow to hold this write"},
        {"extend beyond the largest size", 3, [](TMemoryStream& m) { m.Extend(TMemoryStream::kMaxSize); },
         typeid(EWriteError), "The memory stream cannot grow to hold this write"},
        {"negative size", 1, [](TMemoryStream& m) { m.SetSize(-1); }, typeid(EStreamError),
         "Invalid stream size"},
        {"largest size", 1, [](TMemoryStream& m) { m.SetSize(kMax); }, typeid(EStreamError),
         "The memory stream cannot grow to this size"},
        {"beyond the largest size", 1, [](TMemoryStream& m) { m.SetSize(TMemoryStream::kMaxSize + 1); },
         typeid(EStreamError), "The memory stream cannot grow to this size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryStream m(std::string("abc"));
        m.SetPosition(c.startAt);
        try {
            c.operation(m);
            ADD_FAILURE() << "no exception";
        } catch (const EStreamError& e) {
            EXPECT_EQ(typeid(e), c.error);
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(m.Position(), c.startAt);
        EXPECT_EQ(m.DataString(), "abc");
        m.SetPosition(3);
        m.WriteBuffer("d", 1); // still usable
        EXPECT_EQ(m.DataString(), "abcd");
    }
    // The largest position is reachable; reading there answers nothing.
    TMemoryStream m(std::string("abc"));
    EXPECT_EQ(m.Seek(kMax, soBeginning), kMax);
    char buffer[4];
    EXPECT_EQ(m.Read(buffer, 4), 0);
}

// Share modes are emulated with advisory locks: readers share, a writer excludes everyone.
TEST(FileStream, ShareModeConflicts) {
    TTempDir dir;
    const std::string name = dir.Write("f.bin", "content");
    {
        TFileStream a(name, kReadDenyWriters);
        TFileStream b(name, kReadShared);
        TFileStream c(name, kReadDenyWriters);
        EXPECT_THROW(TFileStream(name, kReadWriteExclusive), EFOpenError);
        EXPECT_THROW(TFileStream(name, kCreateOrReplace), EFCreateError);
    }
    EXPECT_EQ(ReadFile(name), "content"); // the refused create did not empty the file
    {
        TFileStream w(name, kReadWriteExclusive);
        ExpectThrowMessage<EFOpenError>([&] { TFileStream r(name, kReadShared); },
                                        "Cannot open file \"" + name +
                                            "\". The process cannot access the file because it is being used "
                                            "by another process");
    }
    TFileStream r(name, kReadShared);
    EXPECT_EQ(r.Size(), 7);
}

// A write-only open, with any share mode, shuts readers out while it is open, cannot be read from, and
// neither empties the file nor moves its bytes.
TEST(FileStream, WriteOnlyOpens) {
    TTempDir dir;
    const std::string name = dir.Write("w.bin", "content");
    for (uint16 share : {uint16(0), fmShareExclusive, fmShareDenyWrite, fmShareDenyNone}) {
        SCOPED_TRACE(share);
        {
            TFileStream w(name, fmOpenWrite | share);
            EXPECT_THROW(TFileStream(name, kReadShared), EFOpenError);
            EXPECT_THROW(TFileStream(name, kReadDenyWriters), EFOpenError);
            char buffer[4];
            EXPECT_THROW(w.Read(buffer, 4), EReadError);
            w.SetPosition(0);
            w.WriteBuffer("C", 1);
        }
        EXPECT_EQ(ReadFile(name), "Content");
        TFileStream r(name, kReadShared); // and readers are back once it is closed
        std::ofstream(name, std::ios::binary) << "content";
    }
}

TEST(FileStream, CreateReplacesAndErrorsNameTheFile) {
    TTempDir dir;
    const std::string name = dir.Write("f.bin", "old content");
    {
        TFileStream f(name, kCreateOrReplace);
        f.WriteBuffer("new", 3);
    }
    EXPECT_EQ(ReadFile(name), "new");
    ExpectThrowMessage<EFOpenError>([&] { TFileStream(dir.File("none"), kReadShared); },
                                    "Cannot open file \"" + dir.File("none") +
                                        "\". No such file or directory");
    ExpectThrowMessage<EFCreateError>([&] { TFileStream(dir.File("no/such/dir"), kCreateOrReplace); },
                                      "Cannot create file \"" + dir.File("no/such/dir") +
                                          "\". No such file or directory");
    EXPECT_THROW(TFileStream(dir.Path().string(), kReadShared), EFOpenError); // a folder
}

TEST(Clock, CanBeInjected) {
    SetClock({[] { return TTimeOfDay{1, 2, 3, 456}; }, [] { return 0x12345678u; }});
    EXPECT_EQ(TickCount(), 0x12345678u);
    EXPECT_EQ(LocalTimeOfDay().millisecond, 456);
    ResetClock();
    const TTimeOfDay now = LocalTimeOfDay();
    EXPECT_TRUE(now.hour >= 0 && now.hour < 24 && now.millisecond >= 0 && now.millisecond < 1000);
}

TEST(Entropy, FillsBuffers) {
    unsigned char a[64] = {}, b[64] = {};
    OsRandomBytes(a, sizeof a);
    OsRandomBytes(b, sizeof b);
    EXPECT_NE(std::string(reinterpret_cast<char*>(a), 64), std::string(reinterpret_cast<char*>(b), 64));
}

TEST(TextConv, TheCLocaleCountsAsUtf8) {
    // The test process never sets its locale, so it runs in the C locale.
    EXPECT_EQ(AnsiCodePage(), "UTF-8");
    EXPECT_EQ(Utf16ToUtf8(AnsiToUtf16("plain text")), "plain text");
    EXPECT_EQ(AnsiToUtf16("\xC3\xA9\xE4\xB8\xAD"), u"\u00e9\u4e2d");
    EXPECT_THROW(AnsiToUtf16("a\xFF"), EConvertError);
    EXPECT_EQ(AnsiToUtf16Lenient("a\xFF"), u"a\uFFFD");
    EXPECT_EQ(Utf16ToUtf8(u"\u00e9\u4e2d"), "\xc3\xa9\xe4\xb8\xad");
    TThreadLocale posix("POSIX");
    EXPECT_EQ(AnsiCodePage(), "UTF-8");
}

// Each byte that starts no whole character becomes one U+FFFD and the next byte starts afresh; the
// direct UTF-8 path and the converter agree on every case.
TEST(TextConv, Utf8ReplacementRule) {
    const std::u16string r(1, u'\xFFFD');
    const struct {
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        {"", u""},
        {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
         u"\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF"},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", u"\U00010000\U0010FFFF"},
        {"\x80", r},                                                         // a continuation byte alone
        {"\xC0\x80\xC1\xBF", r + r + r + r},                                 // overlong forms
        {"\xE0\x9F\xBF", r + r + r},                                         // ... of three bytes
        {"\xF0\x8F\xBF\xBF", r + r + r + r},                                 // ... of four
        {"\xED\xA0\x80\xED\xBF\xBF", r + r + r + r + r + r},                 // surrogates
        {"\xF4\x90\x80\x80\xF5\x80\x80\x80", r + r + r + r + r + r + r + r}, // beyond U+10FFFF
        {"\xF8\x88\x80\x80\x80\xFE\xFF", r + r + r + r + r + r + r},         // five bytes; FE FF
        {"\xC3"
         "A\xC3",
         r + u"A" + r}, // cut short, inside and at the end
        {"\xE4\xB8"
         "A\xE4\xB8",
         r + r + u"A" + r + r},
        {"\xF0\x9F\x98\xF0\x9F\x98\x80", r + r + r + u"\U0001F600"}, // a cut one, then a whole one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(HexEncode(c.bytes));
        EXPECT_EQ(Utf8ToUtf16Lenient(c.bytes), c.wide);
        EXPECT_EQ(CharsetToUtf16Lenient("UTF-8", c.bytes), c.wide);
        EXPECT_EQ(AnsiToUtf16Lenient(c.bytes), c.wide);
    }
}

// Over boundary bytes in every position, random bytes and characters across the block and tail
// boundaries of the direct path, it gives what the converter gives.
TEST(TextConv, DirectUtf8AgreesWithTheConverter) {
    const uint8 edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                           0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    std::string combos;
    for (int lead = 0xC0; lead < 0x100; ++lead)
        for (uint8 b1 : edges)
            for (uint8 b2 : edges)
                for (uint8 b3 : {uint8(0x41), uint8(0x80), uint8(0xBF), uint8(0xC0)}) {
                    combos.push_back(static_cast<char>(lead));
                    combos.push_back(static_cast<char>(b1));
                    combos.push_back(static_cast<char>(b2));
                    combos.push_back(static_cast<char>(b3));
                }
    EXPECT_TRUE(Utf8ToUtf16Lenient(combos) == CharsetToUtf16Lenient("UTF-8", combos));
    std::string random(1 << 20, '\0');
    uint32 x = 88172645u;
    for (auto& ch : random) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        ch = static_cast<char>(x);
    }
    EXPECT_TRUE(Utf8ToUtf16Lenient(random) == CharsetToUtf16Lenient("UTF-8", random));
    std::string text;
    while (text.size() < 12300) text += "\xF0\x9F\x98\x80\xC3\xA9z\xE2\x82\xAC";
    for (size_t size :
         {4093, 4094, 4095, 4096, 4097, 4098, 4099, 4100, 4101, 8191, 8192, 8193, 8194, 8195, 12290}) {
        for (size_t shift = 0; shift < 10; ++shift) {
            const std::string part = text.substr(shift, size);
            SCOPED_TRACE(testing::Message() << size << " bytes from " << shift);
            EXPECT_TRUE(Utf8ToUtf16Lenient(part) == CharsetToUtf16Lenient("UTF-8", part));
        }
    }
}

// Other character sets go through the converter in one pass, with the same rule.
TEST(TextConv, OtherCharacterSets) {
    std::string latin1;
    std::u16string all;
    for (int b = 0; b < 256; ++b) {
        latin1.push_back(static_cast<char>(b));
        all.push_back(static_cast<char16_t>(b));
    }
    EXPECT_TRUE(CharsetToUtf16Lenient("ISO-8859-1", latin1) == all);
    EXPECT_THROW(CharsetToUtf16Lenient("NO-SUCH-CHARSET", "x"), EConvertError);
    try {
        // A two-byte set: a lead byte without its second byte, in the middle and at the end.
        EXPECT_EQ(CharsetToUtf16Lenient("EUC-JP", "\xA4\xA2"
                                                  "A\xA4"
                                                  "B\xA4"),
                  u"\u3042A\uFFFDB\uFFFD");
    } catch (const EConvertError&) {
        GTEST_SKIP() << "no EUC-JP converter on this system";
    }
}

TEST(DynLib, OnlyFullPathsAreLoaded) {
    EXPECT_EQ(LoadLibraryAt("libz.so.1"), nullptr); // would be found by the search path
    EXPECT_FALSE(OwnModuleFolder().empty());
    EXPECT_EQ(OwnModuleFolder().back(), '/');
    EXPECT_EQ(LibraryFileName("DaRevuVuzi"), "libDaRevuVuzi.so");
}

} // namespace
