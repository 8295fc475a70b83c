#include "platform/TextConv.h"

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>

#include <RURirivuda/Exceptions.h>

namespace ruririvuda {

namespace {

// Converts with iconv from one encoding to another; the whole input or an EConvertError.
std::string Convert(const char* from, const char* to, const char* data, size_t size) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw EConvertError(std::string("No conversion from ") + from + " to " + to);
    std::string out(size * 4 + 16, '\0');
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    size_t produced = 0;
    while (inLeft > 0) {
        char* dst = out.data() + produced;
        size_t outLeft = out.size() - produced;
        const size_t r = ::iconv(cd, &in, &inLeft, &dst, &outLeft);
        produced = out.size() - outLeft;
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            ::iconv_close(cd);
            throw EConvertError(std::string("The text is not valid ") + from);
        }
    }
    ::iconv_close(cd);
    out.resize(produced);
    return out;
}

} // namespace

std::u16string AnsiToUtf16(const Text& text) {
    const char* charset = ::nl_langinfo(CODESET);
    const std::string bytes =
        Convert(charset && *charset ? charset : "ANSI_X3.4-1968", "UTF-16LE", text.data(), text.size());
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return out;
}

Text Utf16ToUtf8(const std::u16string& text) {
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return Convert("UTF-16LE", "UTF-8", bytes.data(), bytes.size());
}

} // namespace ruririvuda
