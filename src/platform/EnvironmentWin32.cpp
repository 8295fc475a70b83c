#include "platform/Environment.h"

#include <windows.h>

namespace ruririvuda {

// Through the process environment block, which SetEnvironmentVariable changes too (the C library's
// copy behind getenv would miss those changes).
std::optional<Text> EnvironmentVariable(const char* name) {
    Text value(256, '\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return Text();
        }
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);
    }
}

} // namespace ruririvuda
