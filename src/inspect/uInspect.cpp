/*
 * Finds out what a stream holds by its bytes and turns the finding into JSON or plain text.
 * InspectStream tries one reading after another and returns at the first that settles the format:
 * empty, compressed layout, stored key, known signature, text with its encoded forms, and last the
 * cipher layouts. All steps work on the same stream and add to one TInspectReport. Their order
 * matters beyond the choice of format: the text decryptions run only for the Base64 forms found
 * before them, and the signed decryption needs the cipher text size that FitLayouts stores. The
 * output functions at the end read the finished report and do not touch the stream.
 */
#include "inspect/uInspect.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include <RURirivuda/Exceptions.h>

#include "asym/LbAsym.h"
#include "asym/LbDSA.h"
#include "blowfish/Blowfish.h"
#include "engine/LbClass.h"
#include "engine/LbStreams.h"
#include "layouts/BillData.h"
#include "layouts/SignedLayout.h"
#include "layouts/ZLibLayout.h"
#include "platform/Streams.h"
#include "platform/TextConv.h"

namespace ruririvuda {

namespace {

// The buffer size for both the inflate pass and the text scan, so their memory does not grow with
// the stream.
constexpr std::size_t kChunk = 64 << 10;
// The inflate pass looks at what comes out through this window and drops it.
constexpr std::size_t kInflateWindow = 32 << 10;
// The largest protected key: the key-storage cipher's ECB layout of the largest stored key.
constexpr int64 kMostProtectedKey = (kMaxStoredKeySize / 8 + 1) * 8;
// Held as int64 so that sums such as size - kSignedTrailer stay signed and 64 bits wide.
constexpr int64 kSignedTrailer = kSignedTrailerSize;

// Where plain bytes go: counted, never kept.
class TCountingSink final : public TStream {
public:
    // The sink holds no bytes, so a reader sees the end of the data at once.
    int64 Read(void*, int64) override { return 0; }
    // Claims the full count as written, so a writer sees no short write. The size grows only when
    // the position passes it: after 16 bytes, a seek to 8 and a write of 4 put the position at 12
    // and leave the size at 16.
    int64 Write(const void*, int64 count) override {
        if (count <= 0) return 0;
        position_ += count;
        size_ = std::max(size_, position_);
        return count;
    }
    // A position past the end is accepted and leaves the size as it is until something is written
    // there; only a negative one is refused.
    int64 Seek(int64 offset, TSeekOrigin origin) override {
        const int64 base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
        if (base + offset < 0) throw EStreamError("Invalid stream position");
        return position_ = base + offset;
    }
    // Shrinking counts too: bytes that a decryption cuts off after writing them are not in
    // Produced(). The position is pulled back so that it does not lie past the new end.
    void SetSize(int64 size) override {
        size_ = std::max<int64>(size, 0);
        position_ = std::min(position_, size_);
    }
    int64 Produced() const { return size_; }

private:
    int64 position_ = 0, size_ = 0;
};

// Reads from position until count bytes are there or the stream has nothing more.
int64 ReadUpTo(TStream& in, uint8* buffer, int64 count) {
    int64 got = 0;
    while (got < count) {
        // A short read is not taken for the end; the loop asks again for the rest until a read
        // gives 0.
        const int64 n = ReadAtMost(in, buffer + got, count - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

// ---- the size-prefixed zlib layout ----

bool ZlibHeader(uint8 cmf, uint8 flg) {
    // RFC 1950: deflate (8), a window of at most 32 KiB, no preset dictionary (which no writer of the
    // layout sets and decompression refuses), the check bits.
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (flg & 0x20) == 0 && (cmf * 256 + flg) % 31 == 0;
}

std::string Damaged(const char* reason) {
    return std::string(SDamagedData) + " (" + reason + ")";
}

// Inflates the stream after the size field into a window that is dropped, as far as decompression
// would read it; the problems are the messages decompression gives.
void Inflate(TStream& in, TCompressedReport& report) {
    // The zeroed structure matters to inflateInit: null allocator fields select zlib's own
    // allocator, and no input is offered yet.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw Exception("zlib: inflateInit failed");
    // Frees zlib's state on each return below and also when a read or an allocation throws. It is
    // declared after the check of inflateInit, so a failed start is not ended.
    struct TEnd {
        z_stream& z;
        ~TEnd() { inflateEnd(&z); }
    } end{z};
    auto input = std::make_unique<uint8[]>(kChunk);
    auto window = std::make_unique<uint8[]>(kInflateWindow);
    // The stream begins after the eight bytes of the size field; the caller has already read past
    // this point for its header check.
    in.SetPosition(8);
    bool sourceEnded = false;
    for (;;) {
        // Reads only once the last chunk is used up, as a refill overwrites the buffer that
        // next_in points into. After the source has ended, inflate is still called without input,
        // so that output it holds back can come out.
        if (z.avail_in == 0 && !sourceEnded) {
            const int64 got = ReadAtMost(in, input.get(), static_cast<int64>(kChunk));
            sourceEnded = got == 0;
            z.next_in = input.get();
            z.avail_in = static_cast<uInt>(got);
        }
        // The same window is offered afresh each round. Overwriting earlier output does no harm,
        // because inflate keeps its own copy of the history that back references need.
        z.next_out = window.get();
        z.avail_out = static_cast<uInt>(kInflateWindow);
        // Remembered before the call, so that the difference afterwards is what inflate used.
        // Bytes left in the buffer behind the stream's end are therefore not counted, which is
        // what lets ReadCompressed work out the trailing bytes.
        const uInt offered = z.avail_in;
        const int result = inflate(&z, Z_NO_FLUSH);
        report.inflated += static_cast<int64>(kInflateWindow - z.avail_out);
        report.streamLength += static_cast<int64>(offered - z.avail_in); // total_in has 32 bits on Windows
        // Decompression stops one byte past the size field; so does this pass, whatever the stream
        // would still give.
        if (report.inflated > report.sizeField) {
            // One round can overshoot by nearly a whole window, so the count is cut down: with a
            // size field of 10 and 32768 bytes out in the first round, the report says 11.
            report.inflated = report.sizeField + 1;
            report.problem = Damaged("it holds more than its size field records");
            return;
        }
        switch (result) {
        case Z_OK:
            continue;
        // The check above has already dealt with too much output, so here the count is either
        // short or exactly the size field. Reaching this code also means that zlib has found the
        // Adler-32 correct.
        case Z_STREAM_END:
            if (report.inflated < report.sizeField)
                report.problem = SShortData;
            else
                report.whole = true;
            return;
        // No progress was possible, which zlib does not treat as fatal. The output window is empty
        // at each call, so input left over means that inflate is stuck, and no input with the
        // source at its end means a stream cut short.
        case Z_BUF_ERROR:
            if (z.avail_in > 0) {
                report.problem = Damaged("inflate cannot go on");
                return;
            }
            // A cut can fall before or after the last content byte. With a size field of 100, a
            // stream ending after 60 bytes is short data, while one that gave all 100 lacks only
            // its closing part.
            if (sourceEnded) {
                report.problem =
                    report.inflated < report.sizeField ? SShortData : Damaged("it is cut off before its checksum");
                return;
            }
            continue;
        // Lack of memory says nothing about the stream, so it is thrown and not reported as
        // damage.
        case Z_MEM_ERROR:
            throw std::bad_alloc();
        // Damaged data and a demand for a preset dictionary end up here. zlib may leave msg null,
        // hence the fallback text.
        default:
            report.problem = Damaged(z.msg ? z.msg : "inflate failed");
            return;
        }
    }
}

enum class TCompressedReading : uint8 {
    No,
    Layout,     // the report's compressed part says what it holds
    HeaderOnly, // a zlib header after a size field, but the stream gives nothing
};

// The layout's reading: a size field that is no negative count, then a zlib stream (or nothing, for
// the size field 0 alone).
TCompressedReading ReadCompressed(TStream& in, const uint8* head, int64 headSize, int64 size,
                                  TCompressedReport& c) {
    if (size < 8) return TCompressedReading::No;
    uint64 raw = 0;
    // The size field is stored lowest byte first, so the loop starts at byte 7: 05 01 followed by
    // six zero bytes gives 0x0105, which is 261.
    for (int i = 7; i >= 0; --i) raw = raw << 8 | head[i];
    c.sizeField = static_cast<int64>(raw);
    if (c.sizeField < 0) return TCompressedReading::No;
    // Eight zero bytes are the whole layout of empty content, with no zlib stream behind them. Any
    // other lone size field promises content that is not there.
    if (size == 8) {
        if (c.sizeField != 0) return TCompressedReading::No;
        c.whole = true;
        return TCompressedReading::Layout;
    }
    // Both header bytes must have been read before they are tested. 78 9C passes, for example:
    // method 8, window code 7, no dictionary bit, and 0x789C is 30876, which is 31 times 996.
    if (headSize < 10 || !ZlibHeader(head[8], head[9])) return TCompressedReading::No;
    Inflate(in, c);
    // A stream damaged before it gives a byte is a header by chance as often as the layout.
    if (!c.whole && c.inflated == 0 && c.streamLength < size - 8) return TCompressedReading::HeaderOnly;
    // Whatever neither the size field nor the stream accounts for: 100 bytes with a stream of 80
    // leave 12. Where the stream is not whole, 0 is reported.
    c.trailing = c.whole ? size - 8 - c.streamLength : 0;
    // A stream that gave nothing but was read to its last byte also gets here, so a file cut off
    // early in its stream still counts as the layout, with the problem filled in.
    return TCompressedReading::Layout;
}

// ---- stored DSA keys ----

int32 BitsOf(const TLbBigInt& number) {
    // The bytes are taken lowest first, so the highest byte that is not zero is the last one once
    // the zero bytes at the end are dropped.
    uint8 bytes[kMaxKeyElementSize];
    int32 n = number.ExportBytes(bytes, kMaxKeyElementSize);
    while (n > 0 && bytes[n - 1] == 0) --n;
    // Zero bits stands for the number zero, which ReadKey takes as a missing part of the key.
    if (n == 0) return 0;
    // Full bytes below the top one count eight bits each, and the top byte counts up to its
    // highest set bit: two bytes with 0x05 on top make 8 + 3 = 11 bits.
    int32 bits = 8 * (n - 1);
    for (uint8 top = bytes[n - 1]; top != 0; top >>= 1) ++bits;
    return bits;
}

// The stored key layout read as the key commands read it; a key needs p, q, g and its last number. The
// last is x (below q) for a private key and y (modulo p) for a public one.
bool ReadKey(TStream& in, const TSecretBytes* phrase, TKeyReport& report) {
    TLbDSAPrivateKey key(aks1024);
    if (phrase) {
        Text text(phrase->View());
        key.SetProtectionPhrase(text);
        // This text is a further copy of the phrase in memory, so it is wiped as soon as the key
        // object has been given it.
        SecureZero(text);
    }
    try {
        key.ReadFromStream(in);
    } catch (const Exception&) {
        return false; // a layout cut short or damaged, or decrypted under a wrong phrase
    }
    TLbBigInt last(kMaxKeyElementSize);
    // The last number is read from NumX for both kinds of key; the comparison with q below decides
    // which kind it is.
    last.AssignFrom(key.NumX);
    // Reading without an exception is not enough: other bytes may parse and leave a number at
    // zero. The report is filled only after this check, so a failed plain attempt leaves nothing
    // behind for the protected attempt that may follow.
    if (BitsOf(key.NumP) == 0 || BitsOf(key.NumQ) == 0 || BitsOf(key.NumG) == 0 || BitsOf(last) == 0)
        return false;
    // In small numbers, with p = 23 and q = 11, a last number of 7 means a private key and 18 a
    // public one.
    report.isPrivate = last.CompareTo(key.NumQ) < 0;
    report.isProtected = phrase != nullptr;
    report.bits = BitsOf(key.NumP);
    return true;
}

// ---- well-known signatures ----

struct TMagic {
    const char* name;
    std::string_view bytes;
};

// The lengths are written out because the xz signature ends in a zero byte, where a length taken
// from a C string would stop; each must match its literal. Two literals are split because the 7 or
// E that follows would otherwise be read as part of the hex escape.
constexpr TMagic kMagics[] = {
    {"gzip", std::string_view("\x1F\x8B\x08", 3)},
    {"zip", std::string_view("PK\x03\x04", 4)},
    {"zip", std::string_view("PK\x05\x06", 4)},
    {"bzip2", std::string_view("BZh", 3)},
    {"xz", std::string_view("\xFD" "7zXZ\x00", 6)},
    {"zstd", std::string_view("\x28\xB5\x2F\xFD", 4)},
    {"7z", std::string_view("7z\xBC\xAF\x27\x1C", 6)},
    {"png", std::string_view("\x89PNG\r\n\x1A\n", 8)},
    {"jpeg", std::string_view("\xFF\xD8\xFF", 3)},
    {"gif", std::string_view("GIF8", 4)},
    {"pdf", std::string_view("%PDF-", 5)},
    {"elf", std::string_view("\x7F" "ELF", 4)},
};

const char* MagicOf(const uint8* head, int64 headSize) {
    // The view covers only the bytes that were read, and substr shortens itself to what is there,
    // so a stream shorter than a signature does not match it. A signature longer than the caller's
    // 16-byte head could not match either.
    const std::string_view seen(reinterpret_cast<const char*>(head), static_cast<std::size_t>(headSize));
    for (const TMagic& m : kMagics)
        if (seen.substr(0, m.bytes.size()) == m.bytes) return m.name;
    return nullptr;
}

// ---- texts ----

bool IsRfcAlphabet(uint8 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Differs from the alphabet above in one character: a minus takes the place of the slash. There is
// no padding character.
bool IsBlowfishAlphabet(uint8 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-';
}

// One pass over the bytes: whether they are text (printable ASCII, tabs, line breaks) and which
// Base64 forms they are. Line breaks are not characters of any form; the stream codec's form may be
// wrapped, the others may only end in one.
struct TTextScan {
    // Once this turns false the scan stops, so the other fields then describe only the bytes
    // before that point and must not be used.
    bool text = true;
    bool wrapped = false; // a character after a line break
    bool breakSeen = false;
    // Counts characters without line breaks; the length rules in Forms work on this number.
    int64 chars = 0;
    // Each form stays possible until a character rules it out, so one pass judges them all.
    bool rfcBad = false, dashBad = false, blowfishBad = false, billBad = false;
    // Padding characters seen so far; any other character after the first one spoils the form, so
    // at the end these are the lengths of the closing padding.
    int64 equalsRun = 0, dashRun = 0;

    // May be called chunk after chunk, since all state lives in the fields: a line break that ends
    // one chunk and a character that starts the next still make the text wrapped.
    void Take(const uint8* p, std::size_t n) {
        for (std::size_t i = 0; i < n && text; ++i) {
            const uint8 c = p[i];
            if (c == '\n' || c == '\r') {
                breakSeen = true;
                continue;
            }
            if ((c < 0x20 || c > 0x7E) && c != '\t') {
                text = false;
                return;
            }
            // A line break counts as wrapping only when a character follows it, so a text that
            // merely ends in a newline is not wrapped.
            wrapped = wrapped || breakSeen;
            ++chars;
            const bool rfc = IsRfcAlphabet(c);
            if (c == '=')
                ++equalsRun;
            else if (!rfc || equalsRun > 0)
                rfcBad = true;
            // The same rule with the minus as padding; the slash is still an ordinary character
            // here, and an equals sign spoils the form.
            if (c == '-')
                ++dashRun;
            else if (!rfc || dashRun > 0)
                dashBad = true;
            if (!IsBlowfishAlphabet(c)) blowfishBad = true;
            // Bill data skips what is not its alphabet; a text of other characters (words, spaces) is
            // not tried.
            if (!rfc && c != '-' && c != '=') billBad = true;
        }
    }

    // Several forms can hold for one text, and all of them are listed: QUJD is three bytes both as
    // rfc4648 and as blowfish.
    std::vector<TBase64Form> Forms() const {
        std::vector<TBase64Form> forms;
        if (!text || chars == 0) return forms;
        // Four characters carry three bytes, less one for each padding character, so QUI= gives 4
        // / 4 * 3 - 1 = 2. The limit of two turns away a text made of equals signs alone.
        if (!rfcBad && equalsRun <= 2 && chars % 4 == 0)
            forms.push_back({"rfc4648", chars / 4 * 3 - equalsRun});
        // At least one minus is required; without padding, nothing would set this form apart from
        // rfc4648. QUI- gives two bytes here and is also listed as blowfish with three, since the
        // minus is an ordinary character there.
        if (!dashBad && dashRun >= 1 && dashRun <= 2 && chars % 4 == 0 && !wrapped)
            forms.push_back({"dash-padded", chars / 4 * 3 - dashRun});
        // Without padding, the last group may have two or three characters, but one alone has six
        // bits and makes no byte. Six characters give 6 * 3 / 4 = 4 bytes, rounded down.
        if (!blowfishBad && chars % 4 != 1 && !wrapped) forms.push_back({"blowfish", chars * 3 / 4});
        return forms;
    }
};

TTextScan ScanText(TStream& in) {
    TTextScan scan;
    auto buffer = std::make_unique<uint8[]>(kChunk);
    in.SetPosition(0);
    // The flag is tested before each read, so a binary stream costs no more than the chunk that
    // holds its first non-text byte.
    for (int64 n; scan.text && (n = ReadAtMost(in, buffer.get(), static_cast<int64>(kChunk))) > 0;)
        scan.Take(buffer.get(), static_cast<std::size_t>(n));
    return scan;
}

bool HasForm(const std::vector<TBase64Form>& forms, std::string_view name) {
    return std::any_of(forms.begin(), forms.end(), [&](const TBase64Form& f) { return f.form == name; });
}

Text ReadAll(TStream& in, int64 size) {
    Text all(static_cast<std::size_t>(size), '\0');
    in.SetPosition(0);
    // Cut to what actually arrived, so no filler zeros are taken for content when the stream gives
    // less than its stated size.
    all.resize(static_cast<std::size_t>(ReadUpTo(in, reinterpret_cast<uint8*>(all.data()), size)));
    return all;
}

Text WithoutLineBreaks(const Text& text) {
    Text out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\n' && c != '\r') out.push_back(c);
    return out;
}

// ---- ciphers ----

constexpr struct {
    TLbCipherMode mode;
    const char* name;
} kAesModes[] = {{cmECB, "ecb"}, {cmCBC, "cbc"}};

constexpr struct {
    TCipherMode mode;
    const char* name;
} kBlowfishModes[] = {{ECB, "ecb"}, {CBC, "cbc"}, {CFB, "cfb"}, {OFB, "ofb"}};

// Callers pass a new cipher object for each trial, so no state carries over from one mode to the
// next.
void KeyAes(TLbRijndael& aes, TLbCipherMode mode, const TSecretBytes& phrase) {
    aes.SetKeySize(ks256);
    aes.SetCipherMode(mode);
    aes.SetKeyFromPassphrase(phrase.Data(), phrase.Size());
}

// Dereferences the key, and for every mode but ECB the IV as well, without a check: call it only
// after BlowfishModeTried has agreed to the same mode and keys.
void KeyBlowfish(TBlowfish& bf, TCipherMode mode, const TInspectKeys& keys, TStringMode form) {
    bf.SetCipherMode(mode);
    bf.SetStringMode(form);
    const TSecretBytes& key = *keys.blowfishKey;
    // Passes the last index and then the count, so a 16-byte key is handed over as 15 and 16; the
    // IV below follows the same pattern.
    bf.SetKeyFromBytes(key.Data(), static_cast<int32>(key.Size()) - 1, static_cast<int32>(key.Size()));
    if (mode != ECB) {
        const TSecretBytes& iv = *keys.blowfishIV;
        bf.SetIVFromBytes(iv.Data(), static_cast<int32>(iv.Size()) - 1, static_cast<int32>(iv.Size()));
    }
}

bool BlowfishModeTried(TCipherMode mode, const TInspectKeys& keys) {
    return keys.blowfishKey && (mode == ECB || keys.blowfishIV);
}

// Runs one decryption; a refusal of the layout (or of the key) means it does not decrypt.
template <class F>
void TryDecrypt(TInspectReport& report, const char* cipher, const char* mode, const char* form, F&& run) {
    try {
        // The entry is added after run returns, so a decryption that fails partway leaves nothing
        // in the list, even if plain bytes had already been counted.
        const int64 plain = run();
        report.decrypts.push_back({cipher, mode, form, plain});
    } catch (const Exception&) {
    }
}

// Expects FitLayouts to have run on the same report, since the signed trial depends on
// signedCipherText.
void DecryptRaw(TStream& in, int64 size, const TInspectKeys& keys, TInspectReport& report) {
    if (keys.passphrase) {
        for (const auto& m : kAesModes) {
            // AES works on 16-byte blocks, and the cbc layout needs at least two of them: 48 bytes
            // are tried in both modes, 16 only in ecb, and 40 in neither.
            if (size % 16 != 0 || size < (m.mode == cmCBC ? 32 : 16)) continue;
            TryDecrypt(report, "aes", m.name, "raw", [&] {
                TLbRijndael aes;
                KeyAes(aes, m.mode, *keys.passphrase);
                TCountingSink plain;
                // Earlier steps and the previous trial leave the position elsewhere, so each raw
                // AES trial goes back to the start.
                in.SetPosition(0);
                aes.DecryptStreamTo(in, plain);
                return plain.Produced();
            });
        }
        if (report.signedCipherText > 0)
            TryDecrypt(report, "aes", "cbc", "signed", [&] {
                TLbRijndael aes;
                KeyAes(aes, cmCBC, *keys.passphrase);
                // Limits the decryption to the cipher text; with the 40-byte trailer included, the
                // length would no longer be a multiple of 16.
                TLeadingBytes cipherText(in, report.signedCipherText);
                TCountingSink plain;
                aes.DecryptStreamTo(cipherText, plain);
                return plain.Produced();
            });
    }
    // Blowfish has 8-byte blocks, and the stream layout is tried only for whole blocks in all four
    // modes, including cfb and ofb.
    if (size % 8 != 0) return;
    for (const auto& m : kBlowfishModes) {
        if (!BlowfishModeTried(m.mode, keys)) continue;
        TryDecrypt(report, "blowfish", m.name, "raw", [&] {
            TBlowfish bf;
            KeyBlowfish(bf, m.mode, keys, smNormal);
            TCountingSink plain;
            bf.DecryptStreamAsFile(in, plain);
            return plain.Produced();
        });
    }
}

// The cipher text forms hold no line break but one at their end, as the tool prints them.
void DecryptTexts(const Text& text, bool wrapped, const TInspectKeys& keys, TInspectReport& report) {
    if (wrapped) return;
    // Only a break at the end can be left at this point, and the decoders below get the text
    // without it.
    const Text form = WithoutLineBreaks(text);
    if (keys.passphrase && HasForm(report.base64, "rfc4648")) {
        for (const auto& m : kAesModes)
            TryDecrypt(report, "aes", m.name, "text", [&] {
                TLbRijndael aes;
                KeyAes(aes, m.mode, *keys.passphrase);
                Text plain = aes.DecryptText(form);
                // The size is taken before the wipe, and only this number leaves the function; the
                // plain text does not reach the report.
                const auto count = static_cast<int64>(plain.size());
                SecureZero(plain);
                return count;
            });
    }
    // An empty form list, or one without this form, ends the work here; the InspectStream call
    // must therefore have filled report.base64 first.
    if (!HasForm(report.base64, "blowfish")) return;
    for (const auto& m : kBlowfishModes) {
        if (!BlowfishModeTried(m.mode, keys)) continue;
        TryDecrypt(report, "blowfish", m.name, "text", [&] {
            TBlowfish bf;
            KeyBlowfish(bf, m.mode, keys, smEncode);
            Text plain;
            bf.DecryptText(form, plain);
            const auto count = static_cast<int64>(plain.size());
            SecureZero(plain);
            return count;
        });
    }
}

// Shapes a cipher text of this size may have.
void FitLayouts(TStream& in, int64 size, TInspectReport& report) {
    if (size >= 16 && size % 16 == 0) report.fits.push_back("aes-ecb");
    if (size >= 32 && size % 16 == 0) report.fits.push_back("aes-cbc");
    // The smallest signed layout is two AES blocks and the trailer, 32 + 40 = 72 bytes. Since 40
    // is 8 more than a multiple of 16, a size that fits this shape fits neither of the AES shapes
    // above.
    if (size >= 32 + kSignedTrailer && (size - kSignedTrailer) % 16 == 0) {
        // r and s are numbers from 1 to q - 1: a zero one is no signature.
        uint8 trailer[kSignedTrailer];
        in.SetPosition(size - kSignedTrailer);
        if (ReadUpTo(in, trailer, kSignedTrailer) == kSignedTrailer) {
            const auto zero = [](const uint8* p) { return std::all_of(p, p + 20, [](uint8 b) { return b == 0; }); };
            if (!zero(trailer) && !zero(trailer + 20)) {
                report.fits.push_back("signed");
                // Set only together with the signed entry and then at least 32, so DecryptRaw and
                // both output functions use a value above 0 as the sign that the layout fits.
                report.signedCipherText = size - kSignedTrailer;
            }
        }
    }
    if (size >= 8 && size % 8 == 0) report.fits.push_back("blowfish");
    // Size is the only evidence here, so a small Blowfish cipher text is listed under both names.
    if (size >= 8 && size <= kMostProtectedKey && size % 8 == 0) report.fits.push_back("protected-dsa-key");
}

} // namespace

TInspectReport InspectStream(TStream& in, const Text& name, const TInspectKeys& keys) {
    // A key the component refuses would only make every Blowfish mode look wrong.
    if (keys.blowfishKey && (keys.blowfishKey->Empty() || keys.blowfishKey->Size() > 56))
        throw EKeyError(kBlowfishKeyLength);
    TInspectReport report;
    report.name = name;
    // A negative size from the stream is treated as empty.
    const int64 size = std::max<int64>(in.Size(), 0);
    report.size = size;
    if (size == 0) {
        report.format = TInspectFormat::Empty;
        return report;
    }
    // Sixteen bytes cover the size field, the two zlib header bytes and the longest signature in
    // the table, which has eight.
    uint8 head[16];
    in.SetPosition(0);
    const int64 headSize = ReadUpTo(in, head, sizeof head);

    const TCompressedReading compressed = ReadCompressed(in, head, headSize, size, report.compressed);
    // A text's bytes 8 and 9 read as a zlib header now and then (its size field, eight characters, is
    // beyond any stream's reach), so a text wins over a stream that is not whole.
    const bool wholeLayout = compressed == TCompressedReading::Layout && report.compressed.whole;
    // The order of the tests saves work: the text scan runs only for a possible layout that is not
    // whole. A whole stream has matched its size field and checksum, which outweighs looking like
    // text.
    if (wholeLayout || (compressed != TCompressedReading::No && !ScanText(in).text)) {
        if (compressed == TCompressedReading::Layout) {
            report.format = TInspectFormat::Compressed;
            return report;
        }
        // A header alone does not settle the format. It is noted as a possible fit, and the tests
        // below go on.
        report.fits.push_back("compressed");
    }
    // ReadCompressed fills its report even when its reading is then rejected, so those numbers are
    // cleared before another format is reported.
    report.compressed = TCompressedReport{};
    // The tests of the first byte and the size spare most streams a parse. The protected attempt
    // below has no first-byte test, because encryption leaves no fixed byte to look for.
    if (head[0] == 0x30 && size <= kMaxStoredKeySize && ReadKey(in, nullptr, report.key)) {
        report.format = TInspectFormat::DsaKey;
        return report;
    }
    // Encrypted keys come in whole 8-byte blocks, so other sizes are ruled out without trying the
    // phrase.
    if (keys.protection && size <= kMostProtectedKey && size % 8 == 0 && ReadKey(in, keys.protection, report.key)) {
        report.format = TInspectFormat::DsaKey;
        return report;
    }
    // Comes before the text scan because some signatures are printable: a file starting with %PDF-
    // or GIF8 could otherwise be reported as text. In return, a plain text that begins with BZh is
    // reported as bzip2.
    if (const char* magic = MagicOf(head, headSize)) {
        report.format = TInspectFormat::Signature;
        report.signature = magic;
        return report;
    }

    const TTextScan scan = ScanText(in);
    if (scan.text) {
        // The format starts as plain text and is raised to Base64 if a form holds, then to bill
        // data if decoding succeeds; each step overwrites the one before.
        report.format = TInspectFormat::PlainText;
        report.base64 = scan.Forms();
        if (!report.base64.empty()) report.format = TInspectFormat::Base64;
        // Past the limit the answer rests on the characters alone, so a large bill data text is
        // reported as Base64 or plain text and no decryption is tried.
        if (size > kInspectTextInMemory) return report;
        const Text text = ReadAll(in, size);
        if (!scan.billBad) {
            try {
                const Text plain = DecodeBillDataText(text);
                // The decoder reports failure through this special result as well as by exception;
                // either way the text goes on to the cipher forms.
                if (plain != kBillDataFailure) {
                    report.format = TInspectFormat::BillData;
                    report.billPlainSize = static_cast<int64>(plain.size());
                    // Bill data text can also pass as Base64; once it has decoded, those forms are
                    // dropped so that the report gives a single reading.
                    report.base64.clear();
                    return report;
                }
            } catch (const Exception&) {
                // more memory than there is for what the text describes: not bill data to look into
            }
        }
        DecryptTexts(text, scan.wrapped, keys, report);
        return report;
    }

    // Must come before DecryptRaw, which takes the signed cipher text size from the report. The
    // format stays Unknown whatever fits or decrypts.
    FitLayouts(in, size, report);
    DecryptRaw(in, size, keys, report);
    return report;
}

TInspectReport InspectFile(const Text& fileName, const TInspectKeys& keys) {
    TBufferedFileReader in(fileName, kReadDenyWriters);
    return InspectStream(in, fileName, keys);
}

// ---- the report's forms ----

namespace {

// There is no default case, so a compiler can warn when a new format has no name here. The names
// are part of the JSON output, and changing one changes what its readers see.
const char* FormatName(TInspectFormat format) {
    switch (format) {
    case TInspectFormat::Empty:
        return "empty";
    case TInspectFormat::Compressed:
        return "compressed";
    case TInspectFormat::DsaKey:
        return "dsa-key";
    case TInspectFormat::BillData:
        return "bill-data";
    case TInspectFormat::Base64:
        return "base64";
    case TInspectFormat::Signature:
        return "signature";
    case TInspectFormat::PlainText:
        return "text";
    case TInspectFormat::Unknown:
        break;
    }
    return "unknown";
}

std::string JsonString(const std::string& bytes) {
    // The trip through UTF-16 replaces bytes that are not UTF-8, so the loop below can copy
    // everything from 0x80 upwards as it stands.
    const Text utf8 = Utf16ToUtf8(Utf8ToUtf16Lenient(bytes));
    std::string out = "\"";
    for (const char ch : utf8) {
        // Where char is signed, bytes from 0x80 upwards would be negative and fall under the
        // control character test below.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string JsonBool(bool value) {
    return value ? "true" : "false";
}

// "a, b and c"
std::string Listed(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The last item is joined by the word and, so two items have no comma, a single item
        // stands alone and an empty list gives an empty string.
        if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
        out += items[i];
    }
    return out;
}

std::string Upper(std::string text) {
    // Changes ASCII letters only and does not depend on the locale; the mode names it is used for
    // need no more.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string Bytes(int64 n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// The last return serves the compressed entry and also any name not listed above it, so a new kind
// of fit needs its own line here.
std::string FitName(const std::string& fit) {
    if (fit == "aes-ecb") return "AES ECB";
    if (fit == "aes-cbc") return "AES CBC";
    if (fit == "signed") return "the signed layout";
    if (fit == "blowfish") return "Blowfish";
    if (fit == "protected-dsa-key") return "a protected DSA key";
    return "the compressed layout (a zlib header, but nothing inflates)";
}

// Builds phrases such as AES CBC (Base64 text form) to 12 bytes. The raw form gets no remark, and
// any cipher other than aes is called Blowfish.
std::string DecryptionText(const TDecryption& d) {
    std::string cipher = d.cipher == "aes" ? "AES " : "Blowfish ";
    std::string form = d.form == "signed" ? " (the signed layout's cipher text)"
                       : d.form == "text" ? " (Base64 text form)"
                                          : "";
    return cipher + Upper(d.mode) + form + " to " + Bytes(d.plainSize);
}

} // namespace

std::string InspectJson(const TInspectReport& r) {
    // The JSON is put together by hand. Only the file name and the problem text pass through
    // JsonString; the other strings are fixed words set in the code above and hold nothing that
    // needs escaping.
    std::string j = "{\"file\": " + JsonString(r.name) + ", \"size\": " + std::to_string(r.size) +
                    ", \"format\": \"" + FormatName(r.format) + "\"";
    switch (r.format) {
    case TInspectFormat::Compressed: {
        const TCompressedReport& c = r.compressed;
        j += ", \"compressed\": {\"size_field\": " + std::to_string(c.sizeField) +
             ", \"stream_length\": " + std::to_string(c.streamLength) +
             ", \"trailing_bytes\": " + std::to_string(c.trailing) + ", \"inflated\": " + std::to_string(c.inflated) +
             ", \"whole\": " + JsonBool(c.whole) + ", \"problem\": " + (c.whole ? "null" : JsonString(c.problem)) +
             "}";
        break;
    }
    case TInspectFormat::DsaKey:
        // The explicit std::string starts the chain because two C strings cannot be joined with a
        // plus.
        j += std::string(", \"dsa_key\": {\"key\": \"") + (r.key.isPrivate ? "private" : "public") +
             "\", \"protected\": " + JsonBool(r.key.isProtected) + ", \"bits\": " + std::to_string(r.key.bits) + "}";
        break;
    case TInspectFormat::BillData:
        j += ", \"bill_data\": {\"plain_size\": " + std::to_string(r.billPlainSize) + "}";
        break;
    case TInspectFormat::Base64: {
        j += ", \"base64\": [";
        for (std::size_t i = 0; i < r.base64.size(); ++i)
            j += (i ? ", " : "") + std::string("{\"form\": \"") + r.base64[i].form +
                 "\", \"decoded_size\": " + std::to_string(r.base64[i].decodedSize) + "}";
        j += "]";
        break;
    }
    case TInspectFormat::Signature:
        j += ", \"signature\": \"" + r.signature + "\"";
        break;
    default:
        break;
    }
    j += ", \"fits\": [";
    for (std::size_t i = 0; i < r.fits.size(); ++i) j += (i ? ", \"" : "\"") + r.fits[i] + "\"";
    j += "], \"signed\": ";
    // The size serves as the flag as well: it is 0 unless the signed layout fits, and then null is
    // written, so the field is present either way.
    j += r.signedCipherText > 0 ? "{\"cipher_text_size\": " + std::to_string(r.signedCipherText) +
                                      ", \"trailer_size\": " + std::to_string(kSignedTrailer) + "}"
                                : "null";
    j += ", \"decrypts\": [";
    for (std::size_t i = 0; i < r.decrypts.size(); ++i) {
        const TDecryption& d = r.decrypts[i];
        j += (i ? ", " : "") + std::string("{\"cipher\": \"") + d.cipher + "\", \"mode\": \"" + d.mode +
             "\", \"form\": \"" + d.form + "\", \"plain_size\": " + std::to_string(d.plainSize) + "}";
    }
    return j + "]}";
}

std::string InspectErrorJson(const Text& name, const std::string& message) {
    return "{\"file\": " + JsonString(name) + ", \"error\": " + JsonString(message) + "}";
}

std::string InspectText(const TInspectReport& r) {
    std::string line = r.name + ": ";
    switch (r.format) {
    case TInspectFormat::Empty:
        line += "empty";
        break;
    case TInspectFormat::Compressed: {
        const TCompressedReport& c = r.compressed;
        line += "compressed layout, size field " + std::to_string(c.sizeField) + ", zlib stream of " +
                Bytes(c.streamLength) + ", ";
        // Trailing bytes are mentioned only when there are some; a stream that is not whole shows
        // how far it got and why it stopped.
        if (c.whole)
            line += "whole" + (c.trailing > 0 ? ", " + Bytes(c.trailing) + " after it" : std::string());
        else
            line += "not whole, " + Bytes(c.inflated) + " inflated: " + c.problem;
        break;
    }
    case TInspectFormat::DsaKey:
        line += std::string("DSA ") + (r.key.isPrivate ? "private" : "public") + " key, " +
                (r.key.isProtected ? "protected" : "plain") + ", " + std::to_string(r.key.bits) + " bits";
        break;
    case TInspectFormat::BillData:
        line += "bill data, " + Bytes(r.billPlainSize) + " decompressed";
        break;
    case TInspectFormat::Base64: {
        std::vector<std::string> forms;
        for (const TBase64Form& f : r.base64) forms.push_back(f.form + " (" + Bytes(f.decodedSize) + ")");
        line += "Base64 text: " + Listed(forms);
        break;
    }
    case TInspectFormat::Signature:
        // The wording tells the reader that only the leading bytes were compared and the rest of
        // the file was not examined.
        line += r.signature + " (by its signature)";
        break;
    case TInspectFormat::PlainText:
        line += "text, " + Bytes(r.size);
        break;
    case TInspectFormat::Unknown:
        line += "unknown, " + Bytes(r.size);
        break;
    }
    line += "\n";
    if (!r.fits.empty()) {
        std::vector<std::string> fits;
        // The signed entry alone carries sizes, because its cipher text is shorter than the file;
        // the other names are shown as they are.
        for (const std::string& f : r.fits)
            fits.push_back(f == "signed" ? FitName(f) + " (" + Bytes(r.signedCipherText) + " of cipher text, " +
                                               Bytes(kSignedTrailer) + " of trailer)"
                                         : FitName(f));
        line += "  fits: " + Listed(fits) + "\n";
    }
    if (!r.decrypts.empty()) {
        std::vector<std::string> decrypts;
        for (const TDecryption& d : r.decrypts) decrypts.push_back(DecryptionText(d));
        line += "  decrypts: " + Listed(decrypts) + "\n";
    }
    return line;
}

} // namespace ruririvuda
