#include "platform/Utf8Names.h"

#include <string>

#include <windows.h>

#include "platform/TextConv.h"

namespace ruririvuda {

// Through UTF-16 to the ANSI code page, refusing any character the code page has only a stand-in for
// (a best-fit letter or '?' would name another file).
bool FileNameFromUtf8(const Text& utf8, Text& name) {
    name.clear();
    if (utf8.empty()) return true;
    if (utf8.size() > 32767) return false;
    const int length = static_cast<int>(utf8.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), n) != n) return false;
    if (::GetACP() == CP_UTF8) {
        name = utf8;
        return true;
    }
    BOOL defaulted = FALSE;
    const int m = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), n, nullptr, 0, nullptr, &defaulted);
    if (m <= 0 || defaulted) return false;
    name.assign(static_cast<size_t>(m), '\0');
    return ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), n, name.data(), m, nullptr, &defaulted) ==
               m &&
           !defaulted;
}

Text FileLayerTextToUtf8(const Text& text) {
    return Utf16ToUtf8(AnsiToUtf16Lenient(text));
}

} // namespace ruririvuda
