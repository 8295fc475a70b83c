// The exception types the module raises. Hosts catch them by type; the classes are defined here, inline,
// so that a host built only against this header has the same types as the module (the C++ runtime
// matches exception types across shared objects by their mangled names).
#pragma once

#include <exception>
#include <utility>

#include "Types.h"

namespace ruririvuda {

// The general exception type: carries a message text.
class Exception : public std::exception {
public:
    explicit Exception(Text message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const Text& Message() const noexcept { return message_; }

private:
    Text message_;
};

#define RURIRIVUDA_DECLARE_EXCEPTION(Name, Base)                                                             \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
    }

// Raised by the block-mode drivers, always with "Invalid file format".
RURIRIVUDA_DECLARE_EXCEPTION(ECipherException, Exception);
// The Blowfish service's errors: key and IV; files it cannot open, create or write; input it cannot
// take (cipher text that is not whole blocks, a padding count beyond the data, a buffer count).
RURIRIVUDA_DECLARE_EXCEPTION(EKeyError, Exception);
RURIRIVUDA_DECLARE_EXCEPTION(EFileError, Exception);
RURIRIVUDA_DECLARE_EXCEPTION(EInputError, Exception);
// A text that does not convert: Blowfish's Base64 text form, the signature service's hex pairs, a
// character-set conversion the system lacks (the URL token).
RURIRIVUDA_DECLARE_EXCEPTION(EConvertError, Exception);

// The stream and file layer's errors. Messages name the file where there is one. EStreamError itself:
// a position, size or growth a stream cannot take, a seek or size change a file refuses.
RURIRIVUDA_DECLARE_EXCEPTION(EStreamError, Exception);
RURIRIVUDA_DECLARE_EXCEPTION(EFOpenError, EStreamError);
RURIRIVUDA_DECLARE_EXCEPTION(EFCreateError, EStreamError);
RURIRIVUDA_DECLARE_EXCEPTION(EReadError, EStreamError);
RURIRIVUDA_DECLARE_EXCEPTION(EWriteError, EStreamError);

#undef RURIRIVUDA_DECLARE_EXCEPTION

} // namespace ruririvuda
