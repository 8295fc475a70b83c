// aes encrypt|decrypt [--ecb] [IN [OUT]], aes encrypt-text|decrypt-text [--ecb] [TEXT].
#include "Tool.h"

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

void RunFile(const TAesOptions& o, bool encrypt) {
    auto service = NewService(o.ecb);
    // The input is opened first, shutting out writers, as the service's file operations do; the
    // output exists only once the input could be opened.
    TInputFile input(o.in);
    auto progress = WithProgress(input.Stream(), encrypt ? "encrypting" : "decrypting");
    TOutputFile output(o.out);
    if (encrypt)
        service->StreamEncrypt(*progress, output.Stream());
    else
        service->StreamDecrypt(*progress, output.Stream());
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
