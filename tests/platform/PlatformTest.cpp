/*
 * Checks the memory and file streams, the replaceable clock and the system's random bytes, by
 * exact contents, positions, error types and messages. Each stream test builds its own stream or
 * temporary folder, so none relies on what another left behind. The file tests hold their streams
 * in inner blocks, because closing a stream is what ends its share lock, and then read the file
 * back by name. The clock is state shared by the whole process, so the test that replaces it also
 * has to put it back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <typeinfo>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Entropy.h"
#include "platform/Streams.h"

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
    // The length 8 is needed: built from the literal alone, the string would stop at the first
    // zero byte and hold just "hELlo".
    EXPECT_EQ(m.DataString(), std::string("hELlo\0\0!", 8));
    char buf[16];
    m.SetPosition(6);
    // From position 6 of 8 bytes only two are left, so Read answers a short count; at the end it
    // answers 0 and does not raise.
    EXPECT_EQ(m.Read(buf, 16), 2);
    EXPECT_EQ(m.Read(buf, 16), 0);
    m.SetSize(3);
    // The reads left the position at 8; shrinking to 3 bytes pulls it back to the new end.
    EXPECT_EQ(m.Position(), 3);
    EXPECT_EQ(m.DataString(), "hEL");
    // 3 - 4 would be position -1.
    EXPECT_THROW(m.Seek(-4, soCurrent), EStreamError);
    // Unlike Read, ReadBuffer must deliver the full count, so a single byte asked for at the end
    // is an error.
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
        // May lie far beyond the three bytes of content: setting a position does not grow the
        // stream.
        int64 startAt; // the position the stream is at when the operation starts
        std::function<void(TMemoryStream&)> operation;
        const std::type_info& error;
        const char* message;
    };
    // Several cases only fail properly if the sum is checked before it is made: 2 + kMax, 3 +
    // (kMax - 2) from the end, and (kMax - 2) + 8 for a write each exceed int64.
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
            // ADD_FAILURE records the failure without throwing, so the checks after the catch
            // still run for this case.
            ADD_FAILURE() << "no exception";
        } catch (const EStreamError& e) {
            // typeid on the caught reference gives the type actually thrown, so an EWriteError is
            // told apart from a plain EStreamError although this handler takes both.
            EXPECT_EQ(typeid(e), c.error);
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(m.Position(), c.startAt);
        EXPECT_EQ(m.DataString(), "abc");
        // startAt can be anywhere, so the position first goes to the end of "abc" for the write to
        // append.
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
        // All three readers are still open here, so both a writer and a create must be refused.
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
    // The writer was closed with its block, so the same open that was just refused now succeeds.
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
            // Reading raises an error here; a count of 0 would look like the end of the file.
            EXPECT_THROW(w.Read(buffer, 4), EReadError);
            w.SetPosition(0);
            w.WriteBuffer("C", 1);
        }
        EXPECT_EQ(ReadFile(name), "Content");
        TFileStream r(name, kReadShared); // and readers are back once it is closed
        // Restores the lower-case "content" for the next share mode. The open reader does not
        // hinder it, as an advisory lock binds only those who ask for it.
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
    // Missing parent folders are not created on the way.
    ExpectThrowMessage<EFCreateError>([&] { TFileStream(dir.File("no/such/dir"), kCreateOrReplace); },
                                      "Cannot create file \"" + dir.File("no/such/dir") +
                                          "\". No such file or directory");
    EXPECT_THROW(TFileStream(dir.Path().string(), kReadShared), EFOpenError); // a folder
}

TEST(StreamPositions, AFileStreamCutBelowItsPositionIsPositionedAtItsEnd) {
    TTempDir dir;
    const std::string path = dir.File("f");
    struct TCase {
        // The smaller of 10, where the write ended, and the new size: cut to 4 it becomes 4, grown
        // to 12 it stays 10.
        int64 size, position; // position after SetSize
        std::string after;    // content after one more byte is written
    } cases[] = {
        {4, 4, "0123X"},
        {0, 0, "X"},
        {10, 10, "0123456789X"},
        {12, 10, std::string("0123456789X\0", 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        {
            // The path is the same for each case, so fmCreate also has to empty what the previous
            // one left.
            TFileStream file(path, fmCreate);
            file.WriteBuffer("0123456789", 10);
            file.SetSize(c.size);
            EXPECT_EQ(file.Position(), c.position);
            EXPECT_EQ(file.Size(), c.size);
            // Shows where the position really is: after growing to 12, X lands at offset 10 and
            // one zero byte remains behind it.
            file.WriteBuffer("X", 1);
        }
        EXPECT_EQ(ReadFile(path), c.after);
    }
}

TEST(Clock, CanBeInjected) {
    SetClock({[] { return TTimeOfDay{1, 2, 3, 456}; }, [] { return 0x12345678u; }});
    EXPECT_EQ(TickCount(), 0x12345678u);
    EXPECT_EQ(LocalTimeOfDay().millisecond, 456);
    // Without this, later tests in the same process would go on seeing the fixed time and tick
    // count.
    ResetClock();
    const TTimeOfDay now = LocalTimeOfDay();
    EXPECT_TRUE(now.hour >= 0 && now.hour < 24 && now.millisecond >= 0 && now.millisecond < 1000);
}

TEST(Entropy, FillsBuffers) {
    unsigned char a[64] = {}, b[64] = {};
    OsRandomBytes(a, sizeof a);
    OsRandomBytes(b, sizeof b);
    // Both buffers start as zeros, so a call that filled nothing would leave them equal and fail
    // here. Two random fills of 64 bytes match with a chance of 1 in 2^512. The explicit length
    // keeps zero bytes from ending the comparison early.
    EXPECT_NE(std::string(reinterpret_cast<char*>(a), 64), std::string(reinterpret_cast<char*>(b), 64));
}

} // namespace
