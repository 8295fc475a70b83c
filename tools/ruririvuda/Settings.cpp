/*
 * Registers the options that apply to the whole program and turns the files they name into the
 * pass phrase and token key. Commands enter their names with UsesPassphrase or UsesTokenKey before
 * parsing; afterwards the callback set by AddGlobalOptions hands the chosen command to
 * ApplySettings, which reads only the files that command uses. Standard input can give one setting
 * at most, since the shared stdinTakenBy then makes StdInputForData refuse it.
 */
#include "Settings.h"

#include <set>

#include <RURirivuda/Exceptions.h>

#include "frame/uSettings.h"
#include "platform/Environment.h"
#include "platform/Secret.h"
#include "platform/StdStreams.h"
#include "platform/Streams.h"

namespace ruririvuda::tool {

namespace {
TGlobalOptions options;
unsigned optionsPlaced = 0;
// Set when a setting was read from standard input, which then gives nothing else.
const char* stdinTakenBy = nullptr;
// No pass-phrase setting at all: the built-in default is in use.
bool defaultPassphrase = false;

// The set is built on the first call, so a caller running during another file's static
// initialisation still finds it ready.
std::set<std::string>& PassphraseUsers() {
    static std::set<std::string> users{"aes", "dsa", "demo"};
    return users;
}
std::set<std::string>& TokenKeyUsers() {
    static std::set<std::string> users{"token", "demo"};
    return users;
}

// The settings a command uses, read once the command is known and before it runs.
void ApplySettings(const std::string& command) {
    if (PassphraseUsers().count(command)) {
        // The option wins over the environment variable; with neither, only the flag is set, which
        // NoteIfDefaultPassphrase later turns into a notice.
        if (!options.passphraseFile.empty())
            SetPassphrase(ReadSecretOption(options.passphraseFile, "--passphrase-file", "pass phrase"));
        else
            defaultPassphrase = !EnvironmentVariable("RURIRIVUDA_PASSPHRASE_FILE");
    }
    // For "demo" with both options given as "-", the pass phrase above has already taken standard
    // input, so this read throws an error naming --passphrase-file.
    if (TokenKeyUsers().count(command) && !options.tokenKeyFile.empty())
        SetTokenKey(ReadSecretOption(options.tokenKeyFile, "--token-key-file", "token key"));
}

} // namespace

TStream& StdInputForData() {
    if (stdinTakenBy)
        throw Exception(std::string("Standard input cannot be read: it gave the setting of ") + stdinTakenBy);
    return StdInput();
}

TSecretBytes ReadSecretOption(const std::string& file, const char* option, const char* what) {
    const std::string named = std::string("the ") + what + " file \"" + file + "\" (" + option + ")";
    std::unique_ptr<TStream> owned;
    TStream* in = nullptr;
    try {
        if (file == "-") {
            in = &StdInputForData();
            // Marked before the read, so standard input stays taken even if reading fails. Only
            // the pointer is kept, so option must outlive the call, as a string literal does.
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
    return options;
}

void UsesPassphrase(const std::string& command) {
    PassphraseUsers().insert(command);
}

void UsesTokenKey(const std::string& command) {
    TokenKeyUsers().insert(command);
}

void NoteIfDefaultPassphrase() {
    if (!defaultPassphrase) return;
    // Cleared first, so the notice is given at most once however often a command asks.
    defaultPassphrase = false;
    Notice("using the built-in default pass phrase (no --passphrase-file, no RURIRIVUDA_PASSPHRASE_FILE)");
}

void AddGlobalOptions(CLI::App& app) {
    app.option_defaults()->always_capture_default(false);
    app.add_option("--passphrase-file", options.passphraseFile,
                   "read the AES pass phrase from FILE (- for standard input); overrides "
                   "RURIRIVUDA_PASSPHRASE_FILE; without either, a built-in default pass phrase is used")
        ->type_name("FILE");
    app.add_option("--token-key-file", options.tokenKeyFile,
                   "read the URL-token key from FILE (- for standard input); overrides "
                   "RURIRIVUDA_TOKEN_KEY_FILE; without either, a built-in default key is used")
        ->type_name("FILE");
    // Triggered while parsing, not after it, so that the number from OptionPlace reflects where
    // the flag stood among the options that also take one.
    app.add_flag_callback(
           "-q,--quiet",
           [] {
               options.quiet = true;
               options.quietPlace = OptionPlace();
           },
           "never show progress or notices (with md5/sha1 --check: no OK lines)")
        ->trigger_on_parse();
    app.footer(
        "Global options (--passphrase-file FILE, --token-key-file FILE, -q/--quiet) may come before or "
        "after the command and its operation.\n"
        "Exit status: 0 done, 1 a negative answer, 2 usage error, 3 the operation failed.\n");

    // The settings files are read once the command is known and before it runs.
    app.parse_complete_callback([&app] {
        // Without a command the name is empty, which is in neither set, so no settings file is
        // read.
        const auto chosen = app.get_subcommands();
        ApplySettings(chosen.empty() ? std::string() : chosen.front()->get_name());
    });
}

} // namespace ruririvuda::tool
