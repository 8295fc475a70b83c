// The C interface's own machinery: turning every exception into a code and a per-thread message,
// checking what a C caller hands in, and handing byte results out in rrv_bytes.
//
// Sources: uCInterface.cpp (errors, bytes, version, digests, Base64, compression, token, inspection),
// uCInterfaceCiphers.cpp (AES and Blowfish handles), uCInterfaceDsa.cpp (DSA handles).
#pragma once

#include <cstddef>
#include <new>
#include <string_view>

#include <RURirivuda/Exceptions.h>
#include <RURirivuda/RURirivudaC.h>
#include <RURirivuda/Streams.h>

namespace ruririvuda {

// Errors the C interface finds itself, where the library has no type of its own.
class ECArgument : public Exception {
public:
    using Exception::Exception;
};
class ECFormat : public Exception {
public:
    using Exception::Exception;
};

// The current exception (called inside a catch block) as its code, with its message and kind stored for
// the calling thread.
int CInterfaceFailure() noexcept;

// Runs the body, answering RRV_OK, or the code of whatever it raised.
template <class F>
int Guarded(F&& body) noexcept {
    try {
        body();
        return RRV_OK;
    } catch (...) {
        return CInterfaceFailure();
    }
}

// A caller's bytes: data may be null only for no bytes; a size beyond what memory can hold is refused.
std::string_view InputBytes(const void* data, std::size_t size, const char* what);
Text InputText(const void* data, std::size_t size, const char* what);
// A required pointer (a handle, an out parameter).
template <class T>
T& Required(T* pointer, const char* what) {
    if (pointer == nullptr) throw ECArgument(Text(what) + " is NULL");
    return *pointer;
}
// An out parameter for bytes, emptied first so that every failure leaves it {NULL, 0}.
rrv_bytes& OutBytes(rrv_bytes* out, const char* what);
// A caller's file name: not null, valid UTF-8, which is how this library's file layer takes names on
// every system (on Windows through the wide calls, whatever the code page).
Text FileName(const char* path, const char* what);

// The bytes copied into out, with a zero byte after them.
void GiveBytes(rrv_bytes& out, std::string_view bytes);
void GiveBytes(rrv_bytes& out, TMemoryStream& stream);

} // namespace ruririvuda
