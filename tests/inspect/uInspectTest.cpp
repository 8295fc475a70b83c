// The inspection of files: each layout as the library writes it, damaged ones, texts, unknown bytes;
// which ciphers decrypt what under the keys given; the verdict on a compressed layout against the
// decompression's own; files that cannot be read; the JSON form.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "TestSupport.h"
#include "asym/DsaSupport.h"
#include "blowfish/Blowfish.h"
#include "engine/LbClass.h"
#include "inspect/uInspect.h"
#include "platform/Streams.h"
#include "services/BillData.h"
#include "services/CompressData.h"
#include "services/uScSignature.h"
#include "services/uZLibCompress.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

// The static gives the phrase one address for the whole run: TInspectKeys holds pointers to its
// keys, so what they point to must outlive each inspection.
const TSecretBytes& Phrase() {
    static const TSecretBytes phrase("the pass phrase", 15);
    return phrase;
}

// With no keys passed, the default empty set applies. The name "f" given here is the prefix of the
// reports the tests expect.
TInspectReport Inspect(const std::string& bytes, const TInspectKeys& keys = {}) {
    TStringStream in(bytes);
    return InspectStream(in, "f", keys);
}

// Returns the whole layout, the 8-byte size field and then the zlib stream, so the tests can cut
// it or damage it at known offsets.
std::string Compressed(const std::string& plain, TCompressionLevel level = clDefault) {
    TStringStream in(plain);
    TMemoryStream out;
    CompressStep(in, out, level);
    return out.DataString();
}

// Takes the layout by value and overwrites just its first 8 bytes. The stream stays as it was, so
// "abc" under a size field of 4 is still 19 bytes and still inflates to 3.
std::string WithSizeField(std::string layout, int64 size) {
    return layout.replace(0, 8, SizeField(size));
}

// The phrase has to be the one handed to the inspection for the result to decrypt. Key size and
// mode must also match what the inspection tries: 256 bits, ECB or CBC.
std::string Aes(const std::string& plain, TLbCipherMode mode, const TSecretBytes& phrase = Phrase()) {
    TLbRijndael aes;
    aes.SetKeySize(ks256);
    aes.SetCipherMode(mode);
    aes.SetKeyFromPassphrase(phrase.Data(), phrase.Size());
    TStringStream in(plain);
    TMemoryStream out;
    aes.EncryptStreamTo(in, out);
    return out.DataString();
}

// Keyed with Phrase() like Aes(), but yields the text form. The final newline must not stop
// decryption, while a break inside the text does, as one row of WhichKeyDecryptsIt shows.
std::string AesText(const std::string& plain, TLbCipherMode mode) {
    TLbRijndael aes;
    aes.SetKeySize(ks256);
    aes.SetCipherMode(mode);
    aes.SetKeyFromPassphrase(Phrase().Data(), Phrase().Size());
    return aes.EncryptText(plain) + "\n"; // as the tool prints it
}

// Given to the cipher as text here and to the inspection as raw bytes in WhichKeyDecryptsIt; both
// sides must use the same bytes, or no Blowfish row would decrypt.
const std::string kBlowfishKey = "my key", kBlowfishIV = "an iv";

// The newline is added to the text form alone, since an extra byte on raw cipher text would change
// its length and so what it fits. The IV is set in every mode, yet ECB output decrypts without it.
std::string Blowfish(const std::string& plain, TCipherMode mode, bool text) {
    TBlowfish bf;
    bf.SetCipherMode(mode);
    bf.SetStringMode(text ? smEncode : smNormal);
    bf.SetKeyFromText(kBlowfishKey);
    bf.SetIVFromText(kBlowfishIV);
    std::string out;
    bf.EncryptText(plain, out);
    return text ? out + "\n" : out;
}

// The FIPS 186 example key (512 bits) in the stored key layout.
std::string StoredKey(bool isPrivate, const char* phrase = nullptr) {
    TLbDSA dsa(nullptr);
    LoadFipsKeys(dsa);
    // The cast to the common base lets the conditional yield one reference type for both keys, so
    // the same code below protects and writes either of them.
    TLbAsymmetricKey& key = isPrivate ? static_cast<TLbAsymmetricKey&>(dsa.SigningKey) : dsa.VerifyingKey;
    // A null phrase leaves the key plain. The phrase has to be set before WriteToStream, which
    // produces the bytes that are returned.
    if (phrase) key.SetProtectionPhrase(phrase);
    TMemoryStream out;
    key.WriteToStream(out);
    return out.DataString();
}

std::string Signed(const std::string& plain) {
    // The service is reference counted: AddRef takes the reference that Release gives back at the
    // end, and the pointer is not used after that. Phrase() keys the cipher, so the inspection can
    // open the result with the same phrase.
    auto* service = new TSignature(Phrase());
    service->AddRef();
    service->SetP(EngineHex(Fips()["p"]));
    service->SetQ(EngineHex(Fips()["q"]));
    service->SetG(EngineHex(Fips()["g"]));
    service->SetX(EngineHex(Fips()["x"]));
    TStringStream data(plain);
    service->SignStreamInPlace(data);
    service->Release();
    return data.DataString();
}

// Compresses first and wraps the result as text after. The inspection reports the decompressed
// size, so "hello, bill" has to come back as 11 bytes whatever the text's length.
std::string Bill(const std::string& plain) {
    return BillText(Lzo1xCompress(plain));
}

// Bytes of every value, which no layout or text form reads.
std::string Binary(size_t n) {
    std::string s(n, '\0');
    // The values run 3, 10, 17 and so on modulo 256; 7 is odd, so 256 bytes in a row hold each
    // value once. Byte 8 is 59 (0x3B), whose low four bits are not zlib's method 8, so this never
    // passes for a compressed layout.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

// Flattens each decryption to one string, such as "aes ecb raw 20", so that whole lists compare at
// once, order included.
std::vector<std::string> Decrypts(const TInspectReport& r) {
    std::vector<std::string> out;
    for (const TDecryption& d : r.decrypts)
        out.push_back(d.cipher + " " + d.mode + " " + d.form + " " + std::to_string(d.plainSize));
    return out;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
    return out;
}

TEST(Inspect, WhatTheBytesHoldWithoutKeys) {
    // 19 bytes: 8 of size field, then 11 of zlib stream, made up of a 2-byte header, 5 bytes of
    // deflate data and a 4-byte checksum. The rows below cut and alter it by these offsets.
    const std::string abc = Compressed("abc");
    const std::string log = Mixed(100000);
    struct TRow {
        const char* what;
        std::string bytes;
        std::string report; // InspectText's
    };
    // The sizes decide what fits. 64 is a multiple of 16, so both AES modes fit; 72 is 32 + 40,
    // the signed layout, and a multiple of 8 but not of 16, so Blowfish fits and plain AES does
    // not; 100 is a multiple of neither. Stored blocks add 16 bytes to 100000: 2 of header, two
    // block headers of 5 and 4 of checksum.
    const TRow rows[] = {
        {"nothing", "", "f: empty\n"},
        {"the layout of abc", abc, "f: compressed layout, size field 3, zlib stream of 11 bytes, whole\n"},
        {"stored blocks", Compressed(log, clNone),
         "f: compressed layout, size field 100000, zlib stream of 100016 bytes, whole\n"},
        {"the tail of an older layout after it", abc + "tail!",
         "f: compressed layout, size field 3, zlib stream of 11 bytes, whole, 5 bytes after it\n"},
        {"a size field of 0 alone", SizeField(0), "f: compressed layout, size field 0, zlib stream of 0 bytes, whole\n"},
        {"the layout of nothing", Compressed(""),
         "f: compressed layout, size field 0, zlib stream of 8 bytes, whole\n"},
        {"a size field one more", WithSizeField(abc, 4),
         "f: compressed layout, size field 4, zlib stream of 11 bytes, not whole, 3 bytes inflated: Invalid "
         "compressed data: it ends before the size its size field records\n"},
        {"a size field one less", WithSizeField(abc, 2),
         "f: compressed layout, size field 2, zlib stream of 11 bytes, not whole, 3 bytes inflated: Invalid "
         "compressed data: the zlib stream is damaged (it holds more than its size field records)\n"},
        {"a size field no stream of its length reaches", WithSizeField(abc, int64(1) << 62),
         "f: compressed layout, size field 4611686018427387904, zlib stream of 11 bytes, not whole, 3 bytes "
         "inflated: Invalid compressed data: it ends before the size its size field records\n"},
        {"no checksum", abc.substr(0, abc.size() - 4),
         "f: compressed layout, size field 3, zlib stream of 7 bytes, not whole, 3 bytes inflated: Invalid "
         "compressed data: the zlib stream is damaged (it is cut off before its checksum)\n"},
        {"a wrong checksum", abc.substr(0, abc.size() - 1) + static_cast<char>(abc.back() ^ 1),
         "f: compressed layout, size field 3, zlib stream of 11 bytes, not whole, 3 bytes inflated: Invalid "
         "compressed data: the zlib stream is damaged (incorrect data check)\n"},
        {"cut short", Compressed(log).substr(0, 2000),
         "f: compressed layout, size field 100000, zlib stream of 1992 bytes, not whole, ... inflated: Invalid "
         "compressed data: it ends before the size its size field records\n"},
        {"a negative size field", WithSizeField(abc, -1), "f: unknown, 19 bytes\n"},
        {"a zlib header and nothing after it", SizeField(5) + "\x78\x9c",
         "f: compressed layout, size field 5, zlib stream of 2 bytes, not whole, 0 bytes inflated: Invalid "
         "compressed data: it ends before the size its size field records\n"},
        {"a zlib header over bytes that are no stream", SizeField(5) + "\x78\x9c" + std::string(6, '\xff'),
         "f: unknown, 16 bytes\n"
         "  fits: the compressed layout (a zlib header, but nothing inflates), AES ECB, Blowfish and a protected "
         "DSA key\n"},
        {"a private key", StoredKey(true), "f: DSA private key, plain, 512 bits\n"},
        {"a public key", StoredKey(false), "f: DSA public key, plain, 512 bits\n"},
        {"a key cut short", StoredKey(true).substr(0, 100), "f: unknown, 100 bytes\n"},
        {"bill data", Bill(log), "f: bill data, 100000 bytes decompressed\n"},
        {"bill data with line breaks", Bill("hello, bill") + "\r\n", "f: bill data, 11 bytes decompressed\n"},
        {"Base64", "aGVsbG8=\n", "f: Base64 text: rfc4648 (5 bytes)\n"},
        {"Base64 in lines", "aGVs\nbG8h\r\n", "f: Base64 text: rfc4648 (6 bytes)\n"},
        {"the table decoder's padding", "YWI-", "f: Base64 text: dash-padded (2 bytes) and blowfish (3 bytes)\n"},
        {"either alphabet", "YWJj", "f: Base64 text: rfc4648 (3 bytes) and blowfish (3 bytes)\n"},
        {"the Blowfish form", "cpcrCj6sYzQ\n", "f: Base64 text: blowfish (8 bytes)\n"},
        {"padding inside", "YQ==YQ==", "f: text, 8 bytes\n"},
        {"words", "hello, world\n", "f: text, 13 bytes\n"},
        {"a text whose bytes 8 and 9 read as a zlib header", "P6Ruxzw/hC3c0mY3M8FwffGSKHfhITaTJW+LV9yt6uw=\n",
         "f: Base64 text: rfc4648 (32 bytes)\n"},
        {"gzip", std::string("\x1f\x8b\x08\x00", 4) + Binary(60), "f: gzip (by its signature)\n"},
        {"zip", "PK\x03\x04" + Binary(60), "f: zip (by its signature)\n"},
        {"unknown bytes", Binary(100), "f: unknown, 100 bytes\n"},
        {"the size of cipher text", Binary(64),
         "f: unknown, 64 bytes\n  fits: AES ECB, AES CBC, Blowfish and a protected DSA key\n"},
        {"the size of a signed layout", Binary(72),
         "f: unknown, 72 bytes\n  fits: the signed layout (32 bytes of cipher text, 40 bytes of trailer), "
         "Blowfish and a protected DSA key\n"},
        {"a signed layout's size with a zero r", Binary(32) + std::string(20, '\0') + Binary(20),
         "f: unknown, 72 bytes\n  fits: Blowfish and a protected DSA key\n"},
        {"too large to be a key", Binary(4112), "f: unknown, 4112 bytes\n  fits: AES ECB, AES CBC and Blowfish\n"},
    };
    for (const TRow& row : rows) {
        const std::string got = InspectText(Inspect(row.bytes));
        // "..." stands for a count that depends on zlib's build.
        const auto dots = row.report.find("...");
        if (dots == std::string::npos) {
            EXPECT_EQ(got, row.report) << row.what;
            continue;
        }
        // Skips the three dots, leaving the part of the report that follows the unknown count.
        const std::string tail = row.report.substr(dots + 3);
        // The strict size comparison demands at least one character in place of the dots and keeps
        // the prefix and the tail from overlapping in a report that is too short.
        EXPECT_TRUE(got.size() > dots + tail.size() && got.compare(0, dots, row.report, 0, dots) == 0 &&
                    got.compare(got.size() - tail.size(), tail.size(), tail) == 0)
            << row.what << ": " << got;
    }
}

// Whole means exactly what decompression accepts, whatever the damage.
TEST(Inspect, WholeExactlyWhenDecompressionAccepts) {
    const std::string layout = Compressed(Mixed(300000), clFastest);
    // No input carries an expected verdict: DecompressStep decides, and the inspection has to
    // agree. These four start the list with an intact layout, a bare size field of 0, and bytes
    // left over after an end.
    std::vector<std::string> inputs{layout, SizeField(0), SizeField(0) + "x", Compressed("") + "tail"};
    // A cut at 9 splits the zlib header, one at 10 leaves the header alone, and the last one loses
    // a single byte of the checksum. The cast keeps the braced list of one type.
    for (size_t cut : {9u, 10u, 200u, 70000u, static_cast<unsigned>(layout.size() - 1)})
        inputs.push_back(layout.substr(0, cut));
    // Offsets 8 and 9 are the zlib header, 10 is the first deflate byte and the last falls inside
    // the checksum. Flipping 0x10 shifts the 16-bit header by 4096 or 16, neither a multiple of
    // 31, so its check fails. The layout must be longer than 90000 bytes for the indexing to hold.
    for (size_t at : {8u, 9u, 10u, 500u, 90000u, static_cast<unsigned>(layout.size() - 2)}) {
        std::string damaged = layout;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        inputs.push_back(damaged);
    }
    // 299999 and 300001 lie one either side of the true size; the others are far below or above
    // it.
    for (int64 size : {int64(0), int64(1), int64(299999), int64(300001), int64(1) << 40})
        inputs.push_back(WithSizeField(layout, size));
    for (const std::string& bytes : inputs) {
        const TInspectReport r = Inspect(bytes);
        TStringStream in(bytes);
        TMemoryStream out;
        bool accepted = true;
        // Only the library's Exception counts as a refusal; anything else thrown escapes and fails
        // the test.
        try {
            DecompressStep(in, out);
        } catch (const Exception&) {
            accepted = false;
        }
        // The format is checked too, because damage to the header can make the bytes unknown
        // rather than a compressed layout that is not whole.
        const bool whole = r.format == TInspectFormat::Compressed && r.compressed.whole;
        EXPECT_EQ(whole, accepted) << InspectText(r);
        // The sizes are compared only for accepted input, as a refused decompression may have
        // written part of its output.
        if (whole) {
            EXPECT_EQ(r.compressed.inflated, out.Size());
        }
    }
}

TEST(Inspect, WhichKeyDecryptsIt) {
    // 20 is a multiple of neither 8 nor 16, so a reported plain size of 20 shows that the block
    // ciphers' padding has been taken off and not counted.
    const std::string plain = "twenty bytes of data";
    const TSecretBytes otherPhrase("a phrase of another", 19), key(kBlowfishKey.data(), kBlowfishKey.size()),
        iv(kBlowfishIV.data(), kBlowfishIV.size()), protection("protect", 7), wrongProtection("wrong", 5);
    TInspectKeys aes;
    aes.passphrase = &Phrase();
    TInspectKeys otherAes;
    otherAes.passphrase = &otherPhrase;
    TInspectKeys blowfishEcb;
    blowfishEcb.blowfishKey = &key;
    // A copy that differs from blowfishEcb in its IV alone, so the CBC row that fails without the
    // IV fails for that reason only.
    TInspectKeys blowfish = blowfishEcb;
    blowfish.blowfishIV = &iv;
    struct TRow {
        const char* what;
        std::function<std::string()> make; // made afresh for each run: CBC draws a new chain block
        const TInspectKeys& keys;
        std::vector<std::string> decrypts;
        // The CBC layouts are random: another layout may pass its check by chance too.
        bool exact = true;
    };
    // An empty list means that nothing may decrypt. ECB, and Blowfish under its fixed key and IV,
    // give the same bytes on every run, so those rows can demand the exact list.
    const TRow rows[] = {
        {"AES ECB", [&] { return Aes(plain, cmECB); }, aes, {"aes ecb raw 20"}},
        {"AES ECB under another phrase", [&] { return Aes(plain, cmECB); }, otherAes, {}},
        {"AES ECB with no key given", [&] { return Aes(plain, cmECB); }, TInspectKeys{}, {}},
        {"AES CBC", [&] { return Aes(plain, cmCBC); }, aes, {"aes cbc raw 20"}, false},
        {"AES ECB text", [&] { return AesText("some text", cmECB); }, aes, {"aes ecb text 9"}},
        {"AES CBC text", [&] { return AesText("some text", cmCBC); }, aes, {"aes cbc text 9"}, false},
        {"AES ECB text in lines, which decryption refuses",
         [&] { return AesText("some text", cmECB).insert(8, "\n"); }, aes, {}},
        {"a signed layout", [&] { return Signed(plain); }, aes, {"aes cbc signed 20"}, false},
        {"Blowfish ECB, no IV given", [&] { return Blowfish(plain, ECB, false); }, blowfishEcb,
         {"blowfish ecb raw 20"}},
        {"Blowfish CBC", [&] { return Blowfish(plain, CBC, false); }, blowfish, {"blowfish cbc raw 20"}},
        {"Blowfish CFB", [&] { return Blowfish(plain, CFB, false); }, blowfish, {"blowfish cfb raw 20"}},
        {"Blowfish OFB", [&] { return Blowfish(plain, OFB, false); }, blowfish, {"blowfish ofb raw 20"}},
        {"Blowfish CBC without its IV", [&] { return Blowfish(plain, CBC, false); }, blowfishEcb, {}},
        {"Blowfish text", [&] { return Blowfish(plain, ECB, true); }, blowfish, {"blowfish ecb text 20"}},
        {"Blowfish OFB text", [&] { return Blowfish(plain, OFB, true); }, blowfish, {"blowfish ofb text 20"}},
    };
    for (const TRow& row : rows) {
        const std::vector<std::string> got = Decrypts(Inspect(row.make(), row.keys));
        if (row.exact) {
            EXPECT_EQ(got, row.decrypts) << row.what;
            continue;
        }
        // Rows that are not exact need each expected entry to be present and let extra ones pass;
        // Joined() shows the full list when one is absent.
        for (const std::string& d : row.decrypts)
            EXPECT_NE(std::find(got.begin(), got.end(), d), got.end()) << row.what << ": " << Joined(got);
    }

    // The two lengths just outside Blowfish's range: no bytes at all, and 57 where the cipher
    // takes at most 56. Either must raise an error rather than be reported as a key that decrypts
    // nothing.
    const TSecretBytes none, tooLong(std::string(57, 'k').data(), 57);
    for (const TSecretBytes* bad : {&none, &tooLong}) {
        TInspectKeys badKey;
        badKey.blowfishKey = bad;
        ExpectThrowMessage<EKeyError>([&] { Inspect(Blowfish(plain, ECB, false), badKey); },
                                      kBlowfishKeyLength);
    }

    TInspectKeys protectedKey;
    protectedKey.protection = &protection;
    EXPECT_EQ(InspectText(Inspect(StoredKey(true, "protect"), protectedKey)),
              "f: DSA private key, protected, 512 bits\n");
    protectedKey.protection = &wrongProtection;
    // Under the wrong phrase a protected key cannot be told from other bytes, so the verdict is
    // unknown, with the protected key kept among the layouts that fit.
    const TInspectReport wrong = Inspect(StoredKey(true, "protect"), protectedKey);
    EXPECT_EQ(wrong.format, TInspectFormat::Unknown);
    EXPECT_NE(std::find(wrong.fits.begin(), wrong.fits.end(), "protected-dsa-key"), wrong.fits.end());
}

TEST(Inspect, FilesAndWhatCannotBeRead) {
    TTempDir dir;
    const std::string layout = dir.Write("layout", Compressed("abc"));
    EXPECT_EQ(InspectText(InspectFile(layout, {})),
              layout + ": compressed layout, size field 3, zlib stream of 11 bytes, whole\n");
    // The reason after the name is the system's own text.
    for (const std::string& name : {dir.File("missing"), dir.Path().string()}) {
        // A missing file and a directory must both end in EFOpenError. ADD_FAILURE is reached only
        // if the call returns.
        try {
            InspectFile(name, {});
            ADD_FAILURE() << name << " was read";
        } catch (const EFOpenError& e) {
            // rfind from position 0 can match only at the start, so this tests the prefix and
            // leaves the system's reason after it free.
            EXPECT_EQ(e.Message().rfind("Cannot open file \"" + name + "\". ", 0), 0u) << e.Message();
        }
    }
}

TEST(Inspect, JsonForm) {
    // 24 bytes: 8 of size field, 11 of stream and the 5 of "tail!", which count as trailing bytes
    // and leave the layout whole.
    TStringStream layout(Compressed("abc") + "tail!");
    EXPECT_EQ(InspectJson(InspectStream(layout, "a.z", {})),
              R"({"file": "a.z", "size": 24, "format": "compressed", "compressed": {"size_field": 3, )"
              R"("stream_length": 11, "trailing_bytes": 5, "inflated": 3, "whole": true, "problem": null}, )"
              R"("fits": [], "signed": null, "decrypts": []})");
    // Keeping 15 of the 19 bytes drops exactly the checksum: the stream is 7 bytes long and all 3
    // plain bytes still inflate, yet the layout is not whole.
    TStringStream cut(Compressed("abc").substr(0, 15));
    EXPECT_EQ(InspectJson(InspectStream(cut, "cut", {})),
              R"({"file": "cut", "size": 15, "format": "compressed", "compressed": {"size_field": 3, )"
              R"("stream_length": 7, "trailing_bytes": 0, "inflated": 3, "whole": false, )"
              R"j("problem": "Invalid compressed data: the zlib stream is damaged (it is cut off before its )j"
              R"j(checksum)"}, "fits": [], "signed": null, "decrypts": []})j");
    TStringStream key(StoredKey(false));
    EXPECT_EQ(InspectJson(InspectStream(key, "k", {})),
              R"({"file": "k", "size": )" + std::to_string(StoredKey(false).size()) +
                  R"(, "format": "dsa-key", "dsa_key": {"key": "public", "protected": false, "bits": 512}, )"
                  R"("fits": [], "signed": null, "decrypts": []})");
    // The same four characters give 2 bytes when the dash is padding and 3 when it is an ordinary
    // character, so both forms are listed.
    TStringStream text("YWI-");
    EXPECT_EQ(InspectJson(InspectStream(text, "t", {})),
              R"({"file": "t", "size": 4, "format": "base64", "base64": [{"form": "dash-padded", "decoded_size": 2}, )"
              R"({"form": "blowfish", "decoded_size": 3}], "fits": [], "signed": null, "decrypts": []})");
    const TSecretBytes phrase("p", 1);
    TInspectKeys keys;
    keys.passphrase = &phrase;
    // One plain byte fills one 16-byte block. Blowfish fits that size too, but with no Blowfish
    // key given only AES appears among the decryptions.
    TStringStream ecb(Aes("x", cmECB, phrase));
    EXPECT_EQ(InspectJson(InspectStream(ecb, "e", keys)),
              R"({"file": "e", "size": 16, "format": "unknown", "fits": ["aes-ecb", "blowfish", )"
              R"("protected-dsa-key"], "signed": null, "decrypts": [{"cipher": "aes", "mode": "ecb", )"
              R"("form": "raw", "plain_size": 1}]})");
    // Names are bytes: quotes, backslashes and controls escaped, what is no UTF-8 replaced.
    EXPECT_EQ(InspectErrorJson("a\"b\\c\n\xff\xc3\xa9", "Cannot open file"),
              "{\"file\": \"a\\\"b\\\\c\\u000a\xEF\xBF\xBD\xC3\xA9\", \"error\": \"Cannot open file\"}");
}

} // namespace
