#include "platform/TextConv.h"

#include <bit>
#include <cerrno>
#include <iconv.h>
#include <initializer_list>
#include <langinfo.h>
#include <locale.h>
#include <new>
#include <strings.h>

#include <RURirivuda/Exceptions.h>

namespace ruririvuda {

namespace {

constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

bool NameIs(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (::strcasecmp(name.c_str(), n) == 0) return true;
    return false;
}

// The character set of the calling thread's locale. The global locale is read through a copy, since
// another thread may be changing it meanwhile.
std::string LocaleCharset() {
    const locale_t current = ::uselocale(static_cast<locale_t>(0));
    if (current != LC_GLOBAL_LOCALE) {
        const char* name = ::nl_langinfo_l(CODESET, current);
        return name ? name : "";
    }
    const locale_t copy = ::duplocale(LC_GLOBAL_LOCALE);
    if (copy == static_cast<locale_t>(0)) throw std::bad_alloc();
    const char* name = ::nl_langinfo_l(CODESET, copy);
    std::string charset = name ? name : "";
    ::freelocale(copy);
    return charset;
}

class TConverter {
public:
    TConverter(const char* from, const char* to) : cd_(::iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw EConvertError(std::string("No conversion from ") + from + " to " + to);
    }
    ~TConverter() { ::iconv_close(cd_); }
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;
    operator iconv_t() const { return cd_; }

private:
    iconv_t cd_;
};

// Converts with iconv from one encoding to another; the whole input or an EConvertError.
std::string Convert(const char* from, const char* to, const char* data, size_t size) {
    TConverter cd(from, to);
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
            throw EConvertError(std::string("The text is not valid ") + from);
        }
    }
    out.resize(produced);
    return out;
}

// One pass with one conversion state into UTF-16. Strict: the first undefined byte raises; otherwise
// it becomes U+FFFD and the conversion goes on at the next byte from the initial state, so the result
// is the same as converting the shortest defined pieces one by one.
std::u16string ToUtf16(const std::string& charset, std::string_view text, bool strict) {
    TConverter cd(charset.c_str(), kUtf16);
    std::u16string out(text.size() + 8, u'\0');
    size_t producedBytes = 0;
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    // One call of iconv into the rest of out, growing it while the output does not fit; false when
    // the input stopped at a byte that starts no character.
    auto step = [&](bool flush) {
        for (;;) {
            char* dst = reinterpret_cast<char*>(out.data()) + producedBytes;
            size_t outLeft = out.size() * 2 - producedBytes;
            const size_t r = flush ? ::iconv(cd, nullptr, nullptr, &dst, &outLeft)
                                   : ::iconv(cd, &in, &inLeft, &dst, &outLeft);
            producedBytes = out.size() * 2 - outLeft;
            if (r != static_cast<size_t>(-1)) return true;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            if (errno == EILSEQ || errno == EINVAL) return false;
            throw EConvertError("No conversion from " + charset + " to UTF-16");
        }
    };
    while (inLeft > 0) {
        if (step(false)) continue;
        if (strict) throw EConvertError("The text is not valid " + charset);
        // Whatever the state still holds comes before the replacement.
        step(true);
        if (producedBytes / 2 == out.size()) out.resize(out.size() * 2);
        out[producedBytes / 2] = u'\xFFFD';
        producedBytes += 2;
        ++in;
        --inLeft;
    }
    step(true);
    out.resize(producedBytes / 2);
    return out;
}

} // namespace

std::string AnsiCodePage() {
    const std::string charset = LocaleCharset();
    if (charset.empty() || NameIs(charset, {"ANSI_X3.4-1968", "ASCII", "US-ASCII", "646"})) return "UTF-8";
    return charset;
}

std::u16string AnsiToUtf16(const Text& text) {
    return ToUtf16(AnsiCodePage(), text, true);
}

std::u16string AnsiToUtf16Lenient(std::string_view text) {
    const std::string charset = AnsiCodePage();
    if (NameIs(charset, {"UTF-8", "UTF8"})) return Utf8ToUtf16Lenient(text);
    return ToUtf16(charset, text, false);
}

std::u16string CharsetToUtf16Lenient(const std::string& charset, std::string_view text) {
    return ToUtf16(charset, text, false);
}

Text Utf16ToUtf8(const std::u16string& text) {
    return Convert(kUtf16, "UTF-8", reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

} // namespace ruririvuda
