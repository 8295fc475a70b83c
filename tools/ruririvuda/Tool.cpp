#include "Tool.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <set>

#include <RURirivuda/Exceptions.h>

#include "frame/uSecurityEntry.h"
#include "frame/uSettings.h"
#include "platform/Environment.h"
#include "platform/ReplacingFile.h"
#include "platform/Secret.h"
#include "platform/StdStreams.h"
#include "platform/Streams.h"

namespace ruririvuda::tool {

namespace {
TGlobalOptions globalOptions;
unsigned optionsPlaced = 0;
// Reported failures so far: a progress line never says "done" after one.
int failuresReported = 0;
// The progress line now on the terminal, if any, cleared before a message is written.
std::string progressLine;
// Set when a setting was read from standard input, which then gives nothing else.
const char* stdinTakenBy = nullptr;
// No pass-phrase setting at all: the built-in default is in use.
bool defaultPassphrase = false;

// Standard input that cannot be repositioned is held in memory up to this size.
constexpr int64 kSpoolMemoryLimit = 16 << 20;
// Progress is worth showing from this size on.
constexpr int64 kProgressThreshold = 16 << 20;

std::set<std::string>& PassphraseUsers() {
    static std::set<std::string> users{"aes", "dsa", "demo"};
    return users;
}
std::set<std::string>& TokenKeyUsers() {
    static std::set<std::string> users{"token", "demo"};
    return users;
}

void ClearProgressLine() {
    if (progressLine.empty()) return;
    WriteStdError("\r" + std::string(progressLine.size(), ' ') + "\r");
    progressLine.clear();
    MarkStdErrorLineOpen(false);
}

TStream& StdInputForData() {
    if (stdinTakenBy)
        throw Exception(std::string("Standard input cannot be read: it gave the setting of ") + stdinTakenBy);
    return StdInput();
}

class TProgressStream : public TStream {
public:
    TProgressStream(TStream& inner, std::string label)
        : inner_(inner), label_(std::move(label)), total_(inner.Size()),
          exceptions_(std::uncaught_exceptions()), failures_(failuresReported) {}
    ~TProgressStream() override {
        if (!shown_) return;
        if (std::uncaught_exceptions() > exceptions_ || failuresReported > failures_) {
            ClearProgressLine();
            return;
        }
        ClearProgressLine();
        WriteStdError(label_ + ": done\n");
    }
    int64 Read(void* buffer, int64 count) override {
        const int64 n = inner_.Read(buffer, count);
        Report();
        return n;
    }
    int64 Write(const void* buffer, int64 count) override { return inner_.Write(buffer, count); }
    int64 Seek(int64 offset, TSeekOrigin origin) override { return inner_.Seek(offset, origin); }
    void SetSize(int64 size) override { inner_.SetSize(size); }

private:
    void Report() {
        if (total_ <= 0) return;
        const int percent = static_cast<int>(std::min<int64>(inner_.Position() * 100 / total_, 100));
        if (percent == lastPercent_) return;
        lastPercent_ = percent;
        shown_ = true;
        progressLine = label_ + ": " + std::to_string(percent) + "%";
        MarkStdErrorLineOpen(true);
        WriteStdError("\r" + progressLine);
    }

    TStream& inner_;
    std::string label_;
    int64 total_;
    int exceptions_, failures_;
    int lastPercent_ = -1;
    bool shown_ = false;
};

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

// The settings a command uses, read once the command is known and before it runs.
void ApplySettings(const std::string& command) {
    if (PassphraseUsers().count(command)) {
        if (!globalOptions.passphraseFile.empty())
            SetPassphrase(ReadSecretOption(globalOptions.passphraseFile, "--passphrase-file", "pass phrase"));
        else
            defaultPassphrase = !EnvironmentVariable("RURIRIVUDA_PASSPHRASE_FILE");
    }
    if (TokenKeyUsers().count(command) && !globalOptions.tokenKeyFile.empty())
        SetTokenKey(ReadSecretOption(globalOptions.tokenKeyFile, "--token-key-file", "token key"));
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

TSecretBytes ReadSecretOption(const std::string& file, const char* option, const char* what) {
    const std::string named = std::string("the ") + what + " file \"" + file + "\" (" + option + ")";
    std::unique_ptr<TStream> owned;
    TStream* in = nullptr;
    try {
        if (file == "-") {
            in = &StdInputForData();
            stdinTakenBy = option;
        } else {
            owned = std::make_unique<TFileStream>(file, kReadShared);
            in = owned.get();
        }
    } catch (const Exception& e) {
        throw Exception(named + " cannot be read: " + e.Message());
    }
    try {
        return ReadSecret(*in, kMaxSecretFileBytes, named);
    } catch (const EStreamError& e) {
        throw Exception(named + " cannot be read: " + e.Message());
    }
}

unsigned OptionPlace() {
    return ++optionsPlaced;
}

const TGlobalOptions& Options() {
    return globalOptions;
}

std::vector<TRegister>& Registry() {
    static std::vector<TRegister> registry;
    return registry;
}

void UsesPassphrase(const std::string& command) {
    PassphraseUsers().insert(command);
}

void UsesTokenKey(const std::string& command) {
    TokenKeyUsers().insert(command);
}

void NoteIfDefaultPassphrase() {
    if (!defaultPassphrase) return;
    defaultPassphrase = false;
    Notice("using the built-in default pass phrase (no --passphrase-file, no RURIRIVUDA_PASSPHRASE_FILE)");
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

void ReportError(const std::string& message) {
    ++failuresReported;
    ClearProgressLine();
    WriteStdError("ruririvuda: " + message + "\n");
}

void Notice(const std::string& message) {
    if (globalOptions.quiet) return;
    ClearProgressLine();
    WriteStdError("ruririvuda: " + message + "\n");
}

std::unique_ptr<TStream> WithProgress(TStream& inner, const std::string& label) {
    struct TPassThrough : TStream {
        explicit TPassThrough(TStream& s) : s_(s) {}
        int64 Read(void* b, int64 c) override { return s_.Read(b, c); }
        int64 Write(const void* b, int64 c) override { return s_.Write(b, c); }
        int64 Seek(int64 o, TSeekOrigin r) override { return s_.Seek(o, r); }
        void SetSize(int64 size) override { s_.SetSize(size); }
        TStream& s_;
    };
    if (globalOptions.quiet || !StdErrorIsTerminal() || inner.Size() < kProgressThreshold)
        return std::make_unique<TPassThrough>(inner);
    return std::make_unique<TProgressStream>(inner, label);
}

// Help pages: each option's name and what it takes on one line, its description on the next lines,
// wrapped; which options need or exclude which is said in the descriptions, not in parser terms.
// Commands are listed with their descriptions wrapped beside them.
class THelpFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* opt) const override {
        if (opt->get_type_size() == 0 || opt->get_type_name().empty()) return {};
        std::string opts = " " + opt->get_type_name();
        if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) opts += "...";
        return opts;
    }
    std::string make_option(const CLI::Option* opt, bool positional) const override {
        return "  " + make_option_name(opt, positional) + make_option_opts(opt) + "\n" +
               Wrapped(opt->get_description(), 6, 6);
    }
    std::string make_subcommand(const CLI::App* sub) const override {
        std::string name = "  " + sub->get_display_name();
        const size_t column = 16;
        if (name.size() + 1 >= column) return name + "\n" + Wrapped(sub->get_description(), column, column);
        return name + Wrapped(sub->get_description(), column, column - name.size());
    }

private:
    // The words of text in lines of at most 100 columns, each line indented by indent, the first by
    // first (it may follow text already on its line). Two blanks in a row (as in "DIGEST  NAME") are
    // kept together with the words around them.
    static std::string Wrapped(const std::string& text, size_t indent, size_t first) {
        std::string out, line(first, ' ');
        size_t start = first, at = 0;
        while (at < text.size()) {
            size_t end = at;
            while ((end = text.find(' ', end)) != std::string::npos && text.compare(end, 2, "  ") == 0)
                end += 2;
            if (end == std::string::npos) end = text.size();
            const std::string word = text.substr(at, end - at);
            at = end + 1;
            if (line.size() > start && line.size() + 1 + word.size() > 100) {
                out += line + "\n";
                line.assign(indent, ' ');
                start = indent;
            }
            line += (line.size() > start ? " " : "") + word;
        }
        return line.size() > start ? out + line + "\n" : out;
    }
};

// A usage error: what was wrong, said in the terms of the command it concerns, then the usage line.
// A word that names no command is left over as an extra argument, so the parser only reports that
// no command was given; this names it instead.
void ReportUsageError(CLI::App& app, const CLI::ParseError& error) {
    CLI::App* command = &app;
    std::string path = "ruririvuda";
    while (!command->get_subcommands().empty()) {
        command = command->get_subcommands().front();
        path += " " + command->get_name();
    }
    // Words the command did not take went on to the ones above it (global options are taken there).
    auto rest = command->remaining();
    if (rest.empty()) rest = app.remaining();
    const bool wantsCommand = command->get_require_subcommand_min() > 0;
    const char* what = command == &app ? "command" : "operation";
    std::string message = "ruririvuda: ";
    if (wantsCommand && !rest.empty() && rest.front().rfind('-', 0) != 0)
        message += std::string("unknown ") + what + " \"" + rest.front() + "\"";
    else if (wantsCommand)
        message += std::string("no ") + what + " given";
    else
        message += error.what();
    ClearProgressLine();
    WriteStdError(
        message + "\n" +
        std::static_pointer_cast<CLI::Formatter>(command->get_formatter())->make_usage(command, path) +
        "Run '" + path + " --help' for more.\n");
}

} // namespace ruririvuda::tool

using namespace ruririvuda;
using namespace ruririvuda::tool;

int main(int argc, char** argv) {
    // Before anything opens a file: a closed standard descriptor must not be taken by one.
    GuardStandardDescriptors();
    InstallInterruptCleanup();
    UseEnvironmentCharacterSet();
    StartModule();
    CLI::App app("ruririvuda: the services of the RURirivuda security library from the command line",
                 "ruririvuda");
    app.set_version_flag("--version", RURIRIVUDA_VERSION_STRING);
    // Options start with '-' on every system: a Windows parser would take an argument starting with '/'
    // (a cipher text, a path, a token's text) for one. Commands inherit it.
    app.allow_windows_style_options(false);
    app.formatter(std::make_shared<THelpFormatter>());
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.require_subcommand(1);
    // Global options are taken after the command and its operation too.
    app.fallthrough();
    app.option_defaults()->always_capture_default(false);
    app.add_option("--passphrase-file", globalOptions.passphraseFile,
                   "read the AES pass phrase from FILE (- for standard input); overrides "
                   "RURIRIVUDA_PASSPHRASE_FILE; without either, a built-in default pass phrase is used")
        ->type_name("FILE");
    app.add_option("--token-key-file", globalOptions.tokenKeyFile,
                   "read the URL-token key from FILE (- for standard input); overrides "
                   "RURIRIVUDA_TOKEN_KEY_FILE; without either, a built-in default key is used")
        ->type_name("FILE");
    app.add_flag_callback(
           "-q,--quiet",
           [] {
               globalOptions.quiet = true;
               globalOptions.quietPlace = OptionPlace();
           },
           "never show progress or notices (with md5/sha1 --check: no OK lines)")
        ->trigger_on_parse();
    app.footer(
        "Global options (--passphrase-file FILE, --token-key-file FILE, -q/--quiet) may come before or "
        "after the command and its operation.\n"
        "Exit status: 0 done, 1 a negative answer, 2 usage error, 3 the operation failed.\n");

    // The settings files are read once the command is known and before it runs.
    app.parse_complete_callback([&app] {
        const auto chosen = app.get_subcommands();
        ApplySettings(chosen.empty() ? std::string() : chosen.front()->get_name());
    });

    int exitCode = kDone;
    for (const auto& add : Registry()) add(app, exitCode);
    auto operations = std::make_shared<THelpFormatter>();
    operations->label("SUBCOMMAND", "OPERATION");
    for (CLI::App* command : app.get_subcommands({})) {
        command->group("Commands");
        if (!command->get_subcommands({}).empty()) command->formatter(operations);
        for (CLI::App* operation : command->get_subcommands({})) operation->group("Operations");
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        ReportUsageError(app, e);
        return kUsage;
    } catch (const std::exception& e) {
        ReportError(e.what());
        return kFailed;
    }
    return exitCode;
}
