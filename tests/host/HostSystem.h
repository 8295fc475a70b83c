// What the host tests need from the system they run on, in the one form each system has it: file names
// of the build, the process's environment, child programs and the libraries the process has loaded.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h, whose types it uses
#include <tlhelp32.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace host {

#if defined(_WIN32)
// File names travel in the ANSI code page, as the module takes them.
inline std::wstring Wide(const std::string& text) {
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}
#endif

// A file of the build, named by the build machine: under Wine that machine's root is drive Z:.
inline std::string BuildFile(const std::string& path) {
#if defined(_WIN32)
    return !path.empty() && path[0] == '/' ? "Z:" + path : path;
#else
    return path;
#endif
}

inline unsigned long ProcessId() {
#if defined(_WIN32)
    return ::GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

// Sets a variable of this process's environment, where a module that starts afterwards reads it.
inline void SetEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
    ::SetEnvironmentVariableA(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

// Whether the process has the library file loaded.
inline bool Loaded(const std::filesystem::path& file) {
#if defined(_WIN32)
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Module32FirstW(snapshot, &entry); more && !found;
         more = ::Module32NextW(snapshot, &entry)) {
        std::error_code error;
        found = std::filesystem::equivalent(std::filesystem::path(entry.szExePath), file, error);
    }
    ::CloseHandle(snapshot);
    return found;
#else
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(file.string()) != std::string::npos) return true;
    return false;
#endif
}

// Runs a program with the arguments, its errors thrown away; answers its standard output, or nothing
// when it could not start or did not exit with 0.
inline std::optional<std::string> Run(const std::string& program, const std::vector<std::string>& arguments) {
    const std::string out =
        (std::filesystem::temp_directory_path() / ("host-run-" + std::to_string(ProcessId()) + ".out"))
            .string();
    int status = -1;
#if defined(_WIN32)
    // Quoted as the C runtime splits a command line: backslashes double only before a quote.
    auto quote = [](const std::string& argument) {
        std::string quoted = "\"";
        std::size_t backslashes = 0;
        for (const char c : argument) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            backslashes = 0;
            quoted += c;
        }
        return quoted.append(2 * backslashes, '\\') + "\"";
    };
    std::string line = quote(program);
    for (const auto& argument : arguments) line += " " + quote(argument);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE output =
        ::CreateFileW(Wide(out).c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS, 0, nullptr);
    const HANDLE none =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                      OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = none;
    startup.hStdOutput = output;
    startup.hStdError = none;
    PROCESS_INFORMATION process{};
    std::wstring command = Wide(line);
    if (output != INVALID_HANDLE_VALUE && none != INVALID_HANDLE_VALUE &&
        ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &process)) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 1;
        ::GetExitCodeProcess(process.hProcess, &code);
        status = static_cast<int>(code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
    if (none != INVALID_HANDLE_VALUE) ::CloseHandle(none);
#else
    auto quote = [](const std::string& argument) {
        std::string quoted = "'";
        for (const char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    };
    std::string command = quote(program);
    for (const auto& argument : arguments) command += " " + quote(argument);
    command += " >" + quote(out) + " 2>/dev/null";
    const int result = std::system(command.c_str());
    status = result != -1 && WIFEXITED(result) ? WEXITSTATUS(result) : -1;
#endif
    std::ifstream in(out, std::ios::binary);
    std::string printed((std::istreambuf_iterator<char>(in)), {});
    in.close();
    std::remove(out.c_str());
    if (status != 0) return std::nullopt;
    return printed;
}

} // namespace host
