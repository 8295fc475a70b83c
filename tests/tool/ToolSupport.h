// Runs the built tool as a script would and collects what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace ruririvuda::test {

struct TToolRun {
    int status = -1;
    std::string out, err;
};

inline std::string ShellQuote(const std::string& s) {
    std::string q(1, '\'');
    for (char c : s) {
        if (c == '\'')
            q.append("'\\''");
        else
            q.push_back(c);
    }
    q.push_back('\'');
    return q;
}

// Runs the tool with the arguments and the given standard input; env is a prefix such as "VAR=x".
inline TToolRun RunTool(const std::vector<std::string>& args, const std::string& input = "",
                        const std::string& env = "") {
    TTempDir dir;
    const std::string in = dir.Write("stdin", input);
    std::string command = env + " " + ShellQuote(RURIRIVUDA_TOOL);
    for (const auto& a : args) command += " " + ShellQuote(a);
    command += " <" + ShellQuote(in) + " >" + ShellQuote(dir.File("stdout")) + " 2>" +
               ShellQuote(dir.File("stderr"));
    const int raw = std::system(command.c_str());
    TToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFile(dir.File("stdout"));
    run.err = ReadFile(dir.File("stderr"));
    return run;
}

// Runs the tool with the arguments and shell redirections of the caller's (for example "<&-" or
// "3<file"), standard output and error collected; env is a prefix such as "VAR=x". A shell pipeline
// may come before: "printf x |".
inline TToolRun RunToolShell(const std::vector<std::string>& args, const std::string& redirections,
                             const std::string& env = "", const std::string& before = "") {
    TTempDir dir;
    std::string command = before + " " + env + " " + ShellQuote(RURIRIVUDA_TOOL);
    for (const auto& a : args) command += " " + ShellQuote(a);
    command += " " + redirections;
    if (redirections.find(">&-") == std::string::npos) command += " >" + ShellQuote(dir.File("stdout"));
    command += " 2>" + ShellQuote(dir.File("stderr"));
    const int raw = std::system(command.c_str());
    TToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFile(dir.File("stdout"));
    run.err = ReadFile(dir.File("stderr"));
    return run;
}

inline size_t FilesIn(const std::filesystem::path& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

} // namespace ruririvuda::test
