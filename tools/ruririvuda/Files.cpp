// Inputs and outputs of the commands: named files, standard input and output, texts.
#include <cctype>

#include <RURirivuda/Exceptions.h>

#include "Settings.h"
#include "Tool.h"
#include "engine/LbUtils.h"
#include "platform/ReplacingFile.h"
#include "platform/StdStreams.h"
#include "platform/Streams.h"

namespace ruririvuda::tool {

namespace {

// Standard input that cannot be repositioned is held in memory up to this size.
constexpr int64 kSpoolMemoryLimit = 16 << 20;

void StripOneNewline(TMemoryStream& stream) {
    int64 size = stream.Size();
    const uint8* bytes = stream.Memory();
    if (size > 0 && bytes[size - 1] == '\n') {
        --size;
        if (size > 0 && bytes[size - 1] == '\r') --size;
    }
    stream.SetSize(size);
}

// The size a stream tells, 0 when it cannot tell (a FIFO or pipe, which cannot be repositioned; a
// character device says 0 itself).
int64 KnownSize(TStream& stream) {
    try {
        return stream.Size();
    } catch (const EStreamError&) {
        return 0;
    }
}

// Every byte the stream still gives, read to its end into memory, positioned at its start; known: the
// bytes expected, so that room for them is made at once and never copied while the stream grows.
void ReadToEnd(TStream& in, TMemoryStream& into, int64 known) {
    constexpr int64 kChunk = 65536;
    into.Clear();
    if (known > 0) {
        into.SetSize(known + kChunk);
        into.Clear();
    }
    for (;;) {
        const int64 before = into.Size();
        uint8* room = into.Extend(kChunk);
        const int64 got = ReadAtMost(in, room, kChunk);
        into.SetSize(before + got);
        if (got == 0) break;
    }
    into.SetPosition(0);
}

} // namespace

std::unique_ptr<TMemoryStream> TextArgumentOrInput(bool given, std::string& text) {
    auto input = std::make_unique<TMemoryStream>();
    if (given) {
        input->WriteBuffer(text.data(), static_cast<int64>(text.size()));
        input->SetPosition(0);
        std::string().swap(text);
    } else {
        ReadTextInputInto("-", *input);
    }
    return input;
}

void PrintLine(const std::string& text) {
    StdOutput().WriteBuffer(text.data(), static_cast<int64>(text.size()));
    StdOutput().WriteBuffer("\n", 1);
}

void WriteBytes(const std::string& bytes) {
    StdOutput().WriteBuffer(bytes.data(), static_cast<int64>(bytes.size()));
}

void ReadAllBytesInto(const std::string& name, TMemoryStream& into) {
    std::unique_ptr<TStream> file;
    TStream* in = nullptr;
    int64 known = 0;
    if (name == "-") {
        in = &StdInputForData();
        if (StdInput().Seekable()) known = StdInput().Size() - StdInput().Position();
    } else {
        file = std::make_unique<TFileStream>(name, kReadShared);
        in = file.get();
        known = KnownSize(*file);
    }
    ReadToEnd(*in, into, known);
}

void ReadTextInputInto(const std::string& name, TMemoryStream& into) {
    ReadAllBytesInto(name, into);
    StripOneNewline(into);
    into.SetPosition(0);
}

std::string ReadAllBytes(const std::string& name) {
    TMemoryStream bytes;
    ReadAllBytesInto(name, bytes);
    return bytes.DataString();
}

TSecretBytes HexOption(const std::string& hex, const char* option) {
    TSecretBytes bytes(hex.size() / 2);
    bool valid = hex.size() % 2 == 0;
    for (std::size_t i = 0; valid && i < bytes.Size(); ++i) {
        const int high = HexDigitValue(hex[2 * i]), low = HexDigitValue(hex[2 * i + 1]);
        valid = high >= 0 && low >= 0;
        if (valid) bytes.Data()[i] = static_cast<unsigned char>(high << 4 | low);
    }
    if (!valid) throw CLI::ValidationError(option, "not an even number of hexadecimal digits");
    return bytes;
}

std::string ReadTextInput(const std::string& name) {
    TMemoryStream bytes;
    ReadTextInputInto(name, bytes);
    return bytes.DataString();
}

namespace {

// A character as a message shows it: itself when printable, else its code.
std::string Shown(unsigned char c) {
    if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
    const char* digits = "0123456789ABCDEF";
    return std::string("\\x") + digits[c >> 4] + digits[c & 15];
}

} // namespace

void CheckBase64Text(TMemoryStream& text) {
    uint8* bytes = text.Memory();
    const int64 size = text.Size();
    int64 kept = 0;
    // The first "=": where the text has it, and where it is once the line breaks are out.
    int64 firstPad = -1, firstPadKept = -1;
    for (int64 at = 0; at < size; ++at) {
        const unsigned char c = bytes[at];
        if (c == '\n' || c == '\r') continue;
        if (!std::isalnum(c) && c != '+' && c != '/' && c != '=')
            throw Exception("invalid Base64 text: invalid character '" + Shown(c) + "' at offset " +
                            std::to_string(at));
        if (c == '=' && firstPad < 0) {
            firstPad = at;
            firstPadKept = kept;
        }
        bytes[kept++] = c;
    }
    if (kept % 4 != 0)
        throw Exception("invalid Base64 text: length is not a multiple of 4 (" + std::to_string(kept) +
                        " characters without line breaks)");
    // Padding is one or two "=" that end the text: the first "=" is at most the last but one
    // character, and the last character is "=" too.
    if (firstPad >= 0 && (kept - firstPadKept > 2 || bytes[kept - 1] != '='))
        throw Exception("invalid Base64 text: '=' at offset " + std::to_string(firstPad));
    text.SetSize(kept);
    text.SetPosition(0);
}

TInputFile::TInputFile(const std::string& name, TSpooling spooling)
    : name_(name == "-" ? "standard input" : name), named_(name != "-") {
    if (named_) {
        owned_ = std::make_unique<TFileStream>(name, kReadDenyWriters);
        if (KnownSize(*owned_) > 0) {
            stream_ = owned_.get();
            theNamedFile_ = true;
            return;
        }
        // Nothing is lost for an empty regular file: it reads as nothing.
        auto held = std::make_unique<TMemoryStream>();
        ReadToEnd(*owned_, *held, 0);
        owned_ = std::move(held);
        stream_ = owned_.get();
        return;
    }
    TStream& in = StdInputForData();
    if (StdInput().Seekable()) {
        stream_ = &in;
        return;
    }
    owned_ = SpoolStdInput(spooling == TSpooling::kMemoryOnly ? TMemoryStream::kMaxSize : kSpoolMemoryLimit);
    stream_ = owned_.get();
}

TInputFile::~TInputFile() = default;

struct TOutputFile::TImpl {
    std::unique_ptr<TReplacingFile> file;
};

TOutputFile::TOutputFile(const std::string& name) : impl_(std::make_unique<TImpl>()) {
    if (name.empty()) throw CLI::ValidationError("OUT", "the output file name is empty");
    if (name == "-") {
        stream_ = &StdOutput();
        return;
    }
    impl_->file = std::make_unique<TReplacingFile>(name);
    stream_ = &impl_->file->Stream();
}

TOutputFile::~TOutputFile() = default;

void TOutputFile::Commit() {
    if (impl_->file) impl_->file->Commit();
}

} // namespace ruririvuda::tool
