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
