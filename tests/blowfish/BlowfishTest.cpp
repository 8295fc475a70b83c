#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "FastPaths.h"
#include "TestSupport.h"
#include "VectorFile.h"
#include "blowfish/Blowfish.h"
#include "platform/Cpu.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

const uint8* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8*>(s.data());
}

std::string Random(std::size_t n, uint32 seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

std::vector<TVectorCase> Vectors() {
    return ReadVectorFile("blowfish/blowfish.txt", {"mode", "key", "plain", "cipher"}, {"iv"});
}

TCipherMode ModeOf(const std::string& name) {
    if (name == "CBC") return CBC;
    if (name == "CFB64") return CFB;
    if (name == "OFB64") return OFB;
    return ECB;
}

// Every test runs through the portable one-block path, the interleaved blocks on shifts and, where the
// processor has it, on bextr.
class BlowfishPath : public TPathTest {
public:
    BlowfishPath() : TPathTest(BlowfishProvider) {}
};

#define BLOWFISH_PATHS(Suite)                                                                                \
    RURIRIVUDA_PATH_LIST(Suite, {"portable", false},                                                         \
                         {"interleaved", true, std::nullopt, {TCpuFeature::Bmi1}},     \
                         {"bextr", true, TCpuFeature::Bmi1})

BLOWFISH_PATHS(BlowfishPath);

// ---- core ----

TEST(BlowfishCore, InitialTablesAreTheDigitsOfPi) {
    TBlowCore core;
    LoadInitialTables(core);
    EXPECT_EQ(core.PArray[0], 0x243F6A88u);
    EXPECT_EQ(core.PArray[17], 0x8979FB1Bu);
    EXPECT_EQ(core.SBox[0][0], 0xD1310BA6u);
    EXPECT_EQ(core.SBox[3][255], 0x3AC372E6u); // word 1042
}

// Published ECB triples and key lengths 1 .. 24 through the work-block steps, with the halves
// big-endian; a core reading them the other way round, or one wrong digit of pi, fails them.
TEST(BlowfishCore, PublishedEcbVectors) {
    int checked = 0;
    for (const auto& c : Vectors()) {
        if (c["mode"] != "ECB") continue;
        SCOPED_TRACE(c.source);
        const std::string key = HexDecode(c["key"]), plain = HexDecode(c["plain"]);
        TBlowCore core;
        ExpandKey(core, Bytes(key), static_cast<int32>(key.size()));
        std::memcpy(core.WorkBlock, plain.data(), 8);
        EncryptWorkBlock(core);
        EXPECT_EQ(HexEncode(std::string(reinterpret_cast<char*>(core.WorkBlock), 8)), c["cipher"]);
        DecryptWorkBlock(core);
        EXPECT_EQ(std::memcmp(core.WorkBlock, plain.data(), 8), 0);
        ++checked;
    }
    EXPECT_EQ(checked, 58); // 34 key/plain/cipher triples and 24 key lengths
}

// Key bytes are cycled, so a key of two bytes equals the four-byte key of them twice; a second key
// replaces every table entry of the first.
TEST(BlowfishCore, KeySchedule) {
    auto expanded = [](const std::string& key, TBlowCore& core) {
        ExpandKey(core, Bytes(key), static_cast<int32>(key.size()));
    };
    TBlowCore a, b, fresh;
    expanded("\x12\x34", a);
    expanded("\x12\x34\x12\x34", b);
    EXPECT_EQ(std::memcmp(static_cast<TBlowfishTables*>(&a), static_cast<TBlowfishTables*>(&b),
                          sizeof(TBlowfishTables)),
              0);
    for (std::size_t n : {1u, 8u, 55u, 56u}) {
        const std::string key = Random(n, static_cast<uint32>(n));
        expanded(key, a);
        expanded(Random(56, 99), a);
        expanded(Random(56, 99), fresh);
        EXPECT_EQ(std::memcmp(static_cast<TBlowfishTables*>(&a), static_cast<TBlowfishTables*>(&fresh),
                              sizeof(TBlowfishTables)),
                  0);
    }
}

// The many-block calls, independent and serial, equal the block steps for every count around the
// four-block groups, in place and from one buffer into another, and leave the chain as the steps do.
TEST_P(BlowfishPath, ManyBlocksEqualOneBlockSteps) {
    TBlowCore core;
    const std::string key = "many-block key";
    ExpandKey(core, Bytes(key), static_cast<int32>(key.size()));
    for (std::size_t blocks = 0; blocks <= 9; ++blocks) {
        SCOPED_TRACE(blocks);
        const std::string in = Random(8 * blocks, static_cast<uint32>(blocks));
        const std::string iv = Random(8, 7);
        std::string ecbE(in.size(), '\0'), ecbD(in.size(), '\0'), cbc(in.size(), '\0'), cfb(in.size(), '\0');
        uint8 chainCbc[8], chainCfb[8];
        std::memcpy(chainCbc, iv.data(), 8);
        std::memcpy(chainCfb, iv.data(), 8);
        BlowfishBlocksECB(core, Bytes(in), reinterpret_cast<uint8*>(ecbE.data()), blocks, true);
        BlowfishBlocksECB(core, Bytes(in), reinterpret_cast<uint8*>(ecbD.data()), blocks, false);
        BlowfishBlocksCBCDecrypt(core, chainCbc, Bytes(in), reinterpret_cast<uint8*>(cbc.data()), blocks);
        std::string inPlace = in;
        BlowfishBlocksCFBDecrypt(core, chainCfb, Bytes(inPlace), reinterpret_cast<uint8*>(inPlace.data()),
                                 blocks);
        cfb = inPlace;
        // The serial directions, in place, each from the IV.
        std::string chained[3] = {in, in, in};
        uint8 chainEnd[3][8];
        const TChainedStep steps[3] = {TChainedStep::CBCEncrypt, TChainedStep::CFBEncrypt, TChainedStep::OFB};
        for (int s = 0; s < 3; ++s) {
            std::memcpy(chainEnd[s], iv.data(), 8);
            auto* bytes = reinterpret_cast<uint8*>(chained[s].data());
            BlowfishBlocksChained(core, chainEnd[s], bytes, bytes, blocks, steps[s]);
        }
        std::string prev = iv, cbcE = iv, cfbE = iv, ofb = iv;
        for (std::size_t i = 0; i < blocks; ++i) {
            const std::string block = in.substr(8 * i, 8);
            auto step = [&](const std::string& b, bool encrypt) {
                std::memcpy(core.WorkBlock, b.data(), 8);
                encrypt ? EncryptWorkBlock(core) : DecryptWorkBlock(core);
                return std::string(reinterpret_cast<char*>(core.WorkBlock), 8);
            };
            auto xored = [](std::string a, const std::string& b) {
                for (int k = 0; k < 8; ++k) a[k] = static_cast<char>(a[k] ^ b[k]);
                return a;
            };
            EXPECT_EQ(ecbE.substr(8 * i, 8), step(block, true));
            EXPECT_EQ(ecbD.substr(8 * i, 8), step(block, false));
            EXPECT_EQ(cbc.substr(8 * i, 8), xored(step(block, false), prev));
            EXPECT_EQ(cfb.substr(8 * i, 8), xored(block, step(prev, true)));
            prev = block;
            cbcE = step(xored(block, cbcE), true);
            cfbE = xored(block, step(cfbE, true));
            ofb = step(ofb, true);
            EXPECT_EQ(chained[0].substr(8 * i, 8), cbcE);
            EXPECT_EQ(chained[1].substr(8 * i, 8), cfbE);
            EXPECT_EQ(chained[2].substr(8 * i, 8), xored(block, ofb));
        }
        EXPECT_EQ(std::string(reinterpret_cast<char*>(chainEnd[0]), 8), cbcE);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(chainEnd[1]), 8), cfbE);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(chainEnd[2]), 8), ofb);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(chainCbc), 8), prev);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(chainCfb), 8), prev);
    }
}

// Every length from none to 4 x 4 blocks + 1, from one unaligned buffer into another and in place:
// each many-block call gives the portable path's bytes and chain.
TEST_P(BlowfishPath, EveryLengthAndBufferGivesThePortableBytes) {
    TBlowCore core;
    const std::string key = "every length";
    ExpandKey(core, Bytes(key), static_cast<int32>(key.size()));
    const auto lengths = UnitsUpTo(8, 4);
    const auto same = [](std::size_t n) { return n; };
    auto chained = [&](auto call) {
        return [&core, call](const uint8* in, uint8* out, std::size_t n) {
            uint8 chain[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            call(core, chain, in, out, n / 8);
            return std::string(reinterpret_cast<const char*>(chain), 8);
        };
    };
    for (bool encrypt : {true, false})
        ExpectSameBytesAsPortable(
            [&](const uint8* in, uint8* out, std::size_t n) {
                BlowfishBlocksECB(core, in, out, n / 8, encrypt);
                return std::string();
            },
            lengths, same, true);
    ExpectSameBytesAsPortable(chained(BlowfishBlocksCBCDecrypt), lengths, same, true);
    ExpectSameBytesAsPortable(chained(BlowfishBlocksCFBDecrypt), lengths, same, true);
    for (TChainedStep step : {TChainedStep::CBCEncrypt, TChainedStep::CFBEncrypt, TChainedStep::OFB})
        ExpectSameBytesAsPortable(chained([step](const TBlowfishTables& t, uint8* chain, const uint8* in,
                                                 uint8* out, std::size_t blocks) {
                                      BlowfishBlocksChained(t, chain, in, out, blocks, step);
                                  }),
                                  lengths, same, true);
}

// ---- component ----

// The published CBC, CFB64 and OFB64 example through the buffer operations; the 29-byte CFB and OFB
// texts are compared on their prefix, since each cipher byte depends only on the bytes before it.
TEST_P(BlowfishPath, PublishedChainingExample) {
    int checked = 0;
    for (const auto& c : Vectors()) {
        if (c["mode"] == "ECB") continue;
        SCOPED_TRACE(c.source);
        const std::string key = HexDecode(c["key"]), iv = HexDecode(c["iv"]);
        const std::string plain = HexDecode(c["plain"]), cipher = HexDecode(c["cipher"]);
        const int32 count = static_cast<int32>((plain.size() + 7) / 8 * 8);
        TBlowfish bf;
        bf.SetKeyFromText(key);
        bf.SetCipherMode(ModeOf(c["mode"]));
        for (bool encrypt : {true, false}) {
            const std::string& from = encrypt ? plain : cipher;
            const std::string& to = encrypt ? cipher : plain;
            bf.SetIVFromText(iv);
            std::memset(bf.WorkBuffer, 0, sizeof bf.WorkBuffer);
            std::memcpy(bf.WorkBuffer, from.data(), from.size());
            encrypt ? bf.EncryptBufferBlocks(count) : bf.DecryptBufferBlocks(count);
            EXPECT_EQ(HexEncode(std::string(reinterpret_cast<char*>(bf.WorkBuffer), to.size())),
                      HexEncode(to));
        }
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

TEST(BlowfishComponent, KeyAndReadinessErrors) {
    TBlowfish bf;
    ExpectThrowMessage<EKeyError>([&] { bf.EncryptBufferBlocks(8); }, "Blowfish: Key not set");
    std::string out = "kept";
    ExpectThrowMessage<EKeyError>([&] { bf.EncryptText("", out); }, "Blowfish: Key not set");
    EXPECT_EQ(out, "kept");
    for (std::size_t n : {0u, 57u, 300u}) {
        ExpectThrowMessage<EKeyError>([&] { bf.SetKeyFromText(std::string(n, 'k')); },
                                      "Blowfish: Key must be between 1 and 56 bytes");
        ExpectThrowMessage<EKeyError>([&] { bf.SetKeyFromBytes(Bytes(std::string(57, 'k')), 0, int32(n)); },
                                      "Blowfish: Key must be between 1 and 56 bytes");
    }
    ExpectThrowMessage<EKeyError>([&] { bf.SetKeyFromBytes(nullptr, 0, -1); },
                                  "Blowfish: Key must be between 1 and 56 bytes");
    ExpectThrowMessage<EKeyError>([&] { bf.EncryptText("x", out); }, "Blowfish: Key not set");

    // A rejected key leaves the earlier one in force.
    bf.SetKeyFromText(std::string(56, 'k'));
    std::string first, again;
    bf.EncryptText("abc", first);
    EXPECT_THROW(bf.SetKeyFromText(std::string(57, 'x')), EKeyError);
    bf.EncryptText("abc", again);
    EXPECT_EQ(first, again);

    for (TCipherMode mode : {CBC, CFB, OFB}) {
        bf.SetCipherMode(mode);
        ExpectThrowMessage<EKeyError>([&] { bf.EncryptText("abc", out); }, "Blowfish: IV not set");
        ExpectThrowMessage<EKeyError>([&] { bf.DecryptBufferBlocks(8); }, "Blowfish: IV not set");
    }
    // Counts outside whole blocks of the buffer are refused.
    bf.SetCipherMode(ECB);
    for (int32 count : {0, -8, 7, 4112})
        ExpectThrowMessage<EInputError>(
            [&] { bf.EncryptBufferBlocks(count); },
            "Blowfish: Buffer count must be a positive multiple of 8, at most 4104");
    bf.EncryptBufferBlocks(4104);
}

TEST(BlowfishComponent, IVIsFoldedOntoEightBytes) {
    TBlowfish a, b;
    a.SetIVFromText("0123456789abcdef");
    std::string folded(8, '\0');
    for (int i = 0; i < 8; ++i) folded[i] = static_cast<char>("01234567"[i] ^ "89abcdef"[i]);
    b.SetIVFromBytes(Bytes(folded), 7, 8);
    EXPECT_EQ(std::memcmp(a.ChainBlock(), b.ChainBlock(), 8), 0);
    a.SetIVFromText("abc");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.ChainBlock()), 8), std::string("abc\0\0\0\0\0", 8));
    // An empty IV is the zero IV and counts as set.
    a.SetIVFromText("");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.ChainBlock()), 8), std::string(8, '\0'));
    a.SetKeyFromText("key");
    a.SetCipherMode(CBC);
    std::string out;
    a.EncryptText("abc", out);
    EXPECT_EQ(out.size(), 11u);
}

// The chaining register runs on across operations and is reset only by setting an IV; ECB ignores it.
TEST(BlowfishComponent, ChainRunsOnAcrossOperations) {
    TBlowfish bf;
    bf.SetKeyFromText("chain key");
    std::string ecb1, ecb2;
    bf.EncryptText("8 bytes!", ecb1);
    bf.SetIVFromText("anything");
    bf.EncryptText("8 bytes!", ecb2);
    EXPECT_EQ(ecb1, ecb2);
    for (TCipherMode mode : {CBC, CFB, OFB}) {
        SCOPED_TRACE(int(mode));
        bf.SetCipherMode(mode);
        bf.SetIVFromText("the IV..");
        std::string c1, c2, c3;
        bf.EncryptText("8 bytes!", c1);
        bf.EncryptText("8 bytes!", c2);
        EXPECT_NE(c1, c2);
        bf.SetIVFromText("the IV..");
        bf.EncryptText("8 bytes!", c3);
        EXPECT_EQ(c1, c3);
        // A new key keeps the chain: decrypting from the restarted IV with the key set again works.
        bf.SetIVFromText("the IV..");
        bf.SetKeyFromText("chain key");
        std::string p1, p2;
        bf.DecryptText(c1, p1);
        bf.DecryptText(c2, p2);
        EXPECT_EQ(p1, "8 bytes!");
        EXPECT_EQ(p2, "8 bytes!");
    }
    // OFB decryption is the encryption transformation.
    bf.SetCipherMode(OFB);
    bf.SetStringMode(smNormal);
    bf.SetIVFromText("the IV..");
    std::memcpy(bf.WorkBuffer, "sixteen bytes...", 16);
    bf.EncryptBufferBlocks(16);
    const std::string once(reinterpret_cast<char*>(bf.WorkBuffer), 16);
    bf.SetIVFromText("the IV..");
    bf.EncryptBufferBlocks(16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bf.WorkBuffer), 16), "sixteen bytes...");
    bf.SetIVFromText("the IV..");
    std::memcpy(bf.WorkBuffer, once.data(), 16);
    bf.DecryptBufferBlocks(16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bf.WorkBuffer), 16), "sixteen bytes...");
}

// ---- Base64 form ----

TEST(BlowfishBase64, KnownFormsAndRoundTrips) {
    struct TCase {
        std::string bytes, text;
    };
    for (const TCase& c : {TCase{"", ""}, TCase{"a", "ME"}, TCase{"ab", "MK6"}, TCase{"abc", "MK7X"},
                           TCase{std::string("\0\0\0", 3), "++++"}, TCase{"\xFF\xFF\xFF", "zzzz"}}) {
        EXPECT_EQ(BlowfishBase64Encode(c.bytes), c.text);
        EXPECT_EQ(BlowfishBase64Decode(c.text), c.bytes);
    }
    for (std::size_t n = 0; n < 40; ++n) {
        const std::string bytes = Random(n, static_cast<uint32>(n));
        const std::string text = BlowfishBase64Encode(bytes);
        EXPECT_EQ(text.size(), (4 * n + 2) / 3);
        EXPECT_EQ(BlowfishBase64Decode(text), bytes);
    }
    // A final single character gives no byte; its bits are dropped unchecked.
    EXPECT_EQ(BlowfishBase64Decode("MK7Xz"), "abc");
    for (const std::string& bad : {std::string("MK7X="), std::string("MK 7X"), std::string("MK7X\n"),
                                   std::string("/"), std::string("M\0", 2), std::string("\xC3\xA9")})
        ExpectThrowMessage<EConvertError>([&] { BlowfishBase64Decode(bad); },
                                          "Blowfish: Error converting from Base64 - invalid character");
}

// ---- texts ----

TEST_P(BlowfishPath, TextLengthsAndRoundTripsInEveryMode) {
    TBlowfish bf;
    bf.SetKeyFromText("text key");
    for (TCipherMode mode : {ECB, CBC, CFB, OFB})
        for (TStringMode form : {smEncode, smNormal}) {
            SCOPED_TRACE(int(mode) * 10 + int(form));
            bf.SetCipherMode(mode);
            bf.SetStringMode(form);
            for (std::size_t n : {0u, 1u, 7u, 8u, 15u, 16u, 100u, 5000u}) {
                const std::string plain = Random(n, static_cast<uint32>(n));
                std::string cipher, back;
                bf.SetIVFromText("IV");
                bf.EncryptText(plain, cipher);
                const std::size_t padded = n == 0 ? 0 : (n / 8 + 1) * 8;
                EXPECT_EQ(cipher.size(), form == smNormal ? padded : (4 * padded + 2) / 3);
                bf.SetIVFromText("IV");
                bf.DecryptText(cipher, back);
                EXPECT_EQ(back, plain);
            }
        }
    std::string text = "the same text as input and output";
    bf.SetCipherMode(ECB);
    bf.EncryptText(text, text);
    bf.DecryptText(text, text);
    EXPECT_EQ(text, "the same text as input and output");
}

TEST(BlowfishText, MalformedCipherTexts) {
    TBlowfish bf;
    bf.SetKeyFromText("key");
    bf.SetCipherMode(CBC);
    bf.SetIVFromText("iv");
    const std::string tooShort = "Blowfish: Input not valid - too short";
    std::string out = "kept";
    for (std::size_t n = 1; n <= 10; ++n)
        ExpectThrowMessage<EInputError>([&] { bf.DecryptText(std::string(n, 'A'), out); }, tooShort);
    ExpectThrowMessage<EInputError>([&] { bf.DecryptText(std::string(15, 'A'), out); }, tooShort); // 11 bytes
    ExpectThrowMessage<EConvertError>([&] { bf.DecryptText("=", out); },
                                      "Blowfish: Error converting from Base64 - invalid character");
    ExpectThrowMessage<EConvertError>([&] { bf.DecryptText(std::string(22, 'A') + "=", out); },
                                      "Blowfish: Error converting from Base64 - invalid character");
    bf.SetStringMode(smNormal);
    for (std::size_t n : {1u, 7u, 9u, 15u})
        ExpectThrowMessage<EInputError>([&] { bf.DecryptText(std::string(n, 'A'), out); }, tooShort);
    // None of these moved the chain.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bf.ChainBlock()), 8),
              std::string("iv\0\0\0\0\0\0", 8));
}

// ---- streams and files ----

struct TBlowfishFiles : BlowfishPath {
    TTempDir dir;
};

BLOWFISH_PATHS(TBlowfishFiles);

std::string EncryptStream(TBlowfish& bf, const std::string& plain, bool encrypt = true) {
    TMemoryStream in(plain), out;
    encrypt ? bf.EncryptStreamTo(in, out) : bf.DecryptStreamTo(in, out);
    return out.DataString();
}

// Buffer, text, stream and file forms give the same cipher bytes from the same chain value, and
// decrypt back, in every mode; sizes about the 4096-byte chunks.
TEST_P(TBlowfishFiles, EveryFormGivesTheSameCipherText) {
    TBlowfish bf;
    bf.SetKeyFromText("form key");
    bf.SetStringMode(smNormal);
    for (TCipherMode mode : {ECB, CBC, CFB, OFB}) {
        bf.SetCipherMode(mode);
        for (std::size_t n : {1u, 4090u, 4095u, 4096u, 4097u, 8192u, 10000u}) {
            SCOPED_TRACE(std::to_string(int(mode)) + " " + std::to_string(n));
            const std::string plain = Random(n, static_cast<uint32>(n + mode));
            const std::size_t padded = (n / 8 + 1) * 8;
            std::string text;
            bf.SetIVFromText("IV");
            bf.EncryptText(plain, text);
            bf.SetIVFromText("IV");
            const std::string stream = EncryptStream(bf, plain);
            bf.SetIVFromText("IV");
            bf.EncryptFileTo(dir.Write("plain", plain), dir.File("cipher"));
            EXPECT_EQ(text.size(), padded);
            EXPECT_EQ(stream, text);
            EXPECT_EQ(ReadFile(dir.File("cipher")), text);
            if (padded <= 4104) { // the buffer form holds one chunk
                bf.SetIVFromText("IV");
                std::memcpy(bf.WorkBuffer, plain.data(), n);
                std::memset(bf.WorkBuffer + n, int(padded - n), padded - n);
                bf.EncryptBufferBlocks(int32(padded));
                EXPECT_EQ(std::string(reinterpret_cast<char*>(bf.WorkBuffer), padded), text);
            }
            bf.SetIVFromText("IV");
            TMemoryStream in(plain), asFile;
            bf.EncryptStreamAsFile(in, asFile);
            EXPECT_EQ(asFile.DataString(), text);
            bf.SetIVFromText("IV");
            EXPECT_EQ(EncryptStream(bf, text, false), plain);
            bf.SetIVFromText("IV");
            TMemoryStream cipherIn(text), backOut;
            bf.DecryptStreamAsFile(cipherIn, backOut);
            EXPECT_EQ(backOut.DataString(), plain);
            bf.SetIVFromText("IV");
            bf.DecryptFileTo(dir.File("cipher"), dir.File("back"));
            EXPECT_EQ(ReadFile(dir.File("back")), plain);
        }
    }
}

TEST_P(TBlowfishFiles, EmptyInputs) {
    TBlowfish bf;
    bf.SetKeyFromText("empty");
    // An empty stream gives nothing, and is not even checked for a key.
    TBlowfish unkeyed;
    EXPECT_EQ(EncryptStream(unkeyed, ""), "");
    EXPECT_EQ(EncryptStream(bf, "", false), "");
    // An empty file gives one block of padding, which decrypts to nothing.
    bf.EncryptFileTo(dir.Write("empty", ""), dir.File("cipher"));
    const std::string block = ReadFile(dir.File("cipher"));
    EXPECT_EQ(block.size(), 8u);
    bf.DecryptFileTo(dir.File("cipher"), dir.File("back"));
    EXPECT_EQ(ReadFile(dir.File("back")), "");
    // The stream forms that stand for files answer an empty input as the file forms do.
    TMemoryStream nothing, padding, back;
    bf.EncryptStreamAsFile(nothing, padding);
    EXPECT_EQ(padding.DataString(), block);
    bf.DecryptStreamAsFile(padding, back);
    EXPECT_EQ(back.Size(), 0);
    ExpectThrowMessage<EInputError>([&] { bf.DecryptStreamAsFile(nothing, back); },
                                    "Blowfish: Input not valid - too short");
    ExpectThrowMessage<EKeyError>([&] { unkeyed.EncryptStreamAsFile(nothing, back); },
                                  "Blowfish: Key not set");
    // The output stream is written from its start and not truncated.
    TMemoryStream in(std::string("abc")), out(std::string(20, 'x'));
    out.SetPosition(20);
    bf.EncryptStreamTo(in, out);
    EXPECT_EQ(out.DataString().substr(8), std::string(12, 'x'));
}

TEST_P(TBlowfishFiles, BadInputsAndFileErrors) {
    TBlowfish bf;
    ExpectThrowMessage<EKeyError>([&] { bf.EncryptFileTo(dir.File("none"), dir.File("out")); },
                                  "Blowfish: Key not set");
    bf.SetKeyFromText("files");
    const std::string tooShort = "Blowfish: Input not valid - too short";
    ExpectThrowMessage<EFileError>([&] { bf.EncryptFileTo(dir.File("none"), dir.File("out")); },
                                   "Blowfish: Input file not found");
    ExpectThrowMessage<EFileError>([&] { bf.DecryptFileTo(dir.File("none"), dir.File("out")); },
                                   "Blowfish: Input file not found");
    const std::string in = dir.Write("in", "some plain text");
    ExpectThrowMessage<EFileError>([&] { bf.EncryptFileTo(in, dir.File("no/such/folder/out")); },
                                   "Blowfish: Could not open output file");
    ExpectThrowMessage<EInputError>([&] { bf.DecryptFileTo(dir.Write("empty", ""), dir.File("out")); },
                                    tooShort);
    ExpectThrowMessage<EInputError>(
        [&] { bf.DecryptFileTo(dir.Write("ragged", "123456789"), dir.File("out")); }, tooShort);
    ExpectThrowMessage<EInputError>([&] { EncryptStream(bf, "123456789", false); }, tooShort);
    EXPECT_FALSE(std::filesystem::exists(dir.File("out")));

    // A pad count beyond the block is refused; a failed file operation leaves the target as it was.
    std::memset(bf.WorkBuffer, 0, 8);
    bf.WorkBuffer[7] = 9;
    bf.EncryptBufferBlocks(8);
    const std::string badPad(reinterpret_cast<char*>(bf.WorkBuffer), 8);
    const std::string message = "Blowfish: Input not valid - bad padding";
    ExpectThrowMessage<EInputError>([&] { EncryptStream(bf, badPad, false); }, message);
    const std::string target = dir.Write("target", "old content");
    ExpectThrowMessage<EInputError>([&] { bf.DecryptFileTo(dir.Write("bad", badPad), target); }, message);
    EXPECT_EQ(ReadFile(target), "old content");
    // A full chunk and then the bad block: the count applies to the final chunk only.
    bf.SetStringMode(smNormal);
    std::string longer = Random(4096, 1);
    bf.EncryptText(longer, longer);
    longer.resize(4096);
    ExpectThrowMessage<EInputError>([&] { EncryptStream(bf, longer + badPad, false); }, message);
}

// ---- padding checks ----

constexpr const char* kBadPadding = "Blowfish: Input not valid - bad padding";

// Whole blocks encrypted from the IV "the iv" in the component's mode, without padding: any last block
// a test wants. The chain runs on across the pieces the buffer holds.
std::string EncryptBlocks(TBlowfish& bf, std::string blocks) {
    bf.SetIVFromText("the iv");
    for (std::size_t at = 0; at < blocks.size(); at += TBlowfish::kChunkSize) {
        const std::size_t n = std::min<std::size_t>(TBlowfish::kChunkSize, blocks.size() - at);
        std::memcpy(bf.WorkBuffer, blocks.data() + at, n);
        bf.EncryptBufferBlocks(static_cast<int32>(n));
        std::memcpy(blocks.data() + at, bf.WorkBuffer, n);
    }
    return blocks;
}

struct TDecrypted {
    std::string error, bytes;
    bool operator==(const TDecrypted&) const = default;
};

void PrintTo(const TDecrypted& d, std::ostream* os) {
    *os << "{\"" << d.error << "\", " << d.bytes.size() << " bytes}";
}

enum TForm { kRawText, kBase64Text, kStream, kStreamAsFile };
constexpr TForm kForms[] = {kRawText, kBase64Text, kStream, kStreamAsFile};

// Decrypts from the IV "the iv" in one form: the plain bytes (what a stream got before an error) and
// the error's message.
TDecrypted Decrypt(TBlowfish& bf, TForm form, const std::string& cipher) {
    bf.SetIVFromText("the iv");
    TDecrypted d;
    TMemoryStream in(cipher), out;
    try {
        switch (form) {
        case kRawText:
            bf.SetStringMode(smNormal);
            bf.DecryptText(cipher, d.bytes);
            break;
        case kBase64Text:
            bf.SetStringMode(smEncode);
            bf.DecryptText(BlowfishBase64Encode(cipher), d.bytes);
            break;
        case kStream:
            bf.DecryptStreamTo(in, out);
            break;
        case kStreamAsFile:
            bf.DecryptStreamAsFile(in, out);
            break;
        }
    } catch (const EInputError& e) {
        d.error = e.what();
    }
    if (form == kStream || form == kStreamAsFile) d.bytes = out.DataString();
    return d;
}

// Every writer leaves 1 to 8 pad bytes that each hold their count n. A last block is refused unless
// it ends so: any pad byte damaged is refused, and so is a count moved past the block or onto bytes
// that do not hold it. The one other count that passes is 1, as a text ending in those pad bytes
// encrypts to the same block. Nothing of the last chunk is written then (a stream keeps the full
// chunks before it), in every mode and form.
TEST(BlowfishPadding, LastBlockMustHoldPadding) {
    TBlowfish bf;
    bf.SetKeyFromText("padding key");
    for (TCipherMode mode : {ECB, CBC, CFB, OFB}) {
        bf.SetCipherMode(mode);
        std::vector<std::size_t> lengths{4095, 4100};
        for (std::size_t n = 0; n <= 17; ++n) lengths.push_back(n);
        for (std::size_t n : lengths) {
            // Data bytes never hold a count of 1 to 8, so a count moved onto them always meets one.
            std::string plain = Random(n, static_cast<uint32>(n));
            for (char& c : plain) c = static_cast<char>(c | 0x10);
            const std::size_t pad = 8 - n % 8, padded = n + pad;
            const std::string padding(pad, static_cast<char>(pad));
            // The full chunks before the last one, which a stream writes before it looks at the padding.
            const std::string chunksBefore = plain.substr(0, (padded - 1) / 4096 * 4096);
            for (TForm form : kForms) {
                SCOPED_TRACE("mode " + std::to_string(int(mode)) + ", form " + std::to_string(int(form)) +
                             ", " + std::to_string(n) + " bytes");
                const auto decrypted = [&](const std::string& lastPadding) {
                    return Decrypt(bf, form, EncryptBlocks(bf, plain + lastPadding));
                };
                const bool stream = form == kStream || form == kStreamAsFile;
                const TDecrypted refused{kBadPadding, stream ? chunksBefore : ""};
                ASSERT_EQ(decrypted(padding), (TDecrypted{"", plain}));
                for (std::size_t at = 0; at + 1 < pad; ++at)
                    for (int bit = 0; bit < 8; ++bit) {
                        std::string damaged = padding;
                        damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
                        EXPECT_EQ(decrypted(damaged), refused) << "pad byte " << at << ", bit " << bit;
                    }
                for (std::size_t count = 0; count < 256; ++count) {
                    std::string last = padding;
                    last.back() = static_cast<char>(count);
                    const TDecrypted expected = count == pad ? TDecrypted{"", plain}
                                                : count == 1 ? TDecrypted{"", plain + padding.substr(1)}
                                                             : refused;
                    EXPECT_EQ(decrypted(last), expected) << "count " << count;
                }
            }
        }
    }
}

// A last block whose eight bytes all hold one value c: for c of 1 to 8 that is padding of c bytes (the
// rest of the block is data that happens to hold c), any other c is refused, 9 and 255 among them
// however well the bytes agree. Alone, where a count above 8 would cut more than the text holds, and
// after whole blocks and chunks.
TEST(BlowfishPadding, LastBlockOfOneRepeatedByte) {
    TBlowfish bf;
    bf.SetKeyFromText("padding key");
    for (TCipherMode mode : {ECB, CBC, CFB, OFB}) {
        bf.SetCipherMode(mode);
        for (const std::size_t before : {std::size_t{0}, std::size_t{8}, std::size_t{4096}}) {
            const std::string plain = Random(before, 27);
            const std::string chunksBefore = plain.substr(0, before / 4096 * 4096);
            for (int c = 0; c < 256; ++c) {
                const std::string last(8, static_cast<char>(c));
                const std::string cipher = EncryptBlocks(bf, plain + last);
                for (TForm form : kForms) {
                    const bool stream = form == kStream || form == kStreamAsFile;
                    const TDecrypted expected =
                        c >= 1 && c <= 8
                            ? TDecrypted{"", plain + last.substr(0, 8 - static_cast<std::size_t>(c))}
                            : TDecrypted{kBadPadding, stream ? chunksBefore : ""};
                    EXPECT_EQ(Decrypt(bf, form, cipher), expected)
                        << "mode " << int(mode) << ", form " << int(form) << ", " << before
                        << " bytes before, c = " << c;
                }
            }
        }
    }
}

// Under these wrong keys the last block of "nineteen plain byte" decrypts to garbage ending in a byte
// of 2 to 8: the text form took it, dropping that many bytes, and the file and stream forms took any
// count up to the chunk's size.
TEST_P(TBlowfishFiles, WrongKeyIsRefused) {
    struct TCase {
        TCipherMode mode;
        const char* wrongKey;
    };
    const std::string plain = "nineteen plain byte";
    const std::string target = dir.Write("target", "old content");
    for (const TCase& c : {TCase{ECB, "wrong key 63"}, TCase{CBC, "wrong key 124"}, TCase{CFB, "wrong key 1"},
                           TCase{OFB, "wrong key 4"}}) {
        SCOPED_TRACE(c.wrongKey);
        TBlowfish right, wrong;
        right.SetKeyFromText("right key");
        wrong.SetKeyFromText(c.wrongKey);
        for (TBlowfish* bf : {&right, &wrong}) bf->SetCipherMode(c.mode);
        right.SetIVFromText("the iv");
        const std::string cipher = dir.Write("cipher", EncryptStream(right, plain));
        for (TForm form : kForms) {
            EXPECT_EQ(Decrypt(right, form, ReadFile(cipher)), (TDecrypted{"", plain}));
            EXPECT_EQ(Decrypt(wrong, form, ReadFile(cipher)), (TDecrypted{kBadPadding, ""}));
        }
        wrong.SetIVFromText("the iv");
        ExpectThrowMessage<EInputError>([&] { wrong.DecryptFileTo(cipher, target); }, kBadPadding);
        EXPECT_EQ(ReadFile(target), "old content");
    }
}

} // namespace
