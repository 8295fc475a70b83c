// aes encrypt|decrypt [--ecb] [IN [OUT]], aes encrypt-text|decrypt-text [--ecb] [TEXT].
#include "Tool.h"

#include <filesystem>
#include <random>

#include "platform/StdStreams.h"
#include "platform/Streams.h"

namespace ruririvuda::tool {

namespace {

struct TAesOptions {
    bool ecb = false;
    std::string in = "-", out = "-";
    std::string text;
};

TInterfacePtr<ICrypto> NewService(bool ecb) {
    TInterfacePtr<ICrypto> service;
    (ecb ? LoadAESECB : LoadAES)(service.Out());
    return service;
}

// Writes a file through a temporary file beside it, renamed over the target only once everything has
// been written, so a failed operation never leaves a half-written target.
class TReplacingFile {
public:
    explicit TReplacingFile(const std::string& target) : target_(target) {
        std::random_device rd;
        temp_ = target + ".ruririvuda-" + std::to_string(rd()) + ".tmp";
        stream_ = std::make_unique<TFileStream>(temp_, kCreateOrReplace);
    }
    ~TReplacingFile() {
        stream_.reset();
        if (!committed_) {
            std::error_code ignored;
            std::filesystem::remove(temp_, ignored);
        }
    }
    TStream& Stream() { return *stream_; }
    void Commit() {
        stream_.reset();
        std::filesystem::rename(temp_, target_);
        committed_ = true;
    }

private:
    std::string target_, temp_;
    std::unique_ptr<TFileStream> stream_;
    bool committed_ = false;
};

void RunFile(const TAesOptions& o, bool encrypt) {
    auto service = NewService(o.ecb);
    // The input is opened first, shutting out writers, as the service's file operations do; the
    // output exists only once the input could be opened.
    std::unique_ptr<TStream> input;
    if (o.in == "-") {
        auto memory = std::make_unique<TMemoryStream>();
        const std::string bytes = ReadAllBytes("-");
        memory->WriteBuffer(bytes.data(), static_cast<int64>(bytes.size()));
        input = std::move(memory);
    } else {
        input = std::make_unique<TFileStream>(o.in, kReadDenyWriters);
    }
    auto progress = WithProgress(*input, encrypt ? "encrypting" : "decrypting");
    auto run = [&](TStream& out) {
        if (encrypt)
            service->StreamEncrypt(*progress, out);
        else
            service->StreamDecrypt(*progress, out);
    };
    if (o.out == "-") {
        TMemoryStream result;
        run(result);
        WriteBytes(result.DataString());
        return;
    }
    TReplacingFile output(o.out);
    run(output.Stream());
    output.Commit();
}

void AddFileCommand(CLI::App& aes, const char* name, const char* description, bool encrypt) {
    auto o = std::make_shared<TAesOptions>();
    CLI::App* cmd = aes.add_subcommand(name, description);
    cmd->add_flag("--ecb", o->ecb, "ECB layout instead of CBC");
    cmd->add_option("IN", o->in, "input file; - or absent: standard input");
    cmd->add_option("OUT", o->out, "output file; - or absent: standard output");
    cmd->callback([o, encrypt] { RunFile(*o, encrypt); });
}

void AddTextCommand(CLI::App& aes, const char* name, const char* description, bool encrypt) {
    auto o = std::make_shared<TAesOptions>();
    CLI::App* cmd = aes.add_subcommand(name, description);
    cmd->add_flag("--ecb", o->ecb, "ECB layout instead of CBC");
    auto* text = cmd->add_option("TEXT", o->text,
                                 encrypt ? "the plain text; absent: standard input"
                                         : "the Base64 cipher text; absent: standard input");
    cmd->callback([o, text, encrypt] {
        const std::string input = text->count() ? o->text : ReadTextInput("-");
        auto service = NewService(o->ecb);
        if (encrypt)
            PrintLine(service->TextEncrypt(input));
        else
            WriteBytes(service->TextDecrypt(input));
    });
}

const TRegistration registration([](CLI::App& app, int&) {
    CLI::App* aes = app.add_subcommand("aes", "AES-256 under the pass phrase (CBC unless --ecb)");
    aes->require_subcommand(1);
    AddFileCommand(*aes, "encrypt", "encrypt a file or standard input", true);
    AddFileCommand(*aes, "decrypt", "decrypt a file or standard input", false);
    AddTextCommand(*aes, "encrypt-text", "encrypt a text; prints the Base64 cipher text", true);
    AddTextCommand(*aes, "decrypt-text", "decrypt a Base64 cipher text; writes the plain bytes", false);
});

} // namespace

} // namespace ruririvuda::tool
