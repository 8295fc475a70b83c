#include "platform/Environment.h"

#include <cstring>

#include <windows.h>

#include <RURirivuda/Streams.h>

namespace ruririvuda {

// Through the process environment block, which SetEnvironmentVariable changes too (the C library's
// copy behind getenv would miss those changes). Read in UTF-16 and brought to the code page the names
// travel in (detail::nameCodePage: the ANSI code page, as the ANSI call does, or UTF-8), but counted
// here: that call's answer counts characters, not bytes, on some systems, which cuts a value with
// multi-byte characters short. A character the code page cannot hold becomes the system's '?', which
// no file name holds, so such a setting fails at first use, naming it. A set but empty variable is set.
std::optional<Text> EnvironmentVariable(const char* name) {
    const std::wstring wideName(name, name + std::strlen(name)); // the names are ASCII
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n =
            ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return Text();
        }
        if (n < value.size()) {
            value.resize(n);
            break;
        }
        value.resize(n);
    }
    const int length = static_cast<int>(value.size());
    const UINT codePage = detail::nameCodePage;
    const int n = ::WideCharToMultiByte(codePage, 0, value.data(), length, nullptr, 0, nullptr, nullptr);
    Text text(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) ::WideCharToMultiByte(codePage, 0, value.data(), length, text.data(), n, nullptr, nullptr);
    return text;
}

} // namespace ruririvuda
