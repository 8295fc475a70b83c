// Shared pieces of the command-line tool: exit codes, output, text inputs, progress.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <RURirivuda/RURirivuda.h>

#include "platform/Secret.h"

namespace ruririvuda::tool {

enum TExitCode : int { kDone = 0, kNegative = 1, kUsage = 2, kFailed = 3 };

struct TGlobalOptions {
    std::string passphraseFile;
    std::string tokenKeyFile;
    bool quiet = false;
    unsigned quietPlace = 0; // where the last -q/--quiet came (OptionPlace), 0 without one
};

const TGlobalOptions& Options();

// Numbers the options whose order counts in the order the command line gives them (1, 2, ...): of
// -q/--quiet and md5/sha1 --check's --status and -w/--warn, the last one given decides.
unsigned OptionPlace();

// Output of commands that produce text: the text and one newline.
void PrintLine(const std::string& text);
// Output of commands that produce bytes: exactly those bytes.
void WriteBytes(const std::string& bytes);

// A text input taken from a file or standard input ("-"): its bytes less one trailing LF or CRLF.
std::string ReadTextInput(const std::string& name);
// All bytes of a file or of standard input ("-").
std::string ReadAllBytes(const std::string& name);
// The same into a memory stream (one copy of the input, nothing more), positioned at its start.
void ReadTextInputInto(const std::string& name, TMemoryStream& into);
// Hexadecimal text given as an option's value (a key or an IV) to bytes; a usage error naming the
// option, never its value, when it is not an even number of hexadecimal digits.
TSecretBytes HexOption(const std::string& hex, const char* option);
void ReadAllBytesInto(const std::string& name, TMemoryStream& into);
// A text command's input in a memory stream, positioned at its start: the argument when given (moved
// out of text, so the command holds one copy), else standard input less one trailing LF or CRLF.
std::unique_ptr<TMemoryStream> TextArgumentOrInput(bool given, std::string& text);

// Takes the line breaks out of a Base64 text in place (line-wrapped text decodes as it would unwrapped)
// and refuses what is not strict Base64, in terms of the text as given ("invalid Base64 text: ..."): a
// character outside the alphabet and "=", a length that is not a multiple of 4, and "=" anywhere but
// as the last one or two characters of the text. Texts that pass decode as the library decodes them.
void CheckBase64Text(TMemoryStream& text);

// An input file named on the command line: a file opened for reading with writers shut out, or
// standard input ("-"). The cipher and compression layouts need the input's size before its bytes, so
// an input that cannot tell it is read to its end first: standard input that cannot be repositioned,
// and a named file that cannot be repositioned or says it holds nothing (a FIFO, /dev/fd/N on a pipe, a
// character device). A named one is held in memory; standard input in memory up to a bound and beyond
// it in a temporary file that has no name, so nothing is left on disk after any exit. Plain text that
// is to be encrypted (kMemoryOnly) is held in memory only, whatever its source.
enum class TSpooling { kMemoryOrUnnamedFile, kMemoryOnly };

class TInputFile {
public:
    explicit TInputFile(const std::string& name, TSpooling spooling = TSpooling::kMemoryOrUnnamedFile);
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;
    ~TInputFile();
    TStream& Stream() { return *stream_; }
    // The input as messages and progress lines name it.
    const std::string& Name() const { return name_; }
    // Whether a file was named (not standard input).
    bool Named() const { return named_; }
    // Whether the stream is the named file itself, which other readers may open again by its name.
    bool IsTheNamedFile() const { return theNamedFile_; }

private:
    std::string name_;
    std::unique_ptr<TStream> owned_;
    TStream* stream_ = nullptr;
    bool named_ = false, theNamedFile_ = false;
};

// Errors of an operation on a named file or text, said with its name ("<what>: <message>"); the file
// layer's open, create and write errors name the file themselves and pass as they are.
template <class F>
auto Naming(const std::string& what, F&& run) {
    try {
        return run();
    } catch (const EFOpenError&) {
        throw;
    } catch (const EFCreateError&) {
        throw;
    } catch (const EWriteError&) {
        throw;
    } catch (const Exception& e) {
        throw Exception(what + ": " + e.Message());
    }
}

// The same for an input file, whose data errors name it; standard input is not named.
template <class F>
auto NamingInput(const TInputFile& input, F&& run) {
    if (!input.Named()) return run();
    return Naming(input.Name(), std::forward<F>(run));
}

// An output file named on the command line: standard output ("-"), or a file written through the
// replacing file (platform/ReplacingFile.h): a regular target is replaced only by Commit, so a failed
// or interrupted operation leaves it as it was; a device or FIFO is written straight through. Without
// Commit nothing is replaced. An empty name is a usage error; a directory or a folder this user may not
// write fails naming the target.
class TOutputFile {
public:
    explicit TOutputFile(const std::string& name);
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;
    ~TOutputFile();
    TStream& Stream() { return *stream_; }
    void Commit();

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
    TStream* stream_ = nullptr;
};

// Reports a failed operation on standard error as "ruririvuda: <message>".
void ReportError(const std::string& message);
// Writes a notice to standard error as "ruririvuda: <message>" unless --quiet is given.
void Notice(const std::string& message);

// A reading stream that reports how far it has got on standard error when that is a terminal, the
// input is large and --quiet is not given. The line ends in "done" and a newline when the stream goes
// after a successful operation, and is cleared when it goes while an exception is on its way. The
// inner stream must outlive it.
std::unique_ptr<TStream> WithProgress(TStream& inner, const std::string& label);

// Commands that use a setting: its file (--passphrase-file, --token-key-file) is read only for them,
// and a file that cannot be read fails only them. aes and demo use the pass phrase; token and demo
// the token key; a command group can add itself with these from its registration.
// A secret named on the command line (a file, a pipe, a device or "-" for standard input): read to its
// end, at most 64 KiB, less one trailing LF or CRLF; an empty or unreadable one raises Exception naming
// the option and the file.
TSecretBytes ReadSecretOption(const std::string& file, const char* option, const char* what);
void UsesPassphrase(const std::string& command);
void UsesTokenKey(const std::string& command);
// Says once on standard error (unless --quiet) that the built-in default pass phrase is in use, when
// the command uses the pass phrase and neither --passphrase-file nor RURIRIVUDA_PASSPHRASE_FILE is
// given. Commands call it where they load a service under the pass phrase.
void NoteIfDefaultPassphrase();

// Command registration: each command group adds its subcommands to the application. A command's
// callback returns its exit code through the given slot.
using TRegister = std::function<void(CLI::App& app, int& exitCode)>;
std::vector<TRegister>& Registry();
struct TRegistration {
    explicit TRegistration(TRegister r) { Registry().push_back(std::move(r)); }
};

} // namespace ruririvuda::tool
