// For the tests of text conversion: a thread switched to a named locale's character set for a scope,
// the first installed Latin-1 locale, and the token of given UTF-8 bytes made from the lower layers.
#pragma once

#include <langinfo.h>
#include <locale.h>

#include <string>
#include <string_view>

#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "codecs/uTAVRENCrypt.h"

namespace ruririvuda::test {

// While it lives, the calling thread converts in the named locale's character set; Installed() is
// false when the system lacks the locale (and nothing changes).
class TThreadLocale {
public:
    explicit TThreadLocale(const std::string& name)
        : locale_(::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0))) {
        if (Installed()) previous_ = ::uselocale(locale_);
    }
    ~TThreadLocale() {
        if (!Installed()) return;
        ::uselocale(previous_);
        ::freelocale(locale_);
    }
    TThreadLocale(const TThreadLocale&) = delete;
    TThreadLocale& operator=(const TThreadLocale&) = delete;
    bool Installed() const { return locale_ != static_cast<locale_t>(0); }

private:
    locale_t locale_;
    locale_t previous_ = static_cast<locale_t>(0);
};

// The name of an installed locale whose character set is ISO-8859-1 (LOCPATH counts), or "".
inline std::string Latin1Locale() {
    for (const char* name : {"C.ISO-8859-1", "en_US.ISO-8859-1", "de_DE.ISO-8859-1", "fr_FR.ISO-8859-1",
                             "en_GB.ISO-8859-1", "es_ES.ISO-8859-1", "it_IT.ISO-8859-1", "nl_NL.ISO-8859-1",
                             "en_US.iso88591", "de_DE.iso88591", "en_US", "de_DE", "fr_FR"}) {
        const locale_t l = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
        if (l == static_cast<locale_t>(0)) continue;
        const bool latin1 = std::string_view(::nl_langinfo_l(CODESET, l)) == "ISO-8859-1";
        ::freelocale(l);
        if (latin1) return name;
    }
    return "";
}

// The Base64 text of the DES-CBC cipher text of exactly these bytes, and its escaped form: what the
// token of a text whose UTF-8 form they are must be.
inline std::string Base64OfCipher(const std::string& bytes, std::string_view key = "kepo71tz") {
    const std::string cipher = DesCbcEncrypt(bytes.data(), bytes.size(), key);
    std::string base64(TableBase64EncodedLength(cipher.size()), '\0');
    TableBase64Encode(cipher.size(), reinterpret_cast<const uint8*>(cipher.data()), base64.data());
    return base64;
}

inline std::string TokenOfUtf8(const std::string& bytes, std::string_view key = "kepo71tz") {
    return UrlEscapeToken(Base64OfCipher(bytes, key));
}

} // namespace ruririvuda::test
