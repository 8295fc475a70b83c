#include "Tool.h"

#include <cstdio>
#include <filesystem>
#include <random>

#include "frame/uSecurityEntry.h"
#include "frame/uSettings.h"
#include "platform/StdStreams.h"
#include "platform/Streams.h"

namespace ruririvuda::tool {

namespace {
TGlobalOptions globalOptions;

std::string StripOneNewline(std::string text) {
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r') text.pop_back();
    }
    return text;
}

class TProgressStream : public TStream {
public:
    TProgressStream(TStream& inner, std::string label)
        : inner_(inner), label_(std::move(label)), total_(inner.Size()) {}
    ~TProgressStream() override {
        if (shown_) WriteStdError("\r" + label_ + ": done      \n");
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
        const int percent = static_cast<int>(inner_.Position() * 100 / total_);
        if (percent == lastPercent_) return;
        lastPercent_ = percent;
        shown_ = true;
        WriteStdError("\r" + label_ + ": " + std::to_string(percent) + "%");
    }

    TStream& inner_;
    std::string label_;
    int64 total_;
    int lastPercent_ = -1;
    bool shown_ = false;
};

// Progress is worth showing from this size on.
constexpr int64 kProgressThreshold = 16 << 20;
} // namespace

const TGlobalOptions& Options() {
    return globalOptions;
}

std::vector<TRegister>& Registry() {
    static std::vector<TRegister> registry;
    return registry;
}

void PrintLine(const std::string& text) {
    WriteBytes(text + "\n");
}

void WriteBytes(const std::string& bytes) {
    StdOutput().WriteBuffer(bytes.data(), static_cast<int64>(bytes.size()));
}

std::string ReadAllBytes(const std::string& name) {
    std::unique_ptr<TStream> file;
    TStream* in = &StdInput();
    if (name != "-") {
        file = std::make_unique<TFileStream>(name, kReadShared);
        in = file.get();
    }
    std::string bytes;
    char buffer[65536];
    for (int64 n; (n = in->Read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
}

std::string ReadTextInput(const std::string& name) {
    return StripOneNewline(ReadAllBytes(name));
}

TInputFile::TInputFile(const std::string& name) {
    if (name != "-") {
        owned_ = std::make_unique<TFileStream>(name, kReadDenyWriters);
        stream_ = owned_.get();
        return;
    }
    if (StdInput().Seekable()) {
        stream_ = &StdInput();
        return;
    }
    scratchFolder_ = MakePrivateTempFolder();
    owned_ = std::make_unique<TFileStream>(scratchFolder_ + "/input", kCreateOrReplace);
    char buffer[65536];
    for (int64 n; (n = StdInput().Read(buffer, sizeof buffer)) > 0;) owned_->WriteBuffer(buffer, n);
    owned_->SetPosition(0);
    stream_ = owned_.get();
}

TInputFile::~TInputFile() {
    owned_.reset();
    if (!scratchFolder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(scratchFolder_, ignored);
    }
}

TOutputFile::TOutputFile(const std::string& name) : target_(name) {
    if (name == "-") {
        stream_ = &StdOutput();
        return;
    }
    std::random_device rd;
    temp_ = name + ".ruririvuda-" + std::to_string(rd()) + ".tmp";
    owned_ = std::make_unique<TFileStream>(temp_, kCreateOrReplace);
    stream_ = owned_.get();
}

TOutputFile::~TOutputFile() {
    owned_.reset();
    if (!temp_.empty() && !committed_) {
        std::error_code ignored;
        std::filesystem::remove(temp_, ignored);
    }
}

void TOutputFile::Commit() {
    owned_.reset();
    if (!temp_.empty()) std::filesystem::rename(temp_, target_);
    committed_ = true;
}

void ReportError(const std::string& message) {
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
    const auto rest = command->remaining();
    const bool wantsCommand = command->get_require_subcommand_min() > 0;
    const char* what = command == &app ? "command" : "operation";
    std::cerr << "ruririvuda: ";
    if (wantsCommand && !rest.empty() && rest.front().rfind('-', 0) != 0)
        std::cerr << "unknown " << what << " \"" << rest.front() << "\"";
    else if (wantsCommand)
        std::cerr << "no " << what << " given";
    else
        std::cerr << error.what();
    std::cerr << "\n"
              << std::static_pointer_cast<CLI::Formatter>(app.get_formatter())->make_usage(command, path)
              << "Run '" << path << " --help' for more.\n";
}

} // namespace ruririvuda::tool

using namespace ruririvuda;
using namespace ruririvuda::tool;

int main(int argc, char** argv) {
    StartModule();
    CLI::App app("ruririvuda: the services of the RURirivuda security library from the command line",
                 "ruririvuda");
    app.set_version_flag("--version", RURIRIVUDA_VERSION_STRING);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.require_subcommand(1);
    app.option_defaults()->always_capture_default(false);
    app.add_option("--passphrase-file", globalOptions.passphraseFile,
                   "read the AES pass phrase from this file (overrides RURIRIVUDA_PASSPHRASE_FILE)");
    app.add_option("--token-key-file", globalOptions.tokenKeyFile,
                   "read the URL-token key from this file (overrides RURIRIVUDA_TOKEN_KEY_FILE)");
    app.add_flag("--quiet", globalOptions.quiet, "never show progress");
    app.footer("Exit status: 0 done, 1 a negative answer, 2 usage error, 3 the operation failed.\n");

    // The settings files are read once the options are known and before any command runs.
    app.parse_complete_callback([] {
        if (!globalOptions.passphraseFile.empty()) SetPassphraseFromFile(globalOptions.passphraseFile);
        if (!globalOptions.tokenKeyFile.empty()) SetTokenKeyFromFile(globalOptions.tokenKeyFile);
    });

    int exitCode = kDone;
    for (const auto& add : Registry()) add(app, exitCode);
    for (CLI::App* command : app.get_subcommands({})) {
        command->group("Commands");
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
