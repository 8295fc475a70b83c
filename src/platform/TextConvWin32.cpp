/*
 * Converts text between Windows code pages, UTF-16 and UTF-8 through the system's own converter.
 * The functions that produce UTF-16 share ToUtf16, where a flag chooses between raising on
 * undefined bytes and replacing them. Lenient UTF-8 input bypasses the system and goes to
 * Utf8ToUtf16Lenient.
 */
#include "platform/TextConv.h"

#include <cstdlib>

#include <windows.h>

#include <RURirivuda/Exceptions.h>

namespace ruririvuda {

namespace {

// Calls the system twice: once without a buffer to measure, then into a string of exactly that
// many units. The name serves only the error messages.
std::u16string ToUtf16(UINT codePage, std::string_view text, bool strict, const std::string& name) {
    // The system call rejects a length of zero, so without this line an empty text would raise.
    if (text.empty()) return {};
    if (text.size() > 0x7FFFFFFF) throw EConvertError("The text is too long to convert");
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    const int length = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
    if (n <= 0) {
        if (::GetLastError() == ERROR_NO_UNICODE_TRANSLATION) throw EConvertError("The text is not valid " + name);
        throw EConvertError("No conversion from " + name + " to UTF-16");
    }
    std::u16string out(static_cast<size_t>(n), u'\0');
    ::MultiByteToWideChar(codePage, flags, text.data(), length, reinterpret_cast<wchar_t*>(out.data()), n);
    return out;
}

} // namespace

std::string AnsiCodePage() {
    const UINT acp = ::GetACP();
    return acp == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(acp);
}

std::u16string AnsiToUtf16(const Text& text) {
    return ToUtf16(CP_ACP, text, true, AnsiCodePage());
}

std::u16string AnsiToUtf16Lenient(std::string_view text) {
    if (::GetACP() == CP_UTF8) return Utf8ToUtf16Lenient(text);
    return ToUtf16(CP_ACP, text, false, AnsiCodePage());
}

// "UTF-8" or "CPnnnn" (any case), the names AnsiCodePage gives; the system converts no other name.
std::u16string CharsetToUtf16Lenient(const std::string& charset, std::string_view text) {
    std::string upper = charset;
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper == "UTF-8" || upper == "UTF8") return Utf8ToUtf16Lenient(text);
    // At most five digits may follow the prefix, so the number always fits: "cp1252" becomes
    // "CP1252" and gives 1252.
    if (upper.size() > 2 && upper.size() <= 7 && upper.compare(0, 2, "CP") == 0 &&
        upper.find_first_not_of("0123456789", 2) == std::string::npos) {
        const UINT codePage = static_cast<UINT>(std::strtoul(upper.c_str() + 2, nullptr, 10));
        if (::IsValidCodePage(codePage)) return ToUtf16(codePage, text, false, charset);
    }
    throw EConvertError("No conversion from " + charset + " to UTF-16");
}

Text Utf16ToUtf8(const std::u16string& text) {
    if (text.empty()) return {};
    // A UTF-16 unit yields at most three UTF-8 bytes, so 0x1FFFFFFF units give at most 0x5FFFFFFD
    // bytes, which still fits the int result.
    if (text.size() > 0x1FFFFFFF) throw EConvertError("The text is too long to convert");
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    // With this flag an unpaired surrogate makes the call fail instead of being silently replaced.
    const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) throw EConvertError("The text is not valid UTF-16");
    Text out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace ruririvuda
