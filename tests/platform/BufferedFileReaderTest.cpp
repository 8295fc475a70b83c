// The buffered file reader answers every read, seek and size as the file stream does, while asking the
// system for large pieces; its read errors are the file stream's, naming the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "TestSupport.h"
#include "codecs/SZCRC32.h"
#include "engine/LbCipher.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

std::string RandomBytes(std::size_t n) {
    std::mt19937 gen(31);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// A step of a caller: read count bytes (count >= 0), or seek (count < 0: -1 to offset from the start,
// -2 by offset from the position, -3 from the end), or ask the size (-4).
struct TStep {
    int64 count, offset;
};

// What a caller sees of a stream under the steps: every answer and every byte read.
std::string Observe(TStream& stream, const std::vector<TStep>& steps) {
    std::string seen;
    std::string buffer;
    for (const auto& step : steps) {
        int64 answer = 0;
        if (step.count >= 0) {
            buffer.assign(static_cast<std::size_t>(step.count), '\0');
            answer = stream.Read(buffer.data(), step.count);
            seen.append(buffer, 0, static_cast<std::size_t>(answer));
        } else if (step.count == -4) {
            answer = stream.Size();
        } else {
            const TSeekOrigin origin = step.count == -1 ? soBeginning : step.count == -2 ? soCurrent : soEnd;
            answer = stream.Seek(step.offset, origin);
        }
        seen += "|" + std::to_string(answer) + "@" + std::to_string(stream.Position()) + "|";
    }
    return seen;
}

TEST(BufferedFileReader, AnswersAsTheFileStream) {
    TTempDir dir;
    const std::size_t size = 3 * TBufferedFileReader::kBufferBytes + 1000;
    const std::string file = dir.Write("data", RandomBytes(size));
    const int64 kBuffer = static_cast<int64>(TBufferedFileReader::kBufferBytes);
    const std::vector<std::vector<TStep>> cases = {
        // The digests' 1 KiB pieces to the end and past it.
        std::vector<TStep>(size / 1024 + 3, TStep{1024, 0}),
        // Odd pieces across the buffer's edges, then pieces read straight into the caller's buffer.
        {{1, 0}, {7, 0}, {kBuffer - 9, 0}, {2, 0}, {65536, 0}, {65537, 0}, {kBuffer * 4, 0}, {5, 0}},
        // Seeks within and beyond what was read ahead, the size asked between reads, an empty read.
        {{100, 0},
         {-2, -50},
         {10, 0},
         {-4, 0},
         {10, 0},
         {-2, 300000},
         {0, 0},
         {20, 0},
         {-1, 5},
         {3, 0},
         {-3, -10},
         {1024, 0},
         {-1, static_cast<int64>(size) + 10},
         {10, 0}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        TFileStream plain(file, kReadShared);
        TBufferedFileReader buffered(file, kReadShared);
        EXPECT_EQ(Observe(buffered, cases[i]), Observe(plain, cases[i]));
    }
    // A write after reads lands where the caller's position is, not where the read-ahead stopped.
    {
        TBufferedFileReader stream(file, fmOpenReadWrite);
        char bytes[10];
        stream.ReadBuffer(bytes, sizeof bytes);
        stream.WriteBuffer("XY", 2);
        EXPECT_EQ(stream.Position(), 12);
    }
    const std::string back = ReadFile(file);
    EXPECT_EQ(back.substr(10, 2), "XY");
    EXPECT_EQ(back.size(), size);
}

// The system's read error (here the I/O error that this process's memory file gives at address 0)
// reaches the caller as the file stream raises it, through the reader and the file digests over it.
TEST(BufferedFileReader, ReadErrorsNameTheFile) {
    const std::string name = "/proc/self/mem";
    if (!std::filesystem::exists(name)) GTEST_SKIP() << "no " << name << " to fail a read";
    auto message = [](auto&& read) -> std::string {
        try {
            read();
        } catch (const EReadError& e) {
            return e.Message();
        }
        return "no error";
    };
    char byte = 0;
    const std::string expected = message([&] {
        TFileStream file(name, kReadShared);
        file.Read(&byte, 1);
    });
    EXPECT_EQ(expected.rfind("Cannot read file \"" + name + "\". ", 0), 0u) << expected;
    EXPECT_EQ(message([&] {
                  TBufferedFileReader file(name, kReadShared);
                  file.Read(&byte, 1);
              }),
              expected);
    EXPECT_EQ(message([&] { Crc32OfFile(name); }), expected);
    TSHA1Digest digest;
    EXPECT_EQ(message([&] { SHA1OfFile(digest, name); }), expected);
}

} // namespace
