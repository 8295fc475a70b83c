// Text conversion: the ANSI code page to UTF-16, and UTF-16 to UTF-8. Here the ANSI code page is the
// character set of the calling thread's locale, except that an ASCII locale (the C/POSIX locale a
// process starts in) counts as UTF-8: texts on this system are UTF-8, and ASCII would make every other
// byte undefined.
#pragma once

#include <string>
#include <string_view>

#include <RURirivuda/Types.h>

namespace ruririvuda {

// The ANSI code page's name as the platform's converter knows it.
std::string AnsiCodePage();

// Raises EConvertError when the text is not valid in the source encoding.
std::u16string AnsiToUtf16(const Text& text);

// Never fails on the text: a byte that starts no character of the code page becomes U+FFFD and the
// conversion goes on at the next byte, as the platform's default conversion treats undefined bytes.
std::u16string AnsiToUtf16Lenient(std::string_view text);

// The same from the named character set through the platform's converter; EConvertError when it has
// no conversion from that set.
std::u16string CharsetToUtf16Lenient(const std::string& charset, std::string_view text);

// The same from UTF-8 without the converter (the common case, kept fast): the result of
// CharsetToUtf16Lenient("UTF-8", text).
std::u16string Utf8ToUtf16Lenient(std::string_view text);

Text Utf16ToUtf8(const std::u16string& text);

} // namespace ruririvuda
