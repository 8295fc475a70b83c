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

} // namespace ruririvuda::test
