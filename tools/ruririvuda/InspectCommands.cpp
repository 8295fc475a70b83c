// inspect FILE... [--json] [--key TEXT | --key-file F | --key-hex HEX] [--iv TEXT | --iv-hex HEX]
//   [--protect-file F]
// What each file holds, one block per file (or one JSON array), under the pass-phrase setting and the
// keys given; "-" is standard input. A file that cannot be read is reported (standard error, and an error object in the JSON)
// and the others are still inspected; the exit status is then 3.
#include "Tool.h"

#include "frame/uSettings.h"
#include "inspect/uInspect.h"
#include "platform/Secret.h"

namespace ruririvuda::tool {

namespace {

struct TInspectOptions {
    std::vector<std::string> files;
    bool json = false;
    std::string key, keyFile, keyHex, iv, ivHex, protectFile;
    ~TInspectOptions() {
        SecureZero(key);
        SecureZero(keyHex);
    }
};

// Whether one of the three options is given; two or more are a usage error.
bool OneOf(const CLI::App& cmd, const char* text, const char* file, const char* hex) {
    const int given = int(cmd.count(text) > 0) + int(cmd.count(file) > 0) + int(cmd.count(hex) > 0);
    if (given > 1) throw CLI::ExcludesError(text, hex);
    return given == 1;
}

int Run(const TInspectOptions& o, const CLI::App& cmd) {
    TSecretBytes blowfishKey, iv, protection;
    TInspectKeys keys;
    if (OneOf(cmd, "--key", "--key-file", "--key-hex")) {
        if (cmd.count("--key-hex")) {
            blowfishKey = HexOption(o.keyHex, "--key-hex");
        } else if (cmd.count("--key-file")) {
            std::string text = ReadTextInput(o.keyFile);
            blowfishKey = TSecretBytes(text.data(), text.size());
            SecureZero(text);
        } else {
            blowfishKey = TSecretBytes(o.key.data(), o.key.size());
        }
        if (blowfishKey.Empty() || blowfishKey.Size() > 56)
            throw CLI::ValidationError("--key", "a Blowfish key is 1 to 56 bytes");
        keys.blowfishKey = &blowfishKey;
    }
    if (cmd.count("--iv") && cmd.count("--iv-hex")) throw CLI::ExcludesError("--iv", "--iv-hex");
    if (cmd.count("--iv") || cmd.count("--iv-hex")) {
        if (!keys.blowfishKey) throw CLI::RequiredError("--key, --key-file or --key-hex (an IV is for Blowfish)");
        iv = cmd.count("--iv-hex") ? HexOption(o.ivHex, "--iv-hex") : TSecretBytes(o.iv.data(), o.iv.size());
        keys.blowfishIV = &iv;
    }
    if (!o.protectFile.empty()) {
        protection = ReadSecretOption(o.protectFile, "--protect-file", "protection pass phrase");
        keys.protection = &protection;
    }
    NoteIfDefaultPassphrase();
    const TSecretBytes passphrase = PassphraseSetting();
    keys.passphrase = &passphrase;

    int status = kDone;
    if (o.json) WriteBytes("[\n");
    for (std::size_t i = 0; i < o.files.size(); ++i) {
        const std::string& name = o.files[i];
        std::string entry;
        try {
            TInspectReport report;
            if (name == "-") {
                TInputFile input(name); // a pipe is held first, as the other commands hold it
                report = InspectStream(input.Stream(), name, keys);
            } else {
                report = InspectFile(name, keys);
            }
            entry = o.json ? InspectJson(report) : InspectText(report);
        } catch (const Exception& e) {
            ReportError(e.Message());
            status = kFailed;
            if (!o.json) continue;
            entry = InspectErrorJson(name, e.Message());
        }
        if (o.json) entry = "  " + entry + (i + 1 < o.files.size() ? ",\n" : "\n");
        // Each file's lines as soon as they are known: a long inspection shows what came before it.
        WriteBytes(entry);
    }
    if (o.json) WriteBytes("]\n");
    return status;
}

const TRegistration registration([](CLI::App& app, int& exitCode) {
    auto o = std::make_shared<TInspectOptions>();
    CLI::App* cmd = app.add_subcommand(
        "inspect",
        "what each FILE holds: the compressed layout (and whether its stream is whole), a DSA key file, bill "
        "data, Base64 text, the cipher layouts its size fits, and which AES layout (under the pass phrase) "
        "or Blowfish mode (under --key) decrypts it; nothing is written");
    cmd->fallthrough(); // global options after the command
    cmd->add_option("FILE", o->files, "the files to inspect (-: standard input)")->required()->type_name("FILE");
    cmd->add_flag("--json", o->json,
                  "one JSON array, an object per file in the order given: file, size, format and its details, "
                  "fits, signed, decrypts; or file and error (docs/tool.md: What a file holds)");
    cmd->add_option("--key", o->key, "a Blowfish key to try (1 to 56 bytes)")->type_name("TEXT");
    cmd->add_option("--key-file", o->keyFile, "read the Blowfish key from FILE (-: standard input)")
        ->type_name("FILE");
    cmd->add_option("--key-hex", o->keyHex, "the Blowfish key as hexadecimal digits")->type_name("HEX");
    cmd->add_option("--iv", o->iv, "the IV text for the cbc, cfb and ofb modes (without an IV only ecb is tried)")
        ->type_name("TEXT");
    cmd->add_option("--iv-hex", o->ivHex, "the IV as hexadecimal digits")->type_name("HEX");
    cmd->add_option("--protect-file", o->protectFile, "the pass phrase protecting a private key file")
        ->type_name("FILE");
    cmd->callback([o, cmd, &exitCode] { exitCode = Run(*o, *cmd); });
    UsesPassphrase("inspect");
});

} // namespace

} // namespace ruririvuda::tool
