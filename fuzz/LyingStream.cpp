// Host streams that lie, and ends that are one stream. The first byte picks the scene, the next eight
// how far the input's size is misstated, the next one how its reads answer; the rest is the input.
//   - The library's in-memory input and a host's output that appends every write to that input (the
//     input reallocates under the driver): the output must be what a well-behaved output receives.
//   - A host's input that misstates its size and answers more than asked, less, or a negative count,
//     with a well-behaved output, an output that appends into the input, or the input as its own
//     output: only the library's errors, nothing read or written outside any buffer.
//   - A host's input whose reads are honest and only its size lies: no decoder takes what it refuses
//     from a well-behaved input, and what it takes decodes to the same bytes.
// Every reader runs: AES ECB and CBC and the key-storage stream both ways, Base64 both ways, the
// digests of streams.
#include <string>

#include "FuzzSupport.h"
#include "codecs/SZCRC32.h"
#include "engine/LbCipher.h"
#include "engine/LbClass.h"
#include "engine/LbProc.h"
#include "engine/LbString.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using namespace ruririvuda::fuzz;

namespace {

constexpr uint8 kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
// Appends into another stream stop past this, so a reader fed by its own output ends.
constexpr int64 kTeeLimit = 80 << 10;

// Appends bytes at the end of target without moving its position, up to kTeeLimit.
void AppendTo(TStream& target, const void* buffer, int64 count) {
    const int64 position = target.Position();
    if (target.Seek(0, soEnd) < kTeeLimit) target.WriteBuffer(buffer, count);
    target.SetPosition(position);
}

// A host's output over its own bytes that appends every write to another stream; SetSize does nothing.
class TTee : public THostStream {
public:
    explicit TTee(TStream& into) : into_(into) {}
    int64 Write(const void* buffer, int64 count) override {
        if (count > 0) AppendTo(into_, buffer, count);
        return THostStream::Write(buffer, count);
    }
    void SetSize(int64) override {}

private:
    TStream& into_;
};

enum class TReadLie : uint8 { None, More, Less, Negative, Huge };

// A host's input over a memory stream: the end it reports is off by sizeDelta, and its reads answer
// as readLie says; the bytes and the position stay the memory stream's own. Writes go to the memory
// stream too, so it can be its own output.
class TLiar : public TStream {
public:
    TLiar(TMemoryStream& bytes, int64 sizeDelta, TReadLie readLie)
        : bytes_(bytes), sizeDelta_(sizeDelta), readLie_(readLie) {}
    int64 Read(void* buffer, int64 count) override {
        const int64 n = bytes_.Read(buffer, count);
        switch (readLie_) {
        case TReadLie::None:
            return n;
        case TReadLie::More:
            return n > 0 ? n + 4096 : n;
        case TReadLie::Less:
            return n / 2;
        case TReadLie::Negative:
            return n > 0 ? -n : -1;
        case TReadLie::Huge:
            return n > 0 ? INT64_MAX : 0;
        }
        return n;
    }
    int64 Write(const void* buffer, int64 count) override {
        if (bytes_.Size() >= kTeeLimit) return 0;
        return bytes_.Write(buffer, count);
    }
    int64 Seek(int64 offset, TSeekOrigin origin) override {
        const int64 position = bytes_.Seek(offset, origin);
        if (origin != soEnd || offset != 0) return position;
        // Answers a wrong end: larger, smaller, negative.
        int64 lie;
        if (__builtin_add_overflow(position, sizeDelta_, &lie)) lie = sizeDelta_ > 0 ? INT64_MAX : INT64_MIN;
        return lie;
    }
    void SetSize(int64 size) override { bytes_.SetSize(std::max<int64>(size, 0)); }

private:
    TMemoryStream& bytes_;
    int64 sizeDelta_;
    TReadLie readLie_;
};

void RunAll(TStream& in, TStream& out) {
    const auto guarded = [](auto&& f) {
        try {
            f();
        } catch (const Exception&) {
        }
    };
    const int64 start = in.Seek(0, soCurrent);
    const auto rewind = [&] { in.Seek(start, soBeginning); };
    for (bool encrypt : {false, true}) {
        guarded([&] { RijndaelStreamECB(in, out, kKey, 32, encrypt); });
        rewind();
        guarded([&] { RijndaelStreamCBC(in, out, kKey, 16, encrypt); });
        rewind();
        guarded([&] { KeyStoreStream(in, out, kKey, encrypt); });
        rewind();
    }
    guarded([&] { Base64DecodeStream(in, out); });
    rewind();
    guarded([&] { Base64EncodeStream(in, out); });
    rewind();
    guarded([&] { Crc32OfStream(in); });
    rewind();
    guarded([&] {
        TSHA1Digest digest;
        SHA1OfStream(digest, in);
    });
    rewind();
    guarded([&] {
        TLbMD5 md5;
        md5.HashOfStream(in);
    });
}

using TDriver = void (*)(TStream&, TStream&, const void*, int32, bool);

// The decoders of a lying size with honest reads take nothing a well-behaved input's refuse.
void SizeLiesOnly(const std::string& input, int64 sizeDelta) {
    using TDecode = void (*)(TStream&, TStream&);
    const TDecode decoders[] = {
        [](TStream& in, TStream& out) { RijndaelStreamECB(in, out, kKey, 32, false); },
        [](TStream& in, TStream& out) { RijndaelStreamCBC(in, out, kKey, 16, false); },
        [](TStream& in, TStream& out) { KeyStoreStream(in, out, kKey, false); },
        [](TStream& in, TStream& out) { Base64DecodeStream(in, out); },
    };
    for (const TDecode decode : decoders) {
        const TOutcome lying = Run<TMemoryStream>([&](TMemoryStream& out) {
            TMemoryStream bytes(input);
            TLiar in(bytes, sizeDelta, TReadLie::None);
            decode(in, out);
        });
        const TOutcome honest = Run<TMemoryStream>([&](TMemoryStream& out) {
            THostStream in(input);
            decode(in, out);
        });
        // What a refusing decoder wrote before it found the fault may differ: the size can make it
        // refuse sooner.
        // A size that lies may make a decoder refuse what it would take (it may trust the size to
        // find the last block), never take what it refuses or give other bytes.
        if (lying.error.empty())
            Check(honest.error.empty() && lying.bytes == honest.bytes,
                  "a size that lies makes a decoder take what it refuses, or give other bytes");
    }
}

void TeeIntoMemoryInput(const std::string& input) {
    for (TDriver driver : {RijndaelStreamECB, RijndaelStreamCBC}) {
        TMemoryStream source(input), cipher;
        driver(source, cipher, kKey, 32, true);
        const std::string cipherBytes = cipher.DataString();
        for (const std::string& bytes : {cipherBytes, input}) {
            TMemoryStream in(bytes);
            const TOutcome teed = Run<TTee>([&](TTee& out) { driver(in, out, kKey, 32, false); }, in);
            const TOutcome wellBehaved = Run<TMemoryStream>([&](TMemoryStream& out) {
                TStringStream again(bytes);
                driver(again, out, kKey, 32, false);
            });
            Check(teed == wellBehaved, "an output that writes into the input changes the result");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) return 0;
    const uint8 scene = data[0];
    int64 sizeDelta;
    std::memcpy(&sizeDelta, data + 1, 8);
    const auto readLie = static_cast<TReadLie>(data[9] % 5);
    const std::string input(reinterpret_cast<const char*>(data + 10), size - 10);
    if (readLie == TReadLie::None) SizeLiesOnly(input, sizeDelta);
    switch (scene % 4) {
    case 0:
        TeeIntoMemoryInput(input);
        break;
    case 1: {
        TMemoryStream bytes(input);
        TLiar in(bytes, sizeDelta, readLie);
        TMemoryStream out;
        RunAll(in, out);
        break;
    }
    case 2: {
        TMemoryStream bytes(input);
        TLiar in(bytes, sizeDelta, readLie);
        TTee out(bytes);
        RunAll(in, out);
        break;
    }
    case 3: {
        TMemoryStream bytes(input);
        TLiar both(bytes, sizeDelta, readLie);
        RunAll(both, both);
        break;
    }
    }
    return 0;
}
