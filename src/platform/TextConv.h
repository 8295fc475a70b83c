// Text conversion: the ANSI code page to UTF-16, and UTF-16 to UTF-8. Here the ANSI code page is the
// character set of the process's locale.
#pragma once

#include <string>

#include <RURirivuda/Types.h>

namespace ruririvuda {

// Raises EConvertError when the text is not valid in the source encoding.
std::u16string AnsiToUtf16(const Text& text);
Text Utf16ToUtf8(const std::u16string& text);

} // namespace ruririvuda
