// The Base64 codecs, bill data, the compression step and the token. Each throughput figure beside its
// peer in the same run: the table codecs beside OpenSSL's EVP_EncodeBlock / EVP_DecodeBlock, the stream
// codec beside the table codecs (the same bytes), the compression step beside zlib's compress2 over the
// same 64 MiB of mixed text at each level, and the decompression step beside zlib's uncompress over the
// stored and the default level's stream of it.
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "codecs/uTAVRENCrypt.h"
#include "engine/LbString.h"
#include "layouts/BillData.h"
#include "layouts/ZLibLayout.h"
#include "platform/Streams.h"
#include "platform/TextConv.h"

namespace {

using namespace ruririvuda;

// Not a multiple of three: 67,108,864 leaves a remainder of 1, so standard Base64 gives 89,478,488
// characters, ending in two padding characters.
constexpr std::size_t k64MiB = 64 << 20;

// Made once from a fixed seed and shared, so the encoders, the token steps and the DES figure work
// on identical bytes in every run.
const std::string& Random64MiB() {
    static const std::string bytes = [] {
        std::string b(k64MiB, '\0');
        std::mt19937 random(20240611);
        for (auto& c : b) c = static_cast<char>(random() >> 24);
        return b;
    }();
    return bytes;
}

// The output of our table encoder, which serves as input to both table decoders and to the stream
// decoder, so they read the same characters.
const std::string& Encoded64MiB() {
    static const std::string text = [] {
        const std::string& b = Random64MiB();
        // Sized in advance, because the encoder writes through a bare pointer and cannot grow the
        // string.
        std::string t(TableBase64EncodedLength(b.size()), '\0');
        TableBase64Encode(b.size(), reinterpret_cast<const uint8*>(b.data()), t.data());
        return t;
    }();
    return text;
}

// Text with words, numbers and some noise: what the compression service meets in practice.
const std::string& Mixed64MiB() {
    static const std::string text = [] {
        // The index below is taken modulo 8, so the number of words here and that 8 must change
        // together.
        static const char* words[] = {"invoice", "customer", "amount", "total",
                                      "tax",     "date",     "item",   "price"};
        std::mt19937 random(1951);
        std::string t;
        // An entry has at most 16 bytes (an eight-letter word, "=", five digits, two separator
        // characters), so the loop overshoots by 15 at most and the 64 spare bytes rule out a
        // reallocation.
        t.reserve(k64MiB + 64);
        while (t.size() < k64MiB) {
            t += words[random() % 8];
            t += '=';
            t += std::to_string(random() % 100000);
            // About one entry in seven ends a line. Each draw stands in its own statement, so the
            // order of the draws is fixed and the text is reproducible.
            t += random() % 7 == 0 ? "\n" : "; ";
        }
        // Cuts off the overshoot, since the byte counts and the size field in MixedLayout assume
        // exactly k64MiB.
        t.resize(k64MiB);
        return t;
    }();
    return text;
}

// The output string is allocated and zero-filled before the loop, so the timing covers the
// encoding alone.
void TableEncode(benchmark::State& state) {
    const std::string& in = Random64MiB();
    std::string out(TableBase64EncodedLength(in.size()), '\0');
    for (auto _ : state) {
        TableBase64Encode(in.size(), reinterpret_cast<const uint8*>(in.data()), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.SetLabel(TableBase64Provider());
}

void PeerEncode(benchmark::State& state) {
    const std::string& in = Random64MiB();
    // The extra byte holds the terminating zero that EVP_EncodeBlock writes after the text.
    std::vector<unsigned char> out(TableBase64EncodedLength(in.size()) + 1);
    for (auto _ : state) {
        EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(in.data()),
                        static_cast<int>(in.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void TableDecode(benchmark::State& state) {
    const std::string& in = Encoded64MiB();
    // Three bytes for every four characters, padding included: 89,478,488 characters give room for
    // 67,108,866 bytes, two more than the data.
    std::vector<uint8> out(in.size() / 4 * 3);
    for (auto _ : state) {
        // Handing the result to DoNotOptimize keeps the compiler from dropping the call.
        benchmark::DoNotOptimize(TableBase64Decode(in.data(), out.data(), in.size()));
    }
    // Throughput counted in decoded bytes on every side.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64MiB));
    state.SetLabel(TableBase64Provider());
}

void PeerDecode(benchmark::State& state) {
    const std::string& in = Encoded64MiB();
    std::vector<unsigned char> out(in.size() / 4 * 3);
    for (auto _ : state) {
        // EVP_DecodeBlock turns padding characters into zero bytes and counts them in its result.
        // The throughput therefore uses k64MiB and not the returned length.
        benchmark::DoNotOptimize(EVP_DecodeBlock(
            out.data(), reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64MiB));
}

// Encodes the bytes that TableEncode also encodes, so the difference between the two figures is
// the cost of going through streams.
void StreamEncode(benchmark::State& state) {
    TMemoryStream in(Random64MiB()), out;
    for (auto _ : state) {
        // Puts both streams back to their start, so each iteration encodes the whole input into an
        // empty output.
        in.SetPosition(0);
        out.SetSize(0);
        Base64EncodeStream(in, out);
        benchmark::DoNotOptimize(out.Memory());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64MiB));
}

void StreamDecode(benchmark::State& state) {
    TMemoryStream in(Encoded64MiB()), out;
    for (auto _ : state) {
        in.SetPosition(0);
        out.SetSize(0);
        Base64DecodeStream(in, out);
        benchmark::DoNotOptimize(out.Memory());
    }
    // Counts decoded bytes, as the table decoders do, and not the longer Base64 input.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64MiB));
}

// Bill data of a 16 MiB LZO1X stream (the compressed form of mixed text).
void BillData(benchmark::State& state) {
    // The library may call this function several times while it looks for an iteration count; the
    // static keeps the costly preparation to one run.
    static const std::string text = [] {
        // LZO requires this call before any other of its functions.
        lzo_init();
        const std::string& plain = Mixed64MiB();
        std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
        // LZO1X can enlarge data it cannot compress, by up to a sixteenth of the input plus 67
        // bytes. The buffer covers that for the full 64 MiB, so it suits each size tried below.
        std::string packed(plain.size() + plain.size() / 16 + 67, '\0');
        lzo_uint length = 0;
        // Compress whole pieces of the text until the stream reaches 16 MiB.
        std::size_t used = 16 << 20;
        // Tries 16, 32 and then 64 MiB of text, compressing from the start each time, until the
        // packed stream reaches 16 MiB. If the whole text packs to less, the loop ends with that
        // shorter stream, and the label shows the real size.
        for (;;) {
            length = packed.size();
            lzo1x_1_compress(reinterpret_cast<const unsigned char*>(plain.data()), used,
                             reinterpret_cast<unsigned char*>(packed.data()), &length, work.data());
            if (length >= (16u << 20) || used == plain.size()) break;
            used = std::min(plain.size(), used * 2);
        }
        packed.resize(length);
        std::string t(TableBase64EncodedLength(packed.size()), '\0');
        TableBase64Encode(packed.size(), reinterpret_cast<const uint8*>(packed.data()), t.data());
        return t;
    }();
    // Kept outside the loop because the unpacked size is known only after a decode. The throughput
    // counts this output, not the Base64 input.
    std::size_t produced = 0;
    for (auto _ : state) {
        const Text out = DecodeBillDataText(text);
        produced = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * produced));
    // The shift binds more loosely than the arithmetic, so the byte count is worked out first and
    // then rounded down to whole MiB.
    state.SetLabel(std::to_string(text.size() / 4 * 3 >> 20) + " MiB LZO1X -> " +
                   std::to_string(produced >> 20) + " MiB");
}

void CompressOurs(benchmark::State& state, TCompressionLevel level) {
    TMemoryStream in(Mixed64MiB()), out;
    // The destination's memory made and touched before the timing, as the peer's buffer is.
    out.SetSize(static_cast<int64>(compressBound(static_cast<uLong>(k64MiB))) + 8);
    for (auto _ : state) {
        // Empties the stream but keeps the memory made above, so the iterations do not allocate it
        // again.
        out.SetSize(0);
        CompressStep(in, out, level);
        benchmark::DoNotOptimize(out.Memory());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64MiB));
    // Compressed size over original size, so smaller is better. The stream's size includes the
    // layout's 8-byte size field, which the peer's figure adds by hand.
    state.counters["ratio"] = static_cast<double>(out.Size()) / k64MiB;
}

void CompressPeer(benchmark::State& state, int level) {
    const std::string& in = Mixed64MiB();
    std::vector<Bytef> out(compressBound(static_cast<uLong>(in.size())));
    uLongf length = 0;
    for (auto _ : state) {
        // compress2 reads the room from this variable and overwrites it with the bytes written.
        // Without the reset, the second iteration would offer only the first one's compressed size
        // as room.
        length = static_cast<uLongf>(out.size());
        compress2(out.data(), &length, reinterpret_cast<const Bytef*>(in.data()),
                  static_cast<uLong>(in.size()), level);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64MiB));
    // The 8 stands for the size field that our layout carries and zlib's bare stream lacks, so the
    // two ratios compare like with like.
    state.counters["ratio"] = static_cast<double>(length + 8) / k64MiB;
}

// The layout of the mixed text at a level: the size field, then compress2's stream.
const std::string& MixedLayout(int level) {
    // One cached layout per level. A std::map does not move its elements when others are inserted,
    // so references returned earlier stay valid.
    static std::map<int, std::string> layouts;
    std::string& layout = layouts[level];
    // An empty string means the level has not been built yet; a finished layout holds at least its
    // 8-byte size field.
    if (layout.empty()) {
        const std::string& in = Mixed64MiB();
        std::vector<Bytef> out(compressBound(static_cast<uLong>(in.size())));
        uLongf length = static_cast<uLongf>(out.size());
        compress2(out.data(), &length, reinterpret_cast<const Bytef*>(in.data()),
                  static_cast<uLong>(in.size()), level);
        layout.assign(8, '\0');
        // Writes the original size with the lowest byte first. 64 MiB is 0x04000000, so byte 3 is
        // 4 and the other seven are 0.
        for (int i = 0; i < 8; ++i) layout[i] = static_cast<char>(uint64_t{k64MiB} >> (8 * i));
        layout.append(reinterpret_cast<const char*>(out.data()), length);
    }
    return layout;
}

// Reads the whole layout, size field included, while the peer gets the zlib stream inside the same
// bytes.
void DecompressOurs(benchmark::State& state, int level) {
    TMemoryStream in(MixedLayout(level)), out;
    // The destination's memory made and touched before the timing, as the peer's buffer is.
    out.SetSize(static_cast<int64>(k64MiB));
    for (auto _ : state) {
        out.SetSize(0);
        DecompressStep(in, out);
        benchmark::DoNotOptimize(out.Memory());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64MiB));
}

void DecompressPeer(benchmark::State& state, int level) {
    const std::string& in = MixedLayout(level);
    std::vector<Bytef> out(k64MiB);
    for (auto _ : state) {
        // Holds the room on entry and the produced size on return, so it is set anew for each
        // call.
        uLongf length = static_cast<uLongf>(out.size());
        // Skips the size field, because uncompress expects the zlib header at the first byte; the
        // length shrinks by the same 8.
        uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(in.data()) + 8,
                   static_cast<uLong>(in.size() - 8));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64MiB));
}

// Measures a short text of 44 bytes, where the fixed cost of a call weighs most. It counts no
// bytes, so the result is a time per token.
void Token(benchmark::State& state) {
    const Text text = "user=4711&session=20240611T120000&scope=read";
    for (auto _ : state) benchmark::DoNotOptimize(UrlToken(text, "kepo71tz"));
}

// Random bytes, most of which start no UTF-8 character (the ANSI code page of a C-locale process):
// the whole token, then its steps, each per input byte.
void TokenRandom(benchmark::State& state) {
    // The copy into a Text is made before the loop and is not timed.
    const Text text = Random64MiB();
    for (auto _ : state) benchmark::DoNotOptimize(UrlToken(text, "kepo71tz"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64MiB));
}

void TokenConversionRandom(benchmark::State& state) {
    const Text text = Random64MiB();
    // The narrow text goes to wide characters and then to UTF-8. Both results are temporaries, so
    // making and freeing them is part of the figure.
    for (auto _ : state) benchmark::DoNotOptimize(WideToUtf8(AnsiToWideLenient(text)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64MiB));
}

// Covers one conversion, from UTF-8 to UTF-16, without the second step back to UTF-8 that the
// benchmark above includes. Keep that in mind when setting the two side by side.
void TokenIconvConversionRandom(benchmark::State& state) {
    const Text text = Random64MiB();
    for (auto _ : state) benchmark::DoNotOptimize(CharsetToUtf16Lenient("UTF-8", text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64MiB));
}

// The encryption step by itself, on the raw random bytes and without the text conversion that
// comes with a whole token.
void DesCbc(benchmark::State& state) {
    const std::string& bytes = Random64MiB();
    for (auto _ : state) benchmark::DoNotOptimize(DesCbcEncrypt(bytes.data(), bytes.size(), "kepo71tz"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64MiB));
}

} // namespace

// The part before the slash has to match the peer's letter for letter, or the ratio table finds no
// partner for the row.
BENCHMARK(TableEncode)->Name("base64_table_encode_64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(PeerEncode)->Name("base64_table_encode_64MiB/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(TableDecode)->Name("base64_table_decode_64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(PeerDecode)->Name("base64_table_decode_64MiB/peer")->Unit(benchmark::kMillisecond);
// The stream codec beside the table codecs on the same bytes.
BENCHMARK(StreamEncode)->Name("base64_stream_vs_table_encode_64MiB/ours")->Unit(benchmark::kMillisecond);
// The same function registered a second time under another name. Here our table codec takes the
// peer's column, so a ratio below 1 shows what the streams cost.
BENCHMARK(TableEncode)->Name("base64_stream_vs_table_encode_64MiB/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(StreamDecode)->Name("base64_stream_vs_table_decode_64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(TableDecode)->Name("base64_stream_vs_table_decode_64MiB/peer")->Unit(benchmark::kMillisecond);
// No slash in the name, so this figure appears in the console output but not in the ratio table.
BENCHMARK(BillData)->Name("bill_data_16MiB_lzo1x")->Unit(benchmark::kMillisecond);
// The first argument after the function is just a label; the level itself is the last one.
BENCHMARK_CAPTURE(CompressOurs, 0, clNone)->Name("compress_level0_64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CompressPeer, 0, 0)->Name("compress_level0_64MiB/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CompressOurs, 1, clFastest)
    ->Name("compress_level1_64MiB/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CompressPeer, 1, 1)->Name("compress_level1_64MiB/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CompressOurs, 2, clDefault)
    ->Name("compress_level2_64MiB/ours")
    ->Unit(benchmark::kMillisecond);
// The 2 in the names is our numbering. zlib's constant is -1, which it treats as its level 6, and
// our level 3 is likewise set beside zlib's 9.
BENCHMARK_CAPTURE(CompressPeer, 2, Z_DEFAULT_COMPRESSION)
    ->Name("compress_level2_64MiB/peer")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CompressOurs, 3, clMax)->Name("compress_level3_64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CompressPeer, 3, 9)->Name("compress_level3_64MiB/peer")->Unit(benchmark::kMillisecond);
// Level 0 holds stored blocks, so this pair mostly measures copying and the Adler-32 check,
// whereas the default level below measures real decoding.
BENCHMARK_CAPTURE(DecompressOurs, 0, 0)->Name("decompress_level0_64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecompressPeer, 0, 0)->Name("decompress_level0_64MiB/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecompressOurs, 2, Z_DEFAULT_COMPRESSION)
    ->Name("decompress_level2_64MiB/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecompressPeer, 2, Z_DEFAULT_COMPRESSION)
    ->Name("decompress_level2_64MiB/peer")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Token)->Name("url_token_44_bytes");
BENCHMARK(TokenRandom)->Name("url_token_random_64MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(TokenConversionRandom)->Name("url_token_text_to_utf8_random_64MiB")->Unit(benchmark::kMillisecond);
// The suffix "iconv" is none of those the ratio table knows, so this figure gets no row there.
BENCHMARK(TokenIconvConversionRandom)
    ->Name("url_token_text_to_utf16_random_64MiB/iconv")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DesCbc)->Name("des_cbc_64MiB")->Unit(benchmark::kMillisecond);
