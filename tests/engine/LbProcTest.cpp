#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FastPaths.h"
#include "TestSupport.h"
#include "VectorFile.h"
#include "engine/LbCipher.h"
#include "engine/LbProc.h"
#include "engine/LbString.h"
#include "platform/Clock.h"
#include "platform/Cpu.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

const std::string kKey256 = HexDecode("603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4");

std::string Pattern(std::size_t n, unsigned seed = 1) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

uint8* U(std::string& s, std::size_t at = 0) {
    return reinterpret_cast<uint8*>(s.data() + at);
}

// The drivers take the input straight from the memory of the library's own in-memory streams, and
// write the output straight into it, and go through Read and Write with any other stream; a subclass
// is another stream. Each driver test runs with both kinds, for input and output alike.
// The copying kind counts the bytes that pass through its Read and Write, so the tests can check that
// the drivers did not take its memory directly.
class TCopyingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int64 Read(void* buffer, int64 count) override {
        const int64 n = TMemoryStream::Read(buffer, count);
        read += n;
        return n;
    }
    int64 Write(const void* buffer, int64 count) override {
        const int64 n = TMemoryStream::Write(buffer, count);
        written += n;
        return n;
    }
    int64 read = 0, written = 0;
};

// Starts the input's count afresh, for a stream driven more than once.
void ResetCount(TStream& in) {
    if (auto* copying = dynamic_cast<TCopyingStream*>(&in)) copying->read = 0;
}

// With the copying kind, every byte the input moved past and every byte of the (empty at first)
// output went through Read and Write.
void ExpectThroughCalls(TStream& in, int64 inStart, TMemoryStream& out) {
    const auto* copyingIn = dynamic_cast<TCopyingStream*>(&in);
    const auto* copyingOut = dynamic_cast<TCopyingStream*>(&out);
    if (copyingIn != nullptr) {
        EXPECT_EQ(copyingIn->read, in.Position() - inStart);
    }
    if (copyingOut != nullptr) {
        EXPECT_EQ(copyingOut->written, out.Size());
    }
}

bool copyingInput = false;

std::unique_ptr<TMemoryStream> In(const std::string& bytes) {
    if (copyingInput) return std::make_unique<TCopyingStream>(bytes);
    return std::make_unique<TStringStream>(bytes);
}

std::unique_ptr<TMemoryStream> Out(const std::string& bytes = "") {
    if (copyingInput) return std::make_unique<TCopyingStream>(bytes);
    return std::make_unique<TMemoryStream>(bytes);
}

class RijndaelDriver : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { copyingInput = GetParam(); }
    void TearDown() override { copyingInput = false; }
};

INSTANTIATE_TEST_SUITE_P(Streams, RijndaelDriver, ::testing::Values(false, true),
                         [](const auto& p) { return std::string(p.param ? "copying" : "inMemory"); });

// The layouts built block by block from the single-block operation, as the stored format defines them.
std::string FinalBlock(const std::string& plain) {
    const std::size_t r = plain.size() % 16;
    std::string f = plain.substr(plain.size() - r);
    f.resize(16, '\0');
    f[15] = static_cast<char>(r);
    return f;
}

std::string EcbReference(const std::string& key, const std::string& plain) {
    TRijndaelContext c;
    RijndaelInit(key.data(), static_cast<int32>(key.size()), c, true);
    std::string out = plain.substr(0, plain.size() / 16 * 16) + FinalBlock(plain);
    for (std::size_t i = 0; i < out.size(); i += 16) RijndaelBlock(c, U(out, i));
    return out;
}

// The CBC layout after the given chain block.
std::string CbcReference(const std::string& key, const std::string& chainBlock, const std::string& plain) {
    TRijndaelContext c;
    RijndaelInit(key.data(), static_cast<int32>(key.size()), c, true);
    std::string out = chainBlock + plain.substr(0, plain.size() / 16 * 16) + FinalBlock(plain);
    for (std::size_t i = 16; i < out.size(); i += 16) RijndaelBlockCBC(c, U(out, i - 16), U(out, i));
    return out;
}

using TDriver = void (*)(TStream&, TStream&, const void*, int32, bool);

std::string Drive(TDriver driver, const std::string& input, bool encrypt, const std::string& key = kKey256) {
    const auto inStream = In(input);
    TMemoryStream& in = *inStream;
    const auto outStream = Out();
    TMemoryStream& out = *outStream;
    driver(in, out, key.data(), static_cast<int32>(key.size()), encrypt);
    ExpectThroughCalls(in, 0, out);
    return out.DataString();
}

std::string Ecb(const std::string& input, bool encrypt) {
    return Drive(RijndaelStreamECB, input, encrypt);
}
std::string Cbc(const std::string& input, bool encrypt) {
    return Drive(RijndaelStreamCBC, input, encrypt);
}

struct TOutcomeOf {
    std::string error, bytes;
    bool operator==(const TOutcomeOf&) const = default;
};

void PrintTo(const TOutcomeOf& o, std::ostream* os) {
    *os << "{\"" << o.error << "\", " << o.bytes.size() << " bytes " << HexEncode(o.bytes) << "}";
}

// Runs the driver, expects "Invalid file format", and answers what was written before it.
std::string WrittenBeforeFailure(TDriver driver, TStream& in, bool encrypt,
                                 const std::string& key = kKey256) {
    const auto outStream = Out();
    TMemoryStream& out = *outStream;
    const int64 start = in.Position();
    ResetCount(in);
    ExpectThrowMessage<ECipherException>(
        [&] { driver(in, out, key.data(), static_cast<int32>(key.size()), encrypt); }, "Invalid file format");
    ExpectThroughCalls(in, start, out);
    return out.DataString();
}

// Whole blocks encrypted one by one: ECB, and CBC after the given chain block.
std::string EcbBlocks(std::string plain) {
    TRijndaelContext c;
    RijndaelInit(kKey256.data(), 32, c, true);
    for (std::size_t i = 0; i < plain.size(); i += 16) RijndaelBlock(c, U(plain, i));
    return plain;
}

std::string CbcBlocks(const std::string& chain, const std::string& plain) {
    TRijndaelContext c;
    RijndaelInit(kKey256.data(), 32, c, true);
    std::string out = chain + plain;
    for (std::size_t i = 16; i < out.size(); i += 16) RijndaelBlockCBC(c, U(out, i - 16), U(out, i));
    return out;
}

TEST_P(RijndaelDriver, LayoutSizesAndRoundTrips) {
    for (std::size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 100}) {
        SCOPED_TRACE(n);
        const std::string plain = Pattern(n);
        const std::string ecb = Ecb(plain, true), cbc = Cbc(plain, true);
        EXPECT_EQ(ecb.size(), 16 * (n / 16 + 1));
        EXPECT_EQ(cbc.size(), 16 * (n / 16 + 2));
        EXPECT_EQ(ecb, EcbReference(kKey256, plain));
        EXPECT_EQ(cbc, CbcReference(kKey256, cbc.substr(0, 16), plain));
        EXPECT_EQ(Ecb(ecb, false), plain);
        EXPECT_EQ(Cbc(cbc, false), plain);
    }
    // A multiple of 16 (the empty input too) ends with a final block of 16 zero bytes.
    EXPECT_EQ(Ecb(Ecb("", true), false), "");
    TRijndaelContext c;
    RijndaelInit(kKey256.data(), 32, c, false);
    std::string last = Ecb(Pattern(16), true).substr(16);
    RijndaelBlock(c, U(last));
    EXPECT_EQ(last, std::string(16, '\0'));
}

// The chain block is E(S): S starts with the timer's low byte read twice; the rest is random, so two
// encryptions differ even when the timer stands still.
TEST_P(RijndaelDriver, CbcChainBlockFromTimerAndRandomBytes) {
    uint32 tick = 0x1234;
    SetClock({nullptr, [&tick] { return tick++; }});
    const std::string plain = Pattern(40);
    const std::string a = Cbc(plain, true);
    tick = 0x1234;
    const std::string b = Cbc(plain, true);
    ResetClock();
    TRijndaelContext c;
    RijndaelInit(kKey256.data(), 32, c, false);
    std::string seedA = a.substr(0, 16), seedB = b.substr(0, 16);
    RijndaelBlock(c, U(seedA));
    RijndaelBlock(c, U(seedB));
    EXPECT_EQ(HexEncode(seedA.substr(0, 2)), "3435");
    EXPECT_EQ(HexEncode(seedB.substr(0, 2)), "3435");
    EXPECT_NE(seedA.substr(2), seedB.substr(2));
    EXPECT_NE(a.substr(16), b.substr(16));
    EXPECT_EQ(Cbc(a, false), plain);
    EXPECT_EQ(Cbc(b, false), plain);
}

TEST_P(RijndaelDriver, OutputIsWrittenAtItsPositionAndNotTruncated) {
    const auto inStream = In("0123456789");
    TMemoryStream& in = *inStream;
    const auto outStream = Out("previous bytes!!");
    TMemoryStream& out = *outStream;
    out.SetPosition(8);
    RijndaelStreamECB(in, out, kKey256.data(), 32, true);
    EXPECT_EQ(out.Position(), 24);
    EXPECT_EQ(out.DataString(), "previous" + EcbReference(kKey256, "0123456789"));

    const auto bigStream = In(Pattern(100));

    TMemoryStream& big = *bigStream;
    const auto longerStream = Out(std::string(200, 'x'));
    TMemoryStream& longer = *longerStream;
    RijndaelStreamECB(big, longer, kKey256.data(), 32, true);
    EXPECT_EQ(longer.Size(), 200);
    EXPECT_EQ(longer.DataString().substr(0, 112), EcbReference(kKey256, Pattern(100)));
}

TEST_P(RijndaelDriver, ShortCipherTextsAreRefusedWithNothingWritten) {
    const std::string cipher = Cbc(Pattern(20), true); // 48 bytes
    for (std::size_t n = 0; n < 32; ++n) {
        SCOPED_TRACE(n);
        if (n < 16) {
            const auto inStream = In(cipher.substr(0, n));
            TMemoryStream& in = *inStream;
            EXPECT_EQ(WrittenBeforeFailure(RijndaelStreamECB, in, false), "");
            EXPECT_EQ(in.Position(), 0); // refused before reading: not a whole number of blocks
        }
        const auto inStream = In(cipher.substr(0, n));
        TMemoryStream& in = *inStream;
        EXPECT_EQ(WrittenBeforeFailure(RijndaelStreamCBC, in, false), "");
    }
}

// No writer of the layouts leaves bytes after the last whole block, so a cipher text with 1 to 15 of
// them (1 to 7 for the key-storage cipher), appended or left by a cut, is refused in every form before
// anything is read or written: streams, files (the target left as it was) and texts.
std::string KeyStore(const std::string& input, bool encrypt);

TEST_P(RijndaelDriver, BytesAfterTheLastWholeBlockAreRefusedInEveryForm) {
    TTempDir dir;
    const uint8 storeKey[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6}; // KeyStore's
    auto stream = [](TDriver driver) {
        return [driver](const std::string& cipher) {
            const auto inStream = In(cipher);
            const std::string written = WrittenBeforeFailure(driver, *inStream, false);
            EXPECT_EQ(inStream->Position(), 0);
            return written;
        };
    };
    auto file = [&dir](decltype(&RijndaelFileECB) form) {
        return [&dir, form](const std::string& cipher) {
            const std::string target = dir.Write("target.bin", "old content");
            ExpectThrowMessage<ECipherException>(
                [&] { form(dir.Write("in.bin", cipher), target, kKey256.data(), 32, false); },
                "Invalid file format");
            return ReadFile(target) == "old content" ? std::string() : "target changed";
        };
    };
    auto text = [](decltype(&RijndaelStringECB) form) {
        return [form](const std::string& cipher) {
            TStringStream bytes(cipher);
            TMemoryStream base64;
            Base64EncodeStream(bytes, base64);
            ExpectThrowMessage<ECipherException>(
                [&] { form(base64.DataString(), kKey256.data(), 32, false); }, "Invalid file format");
            return std::string();
        };
    };
    struct TForm {
        const char* name;
        std::size_t blockSize;
        std::function<std::string(const std::string&)> encrypt, refuse; // refuse: what was written
    };
    const TForm forms[] = {
        {"ECB stream", 16, [](const std::string& p) { return Ecb(p, true); }, stream(RijndaelStreamECB)},
        {"CBC stream", 16, [](const std::string& p) { return Cbc(p, true); }, stream(RijndaelStreamCBC)},
        {"ECB file", 16, [](const std::string& p) { return Ecb(p, true); }, file(RijndaelFileECB)},
        {"CBC file", 16, [](const std::string& p) { return Cbc(p, true); }, file(RijndaelFileCBC)},
        {"ECB text", 16, [](const std::string& p) { return Ecb(p, true); }, text(RijndaelStringECB)},
        {"CBC text", 16, [](const std::string& p) { return Cbc(p, true); }, text(RijndaelStringCBC)},
        {"key-storage stream", 8, [](const std::string& p) { return KeyStore(p, true); },
         [&storeKey](const std::string& cipher) {
             const auto inStream = In(cipher);
             TMemoryStream out;
             ExpectThrowMessage<ECipherException>([&] { KeyStoreStream(*inStream, out, storeKey, false); },
                                                  "Invalid file format");
             EXPECT_EQ(inStream->Position(), 0);
             return out.DataString();
         }},
    };
    for (const TForm& form : forms)
        for (const std::size_t n : {0, 37, 100000}) {
            const std::string cipher = form.encrypt(Pattern(n, 11));
            for (std::size_t tail = 1; tail < form.blockSize; ++tail) {
                SCOPED_TRACE(std::string(form.name) + ", " + std::to_string(n) + " plain bytes, " +
                             std::to_string(tail) + " after the last block");
                EXPECT_EQ(form.refuse(cipher + Pattern(tail, 12)), ""); // appended
                EXPECT_EQ(form.refuse(cipher.substr(0, cipher.size() - form.blockSize + tail)), ""); // cut
            }
        }
}

// The block count comes from the whole size, so an input that is not at its start runs short: the
// blocks that could be read whole are written, as block-by-block processing writes them, then the
// failure; the input is left at its end.
TEST_P(RijndaelDriver, InputNotAtItsStartFailsAfterTheWholeBlocks) {
    struct TCase {
        std::size_t size, position;
    };
    // Small; one where the full blocks are all there but the remainder is not; larger than the
    // working buffer, short in the middle of it.
    for (const TCase c :
         {TCase{40, 5}, TCase{20, 2}, TCase{40, 16}, TCase{200000, 1000}, TCase{131072, 65536}}) {
        SCOPED_TRACE(std::to_string(c.size) + "@" + std::to_string(c.position));
        const std::string plain = Pattern(c.size);
        const std::size_t q = c.size / 16, avail = c.size - c.position;
        const std::size_t whole = std::min(q, avail / 16);
        const std::string readable = plain.substr(c.position, whole * 16);

        const auto inStream = In(plain);

        TMemoryStream& in = *inStream;
        in.SetPosition(static_cast<int64>(c.position));
        const std::string ecb = WrittenBeforeFailure(RijndaelStreamECB, in, true);
        EXPECT_EQ(in.Position(), static_cast<int64>(c.size));
        EXPECT_EQ(ecb, EcbReference(kKey256, readable).substr(0, whole * 16));

        in.SetPosition(static_cast<int64>(c.position));
        const std::string cbc = WrittenBeforeFailure(RijndaelStreamCBC, in, true);
        ASSERT_EQ(cbc.size(), 16 + whole * 16);
        EXPECT_EQ(cbc, CbcReference(kKey256, cbc.substr(0, 16), readable).substr(0, cbc.size()));
    }
}

// Decrypting from block 1 on: the count still says q blocks, so every remaining block is read as a
// middle block and written whole (the final block too, count byte and all) before the last read fails.
TEST_P(RijndaelDriver, DecryptingFromInsideTheInputFailsAfterTheWholeBlocks) {
    for (std::size_t n : {40, 100000}) {
        SCOPED_TRACE(n);
        const std::string plain = Pattern(n);
        const std::size_t q = n / 16;
        const std::string expected = plain.substr(16, (q - 1) * 16) + FinalBlock(plain);
        for (TDriver driver : {RijndaelStreamECB, RijndaelStreamCBC}) {
            const std::string cipher = Drive(driver, plain, true);
            const auto inStream = In(cipher);
            TMemoryStream& in = *inStream;
            in.SetPosition(16);
            EXPECT_SAME_TEXT(WrittenBeforeFailure(driver, in, false), expected);
            EXPECT_EQ(in.Position(), static_cast<int64>(cipher.size()));
        }
    }
}

// A final count above 15 comes only from a wrong key or damaged data: refused, and nothing of the
// final block is written; the blocks before it are.
TEST_P(RijndaelDriver, FinalCountAbove15IsRefused) {
    const std::string chain = Pattern(16, 9);
    for (std::size_t blocks : {0, 1, 5000}) {
        const std::string before = Pattern(16 * blocks);
        for (int count : {16, 0x80, 0xFF, 15}) {
            SCOPED_TRACE(std::to_string(blocks) + " blocks, count " + std::to_string(count));
            std::string plain = before + std::string(16, '\x33');
            plain.back() = static_cast<char>(count);
            const std::string ecb = EcbBlocks(plain), cbc = CbcBlocks(chain, plain);
            if (count == 15) {
                EXPECT_SAME_TEXT(Ecb(ecb, false), before + std::string(15, '\x33'));
                EXPECT_SAME_TEXT(Cbc(cbc, false), before + std::string(15, '\x33'));
                continue;
            }
            const auto inEcbStream = In(ecb);
            TMemoryStream& inEcb = *inEcbStream;
            const auto inCbcStream = In(cbc);
            TMemoryStream& inCbc = *inCbcStream;
            EXPECT_SAME_TEXT(WrittenBeforeFailure(RijndaelStreamECB, inEcb, false), before);
            EXPECT_SAME_TEXT(WrittenBeforeFailure(RijndaelStreamCBC, inCbc, false), before);
        }
    }
}

// The three layouts with a final block holding a count: each as whole blocks encrypted the way the
// layout chains them (so a test can make any final block), and its stream decryption.
struct TCountLayout {
    const char* name;
    std::size_t blockSize;
    std::string (*encryptBlocks)(const std::string& blocks, const std::string& key);
    TDriver decrypt; // key bytes as the layout's driver takes them
};

const uint8 kKeyStoreKey[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
const std::string kChainBlock = HexDecode("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");

std::string RijndaelEcbBlocks(const std::string& blocks, const std::string& key) {
    TRijndaelContext c;
    RijndaelInit(key.data(), static_cast<int32>(key.size()), c, true);
    std::string out = blocks;
    for (std::size_t i = 0; i < out.size(); i += 16) RijndaelBlock(c, U(out, i));
    return out;
}

std::string RijndaelCbcBlocks(const std::string& blocks, const std::string& key) {
    TRijndaelContext c;
    RijndaelInit(key.data(), static_cast<int32>(key.size()), c, true);
    std::string out = kChainBlock + blocks;
    for (std::size_t i = 16; i < out.size(); i += 16) RijndaelBlockCBC(c, U(out, i - 16), U(out, i));
    return out;
}

std::string KeyStoreBlocks(const std::string& blocks, const std::string& key) {
    auto context = std::make_unique<TKeyStoreContext>();
    KeyStoreCipherInit(reinterpret_cast<const uint8*>(key.data()), *context);
    std::string out = blocks;
    for (std::size_t i = 0; i < out.size(); i += 8) KeyStoreCipherBlock(*context, U(out, i), true);
    return out;
}

void KeyStoreDriver(TStream& in, TStream& out, const void* key, int32, bool encrypt) {
    KeyStoreStream(in, out, static_cast<const uint8*>(key), encrypt);
}

const TCountLayout kCountLayouts[] = {
    {"AES ECB", 16, RijndaelEcbBlocks, RijndaelStreamECB},
    {"AES CBC", 16, RijndaelCbcBlocks, RijndaelStreamCBC},
    {"key storage", 8, KeyStoreBlocks, KeyStoreDriver},
};

std::string KeyOf(const TCountLayout& layout) {
    return layout.blockSize == 8 ? std::string(reinterpret_cast<const char*>(kKeyStoreKey), 16) : kKey256;
}

// What a decryption gave: the bytes written, and the error's message (empty when none).
TOutcomeOf DecryptOutcome(const TCountLayout& layout, const std::string& cipher, const std::string& key) {
    const auto inStream = In(cipher);
    const auto outStream = Out();
    TOutcomeOf outcome;
    try {
        layout.decrypt(*inStream, *outStream, key.data(), static_cast<int32>(key.size()), false);
    } catch (const ECipherException& e) {
        outcome.error = e.what();
    }
    outcome.bytes = outStream->DataString();
    return outcome;
}

// The final block F of r real bytes is refused unless it is one an encryption writes: zero bytes from
// r to the count byte, and a count of r. Every fill byte takes part in the check, so damage to any of
// them is refused, with the blocks before written and nothing of F. Only a count moved into the zero
// fill passes: that block is what the text with those zero bytes appended encrypts to, so the layout
// cannot tell. A count moved into the real bytes (never zero here) or past the block is refused.
TEST_P(RijndaelDriver, FinalBlockMustBeOneTheLayoutWrites) {
    for (const TCountLayout& layout : kCountLayouts) {
        const std::size_t b = layout.blockSize;
        const std::string key = KeyOf(layout);
        const std::string refusedMessage = "Invalid file format";
        for (std::size_t n = 0; n <= 2 * b + 1; ++n) {
            SCOPED_TRACE(std::string(layout.name) + ", " + std::to_string(n) + " bytes");
            std::string plain = Pattern(n, static_cast<unsigned>(n));
            for (char& c : plain) c = static_cast<char>(c | 1);
            const std::size_t r = n % b;
            const std::string before = plain.substr(0, n - r);
            std::string final = plain.substr(n - r);
            final.resize(b, '\0');
            final[b - 1] = static_cast<char>(r);
            const auto decrypted = [&](const std::string& last) {
                return DecryptOutcome(layout, layout.encryptBlocks(before + last, key), key);
            };
            ASSERT_EQ(decrypted(final), (TOutcomeOf{"", plain}));
            for (std::size_t at = r; at + 1 < b; ++at)
                for (int bit = 0; bit < 8; ++bit) {
                    std::string damaged = final;
                    damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
                    EXPECT_EQ(decrypted(damaged), (TOutcomeOf{refusedMessage, before}))
                        << "fill byte " << at << ", bit " << bit;
                }
            for (std::size_t count = 0; count < 256; ++count) {
                std::string last = final;
                last[b - 1] = static_cast<char>(count);
                const TOutcomeOf expected = count >= r && count < b
                                                ? TOutcomeOf{"", plain + std::string(count - r, '\0')}
                                                : TOutcomeOf{refusedMessage, before};
                EXPECT_EQ(decrypted(last), expected) << "count " << count;
            }
        }
    }
}

// Under these wrong keys the final block of "abc" decrypts to count bytes 11 (AES ECB), 6 (AES CBC)
// and 2 (key storage) with garbage around them: taken when only the count was checked, as about one
// wrong key in 16 (in 8) was. A cipher text of whole blocks before it changes nothing.
TEST_P(RijndaelDriver, WrongKeyIsRefused) {
    for (const TCountLayout& layout : kCountLayouts) {
        SCOPED_TRACE(layout.name);
        const std::size_t b = layout.blockSize;
        const std::string key = KeyOf(layout);
        std::string wrong = key;
        wrong.back() = b == 8 ? '\x2C' : '\x0D';
        for (const std::string& plain : {std::string("abc"), std::string(3 * b, 'p') + "abc"}) {
            std::string blocks = plain;
            blocks.resize((plain.size() / b + 1) * b, '\0');
            blocks.back() = static_cast<char>(plain.size() % b);
            const std::string cipher = layout.encryptBlocks(blocks, key);
            ASSERT_EQ(DecryptOutcome(layout, cipher, key), (TOutcomeOf{"", plain}));
            EXPECT_EQ(DecryptOutcome(layout, cipher, wrong).error, "Invalid file format");
        }
    }
}

TEST_P(RijndaelDriver, KeyLengthsOutsideTheRuleAreRefusedBeforeWriting) {
    const auto inStream = In("abc");
    TMemoryStream& in = *inStream;
    TMemoryStream out;
    const uint8 key[40] = {};
    ExpectThrowMessage<Exception>([&] { RijndaelStreamCBC(in, out, key, 20, true); }, "Invalid key length");
    EXPECT_EQ(out.Size(), 0);
}

class DriverPath : public TPathTest {
public:
    DriverPath() : TPathTest(RijndaelProvider) {}
};

// Larger than the working buffer, not a whole number of blocks; compared with the single-block
// layout and decrypted on the other path as well.
TEST_P(DriverPath, LargeInputsMatchTheLayoutOnBothPaths) {
    const std::string plain = Pattern(3 * 65536 + 1000 + 5, 7);
    for (int32 keyLength : {16, 24, 32}) {
        SCOPED_TRACE(keyLength);
        const std::string key = kKey256.substr(0, static_cast<std::size_t>(keyLength));
        const std::string ecb = Drive(RijndaelStreamECB, plain, true, key);
        const std::string cbc = Drive(RijndaelStreamCBC, plain, true, key);
        EXPECT_SAME_TEXT(ecb, EcbReference(key, plain));
        EXPECT_SAME_TEXT(cbc, CbcReference(key, cbc.substr(0, 16), plain));
        EXPECT_SAME_TEXT(Drive(RijndaelStreamECB, ecb, false, key), plain);
        EXPECT_SAME_TEXT(Drive(RijndaelStreamCBC, cbc, false, key), plain);
        const bool allowed = FastPathsAllowed();
        SetFastPathsAllowed(!allowed);
        EXPECT_SAME_TEXT(Drive(RijndaelStreamECB, ecb, false, key), plain);
        EXPECT_SAME_TEXT(Drive(RijndaelStreamCBC, cbc, false, key), plain);
        SetFastPathsAllowed(allowed);
    }
}

RURIRIVUDA_PATH_LIST(DriverPath, {"portable", false},
                     {"aesni", true, TCpuFeature::AesNi, {TCpuFeature::Vaes}},
                     {"vaes", true, TCpuFeature::Vaes, {TCpuFeature::Avx512f}},
                     {"vaes512", true, TCpuFeature::Avx512f, {}, TCpuFeature::Vaes});

std::string KeyStore(const std::string& input, bool encrypt) {
    const uint8 key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    const auto inStream = In(input);
    TMemoryStream& in = *inStream;
    TMemoryStream out;
    KeyStoreStream(in, out, key, encrypt);
    return out.DataString();
}

TEST_P(RijndaelDriver, KeyStoreRoundTripsAndLayout) {
    for (std::size_t n = 0; n <= 40; ++n) {
        SCOPED_TRACE(n);
        const std::string plain = Pattern(n, 3);
        const std::string cipher = KeyStore(plain, true);
        EXPECT_EQ(cipher.size(), 8 * (n / 8 + 1));
        EXPECT_EQ(KeyStore(cipher, false), plain);
    }
    EXPECT_EQ(KeyStore("8 bytes!", true).size(), 16u);
    const std::string large = Pattern(100003, 4);
    EXPECT_SAME_TEXT(KeyStore(KeyStore(large, true), false), large);
}

TEST(KeyStoreStream, ShortInputsAndCountsAbove7AreRefused) {
    const uint8 key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    const std::string cipher = KeyStore("twelve bytes", true);
    for (std::size_t n = 0; n < 8; ++n) {
        const auto inStream = In(cipher.substr(0, n));
        TMemoryStream& in = *inStream;
        TMemoryStream out;
        ExpectThrowMessage<ECipherException>([&] { KeyStoreStream(in, out, key, false); },
                                             "Invalid file format");
        EXPECT_EQ(out.Size(), 0);
    }
    auto context = std::make_unique<TKeyStoreContext>();
    KeyStoreCipherInit(key, *context);
    std::string blocks = "complete"
                         "12345678";
    blocks[15] = 8;
    KeyStoreCipherBlock(*context, U(blocks), true);
    KeyStoreCipherBlock(*context, U(blocks, 8), true);
    const auto inStream = In(blocks);
    TMemoryStream& in = *inStream;
    TMemoryStream out;
    ExpectThrowMessage<ECipherException>([&] { KeyStoreStream(in, out, key, false); }, "Invalid file format");
    EXPECT_EQ(out.DataString(), "complete");
}

TEST(RijndaelFile, RoundTripsAndOpenFailures) {
    TTempDir dir;
    const std::string plain = Pattern(70000, 5);
    const std::string source = dir.Write("plain.bin", plain);
    RijndaelFileECB(source, dir.File("ecb.bin"), kKey256.data(), 32, true);
    RijndaelFileCBC(source, dir.File("cbc.bin"), kKey256.data(), 32, true);
    EXPECT_SAME_TEXT(ReadFile(dir.File("ecb.bin")), EcbReference(kKey256, plain));
    EXPECT_EQ(ReadFile(dir.File("cbc.bin")).size(), plain.size() / 16 * 16 + 32);
    // An existing output is replaced.
    dir.Write("back.bin", std::string(100000, 'z'));
    RijndaelFileECB(dir.File("ecb.bin"), dir.File("back.bin"), kKey256.data(), 32, false);
    EXPECT_SAME_TEXT(ReadFile(dir.File("back.bin")), plain);
    RijndaelFileCBC(dir.File("cbc.bin"), dir.File("back.bin"), kKey256.data(), 32, false);
    EXPECT_SAME_TEXT(ReadFile(dir.File("back.bin")), plain);

    // A missing input: the open error names the file, and no output is created.
    for (auto file : {RijndaelFileECB, RijndaelFileCBC}) {
        const std::string missing = dir.File("missing.bin");
        try {
            file(missing, dir.File("never.bin"), kKey256.data(), 32, true);
            ADD_FAILURE() << "no error";
        } catch (const EFOpenError& e) {
            EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(dir.File("never.bin")));
    }

    // A failure during processing leaves the target as it was: absent, or with its old content.
    dir.Write("short.bin", ReadFile(dir.File("ecb.bin")).substr(0, 40));
    ExpectThrowMessage<ECipherException>(
        [&] { RijndaelFileECB(dir.File("short.bin"), dir.File("part.bin"), kKey256.data(), 32, false); },
        "Invalid file format");
    EXPECT_FALSE(std::filesystem::exists(dir.File("part.bin")));
    dir.Write("part.bin", "old content");
    ExpectThrowMessage<ECipherException>(
        [&] { RijndaelFileCBC(dir.File("short.bin"), dir.File("part.bin"), kKey256.data(), 32, false); },
        "Invalid file format");
    EXPECT_EQ(ReadFile(dir.File("part.bin")), "old content");

    // A file as its own output is replaced by its complete result.
    RijndaelFileCBC(source, source, kKey256.data(), 32, true);
    RijndaelFileCBC(source, source, kKey256.data(), 32, false);
    EXPECT_SAME_TEXT(ReadFile(source), plain);
}

} // namespace

namespace {

// A host's stream that forwards every call to a memory stream it does not own: two of them over one
// memory stream are an input and an output that are one stream, which the drivers cannot tell.
class TForwardingStream : public TStream {
public:
    explicit TForwardingStream(TMemoryStream& target) : target_(target) {}
    int64 Read(void* buffer, int64 count) override { return target_.Read(buffer, count); }
    int64 Write(const void* buffer, int64 count) override { return target_.Write(buffer, count); }
    int64 Seek(int64 offset, TSeekOrigin origin) override { return target_.Seek(offset, origin); }
    void SetSize(int64 size) override { target_.SetSize(size); }

private:
    TMemoryStream& target_;
};

struct TOutcome {
    std::string error, bytes;
    int64 position;
    bool operator==(const TOutcome&) const = default;
};

// One stream as both input and output makes no sense, but must stay within its bytes and give what
// the same driver gives with a host's input and output that are secretly one stream (the plain way
// through Read and Write).
TEST(RijndaelDriverAliasing, OneStreamAsInputAndOutput) {
    const std::string plain = Pattern(100000);
    for (TDriver driver : {RijndaelStreamECB, RijndaelStreamCBC}) {
        for (bool encrypt : {true, false}) {
            SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
            const std::string input = encrypt ? plain : Drive(driver, plain, true);
            const auto run = [&](bool sameObject) {
                TMemoryStream s(input);
                TForwardingStream in(s), out(s);
                TOutcome outcome;
                try {
                    if (sameObject)
                        driver(s, s, kKey256.data(), 32, encrypt);
                    else
                        driver(in, out, kKey256.data(), 32, encrypt);
                } catch (const std::exception& e) {
                    outcome.error = e.what();
                }
                outcome.bytes = s.DataString();
                outcome.position = s.Position();
                return outcome;
            };
            TOutcome aliased = run(true), forwarded = run(false);
            if (encrypt && driver == RijndaelStreamCBC) {
                // The random chain block lands over the input's start, so only the sizes can agree.
                EXPECT_EQ(aliased.bytes.size(), forwarded.bytes.size());
                aliased.bytes = forwarded.bytes = "";
            }
            EXPECT_TRUE(aliased == forwarded);
            // The output lands where the input is still to be read, so neither direction gets through.
            EXPECT_EQ(aliased.error, "Invalid file format");
        }
    }
}

// A host's output that also appends every write to the in-memory input (a tee into it) and whose
// SetSize does nothing: the input reallocates while the driver is decrypting it. The output must be
// what a well-behaved output receives, and the input must end with those bytes appended.
class TTeeIntoInput : public TStream {
public:
    explicit TTeeIntoInput(TMemoryStream& input) : input_(input) {}
    int64 Read(void* buffer, int64 count) override { return own_.Read(buffer, count); }
    int64 Write(const void* buffer, int64 count) override {
        const int64 position = input_.Position();
        input_.Seek(0, soEnd);
        input_.WriteBuffer(buffer, count);
        input_.SetPosition(position);
        return own_.Write(buffer, count);
    }
    int64 Seek(int64 offset, TSeekOrigin origin) override { return own_.Seek(offset, origin); }
    void SetSize(int64) override {}
    std::string Bytes() const { return own_.DataString(); }

private:
    TMemoryStream& input_;
    TMemoryStream own_;
};

TEST(RijndaelDriverAliasing, OutputThatWritesIntoTheInput) {
    for (std::size_t n : {40, 70000}) {
        const std::string plain = Pattern(n, 11);
        for (TDriver driver : {RijndaelStreamECB, RijndaelStreamCBC}) {
            SCOPED_TRACE(std::to_string(n) + (driver == RijndaelStreamECB ? " ECB" : " CBC"));
            TMemoryStream source(plain), cipher;
            driver(source, cipher, kKey256.data(), 32, true);
            const std::string cipherBytes = cipher.DataString();
            cipher.SetPosition(0);
            TTeeIntoInput tee(cipher);
            driver(cipher, tee, kKey256.data(), 32, false);
            TStringStream again(cipherBytes);
            TMemoryStream wellBehaved;
            driver(again, wellBehaved, kKey256.data(), 32, false);
            EXPECT_SAME_TEXT(tee.Bytes(), wellBehaved.DataString());
            EXPECT_SAME_TEXT(tee.Bytes(), plain);
            EXPECT_SAME_TEXT(cipher.DataString(), cipherBytes + plain);
        }
    }
}

} // namespace

namespace {

TRijndaelContext Schedule(bool encrypt) {
    TRijndaelContext context{};
    RijndaelInit(kKey256.data(), 32, context, encrypt);
    return context;
}

// The pieces, made out of order on streams of their own, then the final block, against the stream
// driver over the same input.
std::string ByPieces(const std::string& input, bool cbc, bool encrypt, std::size_t pieceBytes) {
    const TRijndaelPieces pieces(Schedule(encrypt), cbc, encrypt, static_cast<int64>(input.size()), pieceBytes);
    std::vector<std::string> made(static_cast<std::size_t>(pieces.Pieces()));
    for (std::size_t i = made.size(); i-- > 0;) {
        TStringStream own(input);
        std::string buffer(pieceBytes, '\0');
        buffer.resize(pieces.MakePiece(own, i, U(buffer)));
        made[i] = buffer;
        EXPECT_EQ(pieces.PieceEnd(i), static_cast<int64>(std::min<std::size_t>(
                                          (cbc ? 16 : 0) + (i + 1) * pieceBytes,
                                          encrypt ? input.size() / 16 * 16 : input.size() - 16)));
    }
    TStringStream in(input), out;
    for (const std::string& piece : made) out.WriteBuffer(piece.data(), static_cast<int64>(piece.size()));
    pieces.WriteFinal(in, out);
    return out.DataString();
}

std::string ByStream(const std::string& input, bool cbc, bool encrypt) {
    TStringStream in(input), out;
    (cbc ? RijndaelStreamCBC : RijndaelStreamECB)(in, out, kKey256.data(), 32, encrypt);
    return out.DataString();
}

} // namespace

TEST(RijndaelPieces, MatchTheStreamDrivers) {
    for (std::size_t size : {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{47},
                             std::size_t{64}, std::size_t{1000}, std::size_t{4096}, std::size_t{4111}}) {
        for (std::size_t pieceBytes : {std::size_t{16}, std::size_t{64}, std::size_t{1024}}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, pieces of " + std::to_string(pieceBytes));
            const std::string plain = Pattern(size, static_cast<unsigned>(size + 1));
            const std::string ecb = ByPieces(plain, false, true, pieceBytes);
            EXPECT_EQ(ecb, ByStream(plain, false, true));
            EXPECT_EQ(ByPieces(ecb, false, false, pieceBytes), plain);
            // CBC encryption is one chain; its cipher text is decrypted in pieces.
            EXPECT_EQ(ByPieces(ByStream(plain, true, true), true, false, pieceBytes), plain);
        }
    }
}

TEST(RijndaelPieces, RefuseWhatTheStreamDriversRefuse) {
    const std::string plain = Pattern(100);
    const std::string ecb = ByStream(plain, false, true), cbc = ByStream(plain, true, true);
    std::string damaged = ecb;
    damaged.back() = static_cast<char>(damaged.back() ^ 1); // the final block deciphers to noise
    struct TCase {
        const char* what;
        std::string input;
        bool cbc;
    };
    const TCase cases[] = {
        {"ECB, a byte appended", ecb + "x", false},
        {"CBC, cut by a byte", cbc.substr(0, cbc.size() - 1), true},
        {"ECB, empty", "", false},
        {"CBC, the chain block alone", cbc.substr(0, 16), true},
        {"ECB, a final block no writer makes", damaged, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(ByStream(c.input, c.cbc, false), ECipherException);
        try {
            ByPieces(c.input, c.cbc, false, 32);
            ADD_FAILURE() << "taken";
        } catch (const ECipherException& e) {
            EXPECT_STREQ(e.what(), "Invalid file format");
        }
    }
    EXPECT_THROW(TRijndaelPieces(Schedule(true), true, true, 100, 32), Exception);
}
