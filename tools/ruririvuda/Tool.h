// Shared pieces of the command-line tool: exit codes, output, text inputs, progress.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <RURirivuda/RURirivuda.h>

namespace ruririvuda::tool {

enum TExitCode : int { kDone = 0, kNegative = 1, kUsage = 2, kFailed = 3 };

struct TGlobalOptions {
    std::string passphraseFile;
    std::string tokenKeyFile;
    bool quiet = false;
};

const TGlobalOptions& Options();

// Output of commands that produce text: the text and one newline.
void PrintLine(const std::string& text);
// Output of commands that produce bytes: exactly those bytes.
void WriteBytes(const std::string& bytes);

// A text input taken from a file or standard input ("-"): its bytes less one trailing LF or CRLF.
std::string ReadTextInput(const std::string& name);
// All bytes of a file or of standard input ("-").
std::string ReadAllBytes(const std::string& name);

// An input file named on the command line: a file opened for reading with writers shut out, or
// standard input ("-"), copied into a private temporary file first when it cannot be repositioned
// (the cipher layouts need the input's size).
class TInputFile {
public:
    explicit TInputFile(const std::string& name);
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;
    ~TInputFile();
    TStream& Stream() { return *stream_; }

private:
    std::unique_ptr<TStream> owned_;
    TStream* stream_ = nullptr;
    std::string scratchFolder_;
};

// An output file named on the command line: standard output ("-"), or a file written through a
// temporary file beside it that Commit renames over the target, so a failed operation never leaves a
// half-written target. Without Commit the temporary file is removed.
class TOutputFile {
public:
    explicit TOutputFile(const std::string& name);
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;
    ~TOutputFile();
    TStream& Stream() { return *stream_; }
    void Commit();

private:
    std::string target_, temp_;
    std::unique_ptr<TStream> owned_;
    TStream* stream_ = nullptr;
    bool committed_ = false;
};

// Reports a failed operation on standard error as "ruririvuda: <message>".
void ReportError(const std::string& message);

// A reading stream that reports how far it has got on standard error when that is a terminal and
// --quiet is not given. The inner stream must outlive it.
std::unique_ptr<TStream> WithProgress(TStream& inner, const std::string& label);

// Command registration: each command group adds its subcommands to the application. A command's
// callback returns its exit code through the given slot.
using TRegister = std::function<void(CLI::App& app, int& exitCode)>;
std::vector<TRegister>& Registry();
struct TRegistration {
    explicit TRegistration(TRegister r) { Registry().push_back(std::move(r)); }
};

} // namespace ruririvuda::tool
