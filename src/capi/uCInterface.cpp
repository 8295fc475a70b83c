// The C interface: errors and results, and the services that need no handle.
#include "capi/uCInterface.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <RURirivuda/Version.h>

#include "codecs/SZCRC32.h"
#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "codecs/uTAVRENCrypt.h"
#include "engine/LbClass.h"
#include "engine/LbUtils.h"
#include "frame/uSettings.h"
#include "inspect/uInspect.h"
#include "platform/Secret.h"
#include "platform/Streams.h"
#include "platform/TextConv.h"
#include "services/uScBase64.h"
#include "services/uZLibCompress.h"

namespace ruririvuda {

namespace {

// The calling thread's last failure. Texts, so that a message holding a file name is kept whole.
thread_local Text lastMessage;
thread_local const char* lastType = "";

// The message names files as this library's file layer takes them, in UTF-8 (on Windows too: the load
// hook's choice); a name the system gave that is not UTF-8 keeps each stray byte as U+FFFD.
int Failed(int code, const char* type, const char* message) noexcept {
    lastType = type;
    try {
        lastMessage = Utf16ToUtf8(Utf8ToUtf16Lenient(message));
    } catch (...) {
        // No memory for the message: the kind alone says what happened.
        lastMessage.clear();
    }
    return code;
}

// Code points, not bytes: the shortest form only, no surrogates, nothing beyond U+10FFFF.
bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        uint32_t code = 0, least = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

TCompressionLevel InputLevel(int level) {
    if (level < RRV_COMPRESS_NONE || level > RRV_COMPRESS_MAX)
        throw ECArgument("compression level " + std::to_string(level) + " is not 0, 1, 2 or 3");
    return static_cast<TCompressionLevel>(level);
}

// The digest of the bytes, or of the file when path is not null, as the services answer it: uppercase
// hex.
template <class Component, int DigestSize>
void HexDigest(const void* data, std::size_t size, const char* path, char* hex) {
    Required(hex, "hex");
    Component component(nullptr);
    if (path != nullptr) {
        component.HashOfFile(FileName(path, "path"));
    } else {
        const std::string_view bytes = InputBytes(data, size, "data");
        component.HashOfBuffer(bytes.data(), bytes.size());
    }
    uint8 digest[DigestSize];
    component.CopyDigest(digest);
    const Text text = BytesToHex(digest, DigestSize);
    std::memcpy(hex, text.c_str(), text.size() + 1);
}

} // namespace

int CInterfaceFailure() noexcept {
    try {
        throw;
    } catch (const ECArgument& e) {
        return Failed(RRV_E_ARGUMENT, "EArgumentError", e.what());
    } catch (const ECFormat& e) {
        return Failed(RRV_E_FORMAT, "EFormatError", e.what());
    } catch (const EFOpenError& e) {
        return Failed(RRV_E_FILE_OPEN, "EFOpenError", e.what());
    } catch (const EFCreateError& e) {
        return Failed(RRV_E_FILE_CREATE, "EFCreateError", e.what());
    } catch (const EReadError& e) {
        return Failed(RRV_E_READ, "EReadError", e.what());
    } catch (const EWriteError& e) {
        return Failed(RRV_E_WRITE, "EWriteError", e.what());
    } catch (const EStreamError& e) {
        return Failed(RRV_E_STREAM, "EStreamError", e.what());
    } catch (const ECipherException& e) {
        return Failed(RRV_E_CIPHER, "ECipherException", e.what());
    } catch (const EKeyError& e) {
        return Failed(RRV_E_KEY, "EKeyError", e.what());
    } catch (const EFileError& e) {
        return Failed(RRV_E_FILE, "EFileError", e.what());
    } catch (const EInputError& e) {
        return Failed(RRV_E_INPUT, "EInputError", e.what());
    } catch (const EConvertError& e) {
        return Failed(RRV_E_CONVERT, "EConvertError", e.what());
    } catch (const std::bad_alloc&) {
        return Failed(RRV_E_NO_MEMORY, "ENoMemory", "not enough memory");
    } catch (const std::length_error&) {
        return Failed(RRV_E_NO_MEMORY, "ENoMemory", "not enough memory");
    } catch (const std::exception& e) {
        return Failed(RRV_E_GENERAL, "Exception", e.what());
    } catch (...) {
        return Failed(RRV_E_GENERAL, "Exception", "an unknown error");
    }
}

std::string_view InputBytes(const void* data, std::size_t size, const char* what) {
    if (size > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        throw ECArgument(Text(what) + ": the size " + std::to_string(size) + " is more than memory holds");
    if (data == nullptr && size != 0)
        throw ECArgument(Text(what) + " is NULL with a size of " + std::to_string(size));
    if (size == 0) return {};
    return {static_cast<const char*>(data), size};
}

Text InputText(const void* data, std::size_t size, const char* what) {
    return Text(InputBytes(data, size, what));
}

rrv_bytes& OutBytes(rrv_bytes* out, const char* what) {
    rrv_bytes& bytes = Required(out, what);
    bytes.data = nullptr;
    bytes.size = 0;
    return bytes;
}

Text FileName(const char* path, const char* what) {
    Required(path, what);
    Text utf8(path);
    if (!IsValidUtf8(utf8)) throw ECArgument(Text(what) + " is not valid UTF-8");
    return utf8;
}

void GiveBytes(rrv_bytes& out, std::string_view bytes) {
    auto* data = static_cast<uint8_t*>(std::malloc(SizeOrNoMemory(bytes.size(), 1, 1)));
    if (data == nullptr) throw std::bad_alloc();
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    data[bytes.size()] = 0;
    out.data = data;
    out.size = bytes.size();
}

void GiveBytes(rrv_bytes& out, TMemoryStream& stream) {
    GiveBytes(out, {reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size())});
}

} // namespace ruririvuda

using namespace ruririvuda;

extern "C" {

RRV_API const char* RRV_CALL rrv_version(void) {
    return RURIRIVUDA_VERSION_STRING;
}

RRV_API const char* RRV_CALL rrv_last_error_message(void) {
    return lastMessage.c_str();
}

RRV_API const char* RRV_CALL rrv_last_error_type(void) {
    return lastType;
}

RRV_API void RRV_CALL rrv_bytes_free(rrv_bytes* bytes) {
    if (bytes == nullptr) return;
    if (bytes->data != nullptr) {
        SecureZero(bytes->data, bytes->size);
        std::free(bytes->data);
    }
    bytes->data = nullptr;
    bytes->size = 0;
}

RRV_API int RRV_CALL rrv_md5(const void* data, size_t size, char hex[33]) {
    return Guarded([&] { HexDigest<TLbMD5, 16>(data, size, nullptr, hex); });
}

RRV_API int RRV_CALL rrv_sha1(const void* data, size_t size, char hex[41]) {
    return Guarded([&] { HexDigest<TLbSHA1, 20>(data, size, nullptr, hex); });
}

RRV_API int RRV_CALL rrv_md5_file(const char* path, char hex[33]) {
    return Guarded([&] { HexDigest<TLbMD5, 16>(nullptr, 0, &Required(path, "path"), hex); });
}

RRV_API int RRV_CALL rrv_sha1_file(const char* path, char hex[41]) {
    return Guarded([&] { HexDigest<TLbSHA1, 20>(nullptr, 0, &Required(path, "path"), hex); });
}

RRV_API int RRV_CALL rrv_crc32(const void* data, size_t size, uint32_t* crc) {
    return Guarded([&] {
        uint32_t& result = Required(crc, "crc");
        const std::string_view bytes = InputBytes(data, size, "data");
        result = ~Crc32Update(bytes.data(), bytes.size(), kCrc32Initial);
    });
}

RRV_API int RRV_CALL rrv_crc32_file(const char* path, uint32_t seed, uint32_t* crc) {
    return Guarded([&] {
        uint32_t& result = Required(crc, "crc");
        result = Crc32OfFileSeeded(FileName(path, "path"), seed);
    });
}

RRV_API int RRV_CALL rrv_base64_encode(const void* data, size_t size, rrv_bytes* base64) {
    return Guarded([&] {
        rrv_bytes& out = OutBytes(base64, "base64");
        GiveBytes(out, TBase64().EncodeText(InputText(data, size, "data")));
    });
}

RRV_API int RRV_CALL rrv_base64_decode(const char* base64, size_t size, rrv_bytes* out) {
    return Guarded([&] {
        rrv_bytes& result = OutBytes(out, "out");
        GiveBytes(result, TBase64().DecodeText(InputText(base64, size, "base64")));
    });
}

RRV_API int RRV_CALL rrv_bill_decode(const char* text, size_t size, rrv_bytes* out) {
    return Guarded([&] {
        rrv_bytes& result = OutBytes(out, "out");
        const Text bytes = DecodeBillDataText(InputText(text, size, "text"));
        if (bytes == kBillDataFailure)
            throw ECFormat("not bill data: the decoded bytes are not a complete LZO1X stream");
        GiveBytes(result, bytes);
    });
}

RRV_API int RRV_CALL rrv_compress(const void* data, size_t size, int level, rrv_bytes* out) {
    return Guarded([&] {
        rrv_bytes& result = OutBytes(out, "out");
        const TCompressionLevel chosen = InputLevel(level);
        TStringStream in(InputText(data, size, "data"));
        TMemoryStream compressed;
        CompressStep(in, compressed, chosen);
        GiveBytes(result, compressed);
    });
}

RRV_API int RRV_CALL rrv_decompress(const void* data, size_t size, rrv_bytes* out) {
    return Guarded([&] {
        rrv_bytes& result = OutBytes(out, "out");
        TStringStream in(InputText(data, size, "data"));
        TMemoryStream plain;
        DecompressStep(in, plain);
        GiveBytes(result, plain);
    });
}

RRV_API int RRV_CALL rrv_compress_file(const char* in_path, const char* out_path, int level) {
    return Guarded([&] {
        const TCompressionLevel chosen = InputLevel(level);
        const Text in = FileName(in_path, "in_path"), out = FileName(out_path, "out_path");
        TCompress().CompressFile(in, out, chosen);
    });
}

RRV_API int RRV_CALL rrv_decompress_file(const char* in_path, const char* out_path) {
    return Guarded([&] {
        const Text in = FileName(in_path, "in_path"), out = FileName(out_path, "out_path");
        TCompress().DecompressFile(in, out);
    });
}

RRV_API int RRV_CALL rrv_compress_file_in_place(const char* path, int level) {
    return Guarded([&] {
        const TCompressionLevel chosen = InputLevel(level);
        TCompress().CompressFileInPlace(FileName(path, "path"), chosen);
    });
}

RRV_API int RRV_CALL rrv_decompress_file_in_place(const char* path) {
    return Guarded([&] { TCompress().DecompressFileInPlace(FileName(path, "path")); });
}

RRV_API int RRV_CALL rrv_token(const char* text, size_t size, const void* key, size_t key_size,
                               rrv_bytes* out) {
    return Guarded([&] {
        rrv_bytes& result = OutBytes(out, "out");
        const std::string_view utf8 = InputBytes(text, size, "text");
        TSecretBytes tokenKey;
        if (key == nullptr && key_size == 0) {
            tokenKey = TokenKeySetting();
        } else {
            const std::string_view given = InputBytes(key, key_size, "key");
            tokenKey.Assign(given.data(), given.size());
        }
        // The token's own steps on the UTF-8 text: the text form the token takes is UTF-8 whatever the
        // code page, with each byte that starts no character as U+FFFD, as the ANSI route gives it.
        const std::string cipher = [&] {
            const std::string normal = WideToUtf8(Utf8ToUtf16Lenient(utf8));
            return DesCbcEncrypt(normal.data(), normal.size(), tokenKey.View());
        }();
        std::size_t length = 0;
        if (!Base64Length(cipher.size(), length)) throw std::bad_alloc();
        Text base64(length, '\0');
        TableBase64Encode(cipher.size(), reinterpret_cast<const uint8*>(cipher.data()), base64.data());
        GiveBytes(result, UrlEscapeToken(base64));
    });
}

RRV_API int RRV_CALL rrv_inspect_file(const char* path, rrv_bytes* json) {
    return Guarded([&] {
        rrv_bytes& result = OutBytes(json, "json");
        const Text name = FileName(path, "path");
        const TSecretBytes passphrase = PassphraseSetting();
        TInspectKeys keys;
        keys.passphrase = &passphrase;
        GiveBytes(result, InspectJson(InspectFile(name, keys)));
    });
}

} // extern "C"
