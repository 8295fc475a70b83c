#include "platform/Environment.h"

#include <RURirivuda/Streams.h>

namespace ruririvuda {

// Through the process environment block, which SetEnvironmentVariable changes too (the C library's
// copy behind getenv would miss those changes). Read in UTF-16 and brought to the ANSI code page the
// names travel in: the ANSI call's answer counts characters, not bytes, on some systems, which cuts a
// value with multi-byte characters short. A set but empty variable is set.
std::optional<Text> EnvironmentVariable(const char* name) {
    std::wstring wideName;
    if (!detail::WideFileName(name, wideName)) return std::nullopt;
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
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
    // A value the code page cannot hold names no file this process could open: the system's own
    // replacement characters ('?', invalid in names) make the setting fail at first use, naming it.
    Text text;
    if (detail::AnsiText(value, text)) return text;
    const int length = static_cast<int>(value.size());
    const int n = ::WideCharToMultiByte(CP_ACP, 0, value.data(), length, nullptr, 0, nullptr, nullptr);
    text.assign(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_ACP, 0, value.data(), length, text.data(), n, nullptr, nullptr);
    return text;
}

} // namespace ruririvuda
