// blowfish encrypt|decrypt (--key TEXT | --key-file F | --key-hex HEX) [--iv TEXT | --iv-hex HEX]
//   [--mode ecb|cbc|cfb|ofb] [--raw] (--text TEXT | IN [OUT])
// Texts come out in the component's Base64 form unless --raw; files and standard input give what the
// file operations give (an empty input encrypts to one block of padding). Keys are never echoed.
#include <cctype>
#include <map>

#include "Tool.h"

#include "blowfish/Blowfish.h"
#include "platform/Secret.h"
#include "platform/StdStreams.h"
#include "platform/Streams.h"

namespace ruririvuda::tool {

namespace {

struct TBlowfishOptions {
    std::string key, keyFile, keyHex, iv, ivHex;
    TCipherMode mode = ECB;
    bool raw = false;
    std::string text;
    std::string in = "-", out = "-";
    // Runs when the last holder of the shared options lets go, and wipes both forms in which a key
    // can arrive on the command line. The text of a key file never enters this struct; KeyBytes
    // wipes it.
    ~TBlowfishOptions() {
        SecureZero(key);
        SecureZero(keyHex);
    }
};

// Turns whichever key option was given into bytes the caller owns. It counts the options and does
// not look for empty strings, so an empty --key still counts as given. None, or two together,
// raise the same error.
TSecretBytes KeyBytes(const TBlowfishOptions& o, const CLI::App& cmd) {
    const int given =
        int(cmd.count("--key") > 0) + int(cmd.count("--key-file") > 0) + int(cmd.count("--key-hex") > 0);
    if (given != 1) throw CLI::RequiredError("exactly one of --key, --key-file and --key-hex");
    if (cmd.count("--key-hex")) return HexOption(o.keyHex, "--key-hex");
    if (cmd.count("--key-file")) {
        std::string text = ReadTextInput(o.keyFile);
        TSecretBytes bytes(text.data(), text.size());
        // The bytes now hold their own copy, so the plain string is wiped before it is released.
        SecureZero(text);
        return bytes;
    }
    return TSecretBytes(o.key.data(), o.key.size());
}

// Standard output cannot be repositioned when it is a pipe; the stream operations only ask to be at
// its start, where it already is.
class TFromStart : public TStream {
public:
    explicit TFromStart(TStream& inner) : inner_(inner) {}
    int64 Read(void* buffer, int64 count) override { return inner_.Read(buffer, count); }
    int64 Write(const void* buffer, int64 count) override { return inner_.Write(buffer, count); }
    // Tries the real seek first, so a stream that can be repositioned behaves as usual. If that is
    // refused, the current position is asked for, and only a request for that very place succeeds:
    // Seek(0, soBeginning) passes while the position is 0, but after 8 bytes have been written the
    // first error is thrown again.
    int64 Seek(int64 offset, TSeekOrigin origin) override {
        try {
            return inner_.Seek(offset, origin);
        } catch (const EStreamError&) {
            const int64 here = inner_.Seek(0, soCurrent);
            if (origin == soBeginning && offset == here) return here;
            throw;
        }
    }
    void SetSize(int64 size) override { inner_.SetSize(size); }

private:
    // Not owned: the wrapped stream must outlive this object. Run declares the output before the
    // wrapper, so the wrapper goes first.
    TStream& inner_;
};

// Padding that no encryption leaves is all a wrong key or damaged data can show, so the tool says both.
// A file form's input of size bytes that is not whole blocks was cut or is of another layout: said so.
template <class F>
void Decrypting(F&& run, int64 size = 0) {
    // Faults are told apart by their message text. The two known ones are thrown again with an
    // explanation added, others pass unchanged. The text form leaves size at 0, and since 0 % 8 is
    // 0 it never gets the note about whole blocks; a file of 20 bytes leaves 4 over and does.
    try {
        run();
    } catch (const EInputError& e) {
        if (e.Message() == kBlowfishBadPadding)
            throw EInputError(std::string(kBlowfishBadPadding) + " (wrong key or damaged data)");
        if (e.Message() == kBlowfishTooShort && size % 8 != 0)
            throw EInputError(std::string(kBlowfishTooShort) + " (" + std::to_string(size) +
                              " bytes: not a whole number of 8-byte blocks, as every encryption writes)");
        throw;
    }
}

// The option checks, the key and the IV come before any data file is opened, so a wrong command
// line leaves OUT untouched. These checks throw the parser's own error types, because they depend
// on combinations of options known only after parsing.
void Run(const TBlowfishOptions& o, const CLI::App& cmd, bool encrypt) {
    if (cmd.count("--iv") && cmd.count("--iv-hex")) throw CLI::ExcludesError("--iv", "--iv-hex");
    // ECB needs no IV, but one given with it is accepted and still handed to the cipher below.
    if (o.mode != ECB && !cmd.count("--iv") && !cmd.count("--iv-hex"))
        throw CLI::RequiredError("--iv or --iv-hex (the cbc, cfb and ofb modes need an IV)");
    const bool textForm = cmd.count("--text") > 0;
    if (textForm && cmd.count("IN")) throw CLI::ExcludesError("--text", "IN");
    const TSecretBytes key = KeyBytes(o, cmd);

    TBlowfish bf;
    bf.SetCipherMode(o.mode);
    bf.SetStringMode(o.raw ? smNormal : smEncode);
    // The last index comes before the count: a 16-byte key passes 15 and 16, an empty one -1 and
    // 0. The IV bytes below follow the same order.
    bf.SetKeyFromBytes(key.Data(), static_cast<int32>(key.Size()) - 1, static_cast<int32>(key.Size()));
    if (cmd.count("--iv-hex")) {
        const TSecretBytes iv = HexOption(o.ivHex, "--iv-hex");
        bf.SetIVFromBytes(iv.Data(), static_cast<int32>(iv.Size()) - 1, static_cast<int32>(iv.Size()));
    } else if (cmd.count("--iv")) {
        bf.SetIVFromText(o.iv);
    }

    if (textForm) {
        std::string result;
        if (encrypt) {
            bf.EncryptText(o.text, result);
            // A raw cipher text can hold any byte value, so it is written as bytes; only the
            // Base64 form is printed as a line. Decrypted text is likewise written as bytes,
            // whatever --raw says.
            o.raw ? WriteBytes(result) : PrintLine(result);
        } else {
            Decrypting([&] { bf.DecryptText(o.text, result); });
            WriteBytes(result);
        }
        return;
    }
    // Plain text to encrypt is held in memory only, while cipher text may be spooled to an unnamed
    // file.
    TInputFile input(o.in, encrypt ? TSpooling::kMemoryOnly : TSpooling::kMemoryOrUnnamedFile);
    auto progress = WithProgress(input.Stream(), (encrypt ? "encrypting " : "decrypting ") + input.Name());
    TOutputFile output(o.out);
    TFromStart target(output.Stream());
    NamingInput(input, [&] {
        if (encrypt)
            bf.EncryptStreamAsFile(*progress, target);
        else
            Decrypting([&] { bf.DecryptStreamAsFile(*progress, target); }, input.Stream().Size());
    });
    // Reached only when the whole operation succeeded. An exception from the cipher, such as bad
    // padding at the very end, skips the commit.
    output.Commit();
}

void AddCommand(CLI::App& parent, const char* name, const char* description, bool encrypt) {
    // Shared by the --mode function and the command's callback, so the options live as long as the
    // parser holds these, and the keys are wiped only after that.
    auto o = std::make_shared<TBlowfishOptions>();
    CLI::App* cmd = parent.add_subcommand(name, description);
    cmd->add_option("--key", o->key, "the key text (1 to 56 bytes)")->type_name("TEXT");
    cmd->add_option("--key-file", o->keyFile, "read the key from FILE (-: standard input)")
        ->type_name("FILE");
    cmd->add_option("--key-hex", o->keyHex, "the key as hexadecimal digits")->type_name("HEX");
    cmd->add_option("--iv", o->iv, "the IV text (folded onto 8 bytes); needed by cbc, cfb and ofb")
        ->type_name("TEXT");
    cmd->add_option("--iv-hex", o->ivHex, "the IV as hexadecimal digits")->type_name("HEX");
    cmd->add_option_function<std::string>(
           "--mode",
           [o](const std::string& chosen) {
               static const std::map<std::string, TCipherMode> modes{
                   {"ecb", ECB}, {"cbc", CBC}, {"cfb", CFB}, {"ofb", OFB}};
               std::string lower = chosen;
               // The map holds lower-case names while the check below ignores case, so "CBC" must
               // become "cbc" or at() would throw. The cast to unsigned char matters because
               // tolower is undefined for negative values.
               for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
               o->mode = modes.at(lower);
           },
           "mode of operation: ecb (default), cbc, cfb or ofb")
        ->check(CLI::IsMember({"ecb", "cbc", "cfb", "ofb"}, CLI::ignore_case).description(""))
        ->type_name("MODE");
    cmd->add_flag("--raw", o->raw, "texts as raw bytes instead of the Base64 form");
    cmd->add_option("--text", o->text,
                    encrypt ? "the plain text" : "the cipher text (Base64 form unless --raw)")
        ->type_name("TEXT");
    cmd->add_option("IN", o->in, "input file; - or absent: standard input")->type_name("FILE");
    cmd->add_option("OUT", o->out, "output file; - or absent: standard output")->type_name("FILE");
    // The command is captured as a plain pointer: its parent owns it, and it holds this callback
    // itself. Run needs it to see which options were really given, which the default values cannot
    // tell.
    cmd->callback([o, cmd, encrypt] { Run(*o, *cmd, encrypt); });
}

const TRegistration registration([](CLI::App& app, int&) {
    CLI::App* bf =
        app.add_subcommand("blowfish", "Blowfish in ECB, CBC, CFB or OFB mode over texts and files");
    bf->require_subcommand(1);
    AddCommand(*bf, "encrypt",
               "encrypt --text (printed in the Base64 form unless --raw) or IN (default: standard input) to "
               "OUT (default: standard output)",
               true);
    AddCommand(
        *bf, "decrypt",
        "decrypt --text (the Base64 form unless --raw) or IN (default: standard input) to OUT (default: "
        "standard output)",
        false);
});

} // namespace

} // namespace ruririvuda::tool
