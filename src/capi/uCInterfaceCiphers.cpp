// The C interface's AES and Blowfish handles.
#include <algorithm>
#include <limits>
#include <memory>

#include "blowfish/Blowfish.h"
#include "capi/uCInterface.h"
#include "frame/uSettings.h"
#include "platform/Secret.h"
#include "platform/Streams.h"
#include "services/uScCrypto.h"

using namespace ruririvuda;

struct rrv_aes {
    TCrypto service;
};

struct rrv_blowfish {
    TBlowfish cipher;
    TSecretBytes iv;
    bool hasIv = false;
};

namespace {

int32 ComponentLength(std::size_t size) {
    return static_cast<int32>(std::min<std::size_t>(size, std::numeric_limits<int32>::max()));
}

// The cipher as a fresh one with the handle's key and IV: the chain starts again from the IV.
TBlowfish& Restarted(rrv_blowfish* bf, TStringMode form) {
    rrv_blowfish& handle = Required(bf, "bf");
    if (handle.hasIv)
        handle.cipher.SetIVFromBytes(handle.iv.Data(), ComponentLength(handle.iv.Size()) - 1,
                                     ComponentLength(handle.iv.Size()));
    handle.cipher.SetStringMode(form);
    return handle.cipher;
}

template <bool Encrypt>
int BlowfishText(rrv_blowfish* bf, const void* data, std::size_t size, rrv_bytes* out, TStringMode form) {
    return Guarded([&] {
        rrv_bytes& result = OutBytes(out, "out");
        TBlowfish& cipher = Restarted(bf, form);
        const Text in = InputText(data, size, "data");
        Text transformed;
        if constexpr (Encrypt)
            cipher.EncryptText(in, transformed);
        else
            cipher.DecryptText(in, transformed);
        GiveBytes(result, transformed);
    });
}

} // namespace

extern "C" {

RRV_API int RRV_CALL rrv_aes_open(int mode, const void* phrase, size_t phrase_size, rrv_aes** aes) {
    return Guarded([&] {
        rrv_aes*& handle = Required(aes, "aes");
        handle = nullptr;
        if (mode != RRV_AES_CBC && mode != RRV_AES_ECB)
            throw ECArgument("AES mode " + std::to_string(mode) + " is neither RRV_AES_CBC nor RRV_AES_ECB");
        const TLbCipherMode chosen = mode == RRV_AES_CBC ? cmCBC : cmECB;
        if (phrase == nullptr && phrase_size == 0) {
            handle = new rrv_aes{TCrypto(chosen, PassphraseSetting())};
        } else {
            const std::string_view given = InputBytes(phrase, phrase_size, "phrase");
            handle = new rrv_aes{TCrypto(chosen, TSecretBytes(given.data(), given.size()))};
        }
    });
}

RRV_API int RRV_CALL rrv_aes_encrypt(rrv_aes* aes, const void* data, size_t size, rrv_bytes* out) {
    return Guarded([&] {
        rrv_bytes& result = OutBytes(out, "out");
        TCrypto& service = Required(aes, "aes").service;
        TStringStream in(InputText(data, size, "data"));
        TMemoryStream cipher;
        service.StreamEncrypt(in, cipher);
        GiveBytes(result, cipher);
    });
}

RRV_API int RRV_CALL rrv_aes_decrypt(rrv_aes* aes, const void* data, size_t size, rrv_bytes* out) {
    return Guarded([&] {
        rrv_bytes& result = OutBytes(out, "out");
        TCrypto& service = Required(aes, "aes").service;
        TStringStream in(InputText(data, size, "data"));
        TMemoryStream plain;
        service.StreamDecrypt(in, plain);
        GiveBytes(result, plain);
    });
}

RRV_API int RRV_CALL rrv_aes_encrypt_text(rrv_aes* aes, const void* data, size_t size, rrv_bytes* base64) {
    return Guarded([&] {
        rrv_bytes& result = OutBytes(base64, "base64");
        GiveBytes(result, Required(aes, "aes").service.TextEncrypt(InputText(data, size, "data")));
    });
}

RRV_API int RRV_CALL rrv_aes_decrypt_text(rrv_aes* aes, const char* base64, size_t size, rrv_bytes* out) {
    return Guarded([&] {
        rrv_bytes& result = OutBytes(out, "out");
        GiveBytes(result, Required(aes, "aes").service.TextDecrypt(InputText(base64, size, "base64")));
    });
}

RRV_API int RRV_CALL rrv_aes_encrypt_file(rrv_aes* aes, const char* in_path, const char* out_path) {
    return Guarded([&] {
        TCrypto& service = Required(aes, "aes").service;
        service.FileEncrypt(FileName(in_path, "in_path"), FileName(out_path, "out_path"));
    });
}

RRV_API int RRV_CALL rrv_aes_decrypt_file(rrv_aes* aes, const char* in_path, const char* out_path) {
    return Guarded([&] {
        TCrypto& service = Required(aes, "aes").service;
        service.FileDecrypt(FileName(in_path, "in_path"), FileName(out_path, "out_path"));
    });
}

RRV_API void RRV_CALL rrv_aes_close(rrv_aes* aes) {
    delete aes;
}

RRV_API int RRV_CALL rrv_blowfish_open(int mode, const void* key, size_t key_size, const void* iv,
                                       size_t iv_size, rrv_blowfish** bf) {
    return Guarded([&] {
        rrv_blowfish*& result = Required(bf, "bf");
        result = nullptr;
        if (mode < RRV_BLOWFISH_ECB || mode > RRV_BLOWFISH_OFB)
            throw ECArgument("Blowfish mode " + std::to_string(mode) + " is not one of RRV_BLOWFISH_*");
        const std::string_view keyBytes = InputBytes(key, key_size, "key");
        auto handle = std::make_unique<rrv_blowfish>();
        handle->cipher.SetCipherMode(static_cast<TCipherMode>(mode));
        handle->cipher.SetKeyFromBytes(reinterpret_cast<const uint8*>(keyBytes.data()),
                                       ComponentLength(keyBytes.size()) - 1,
                                       ComponentLength(keyBytes.size()));
        if (iv != nullptr) {
            const std::string_view ivBytes = InputBytes(iv, iv_size, "iv");
            if (ivBytes.size() > static_cast<std::size_t>(std::numeric_limits<int32>::max()))
                throw ECArgument("iv: the size " + std::to_string(iv_size) +
                                 " is more than the cipher takes");
            handle->iv.Assign(ivBytes.data(), ivBytes.size());
            handle->hasIv = true;
        } else if (iv_size != 0) {
            InputBytes(iv, iv_size, "iv");
        }
        Restarted(handle.get(), smNormal).CheckReady();
        result = handle.release();
    });
}

RRV_API int RRV_CALL rrv_blowfish_encrypt(rrv_blowfish* bf, const void* data, size_t size, rrv_bytes* out) {
    return BlowfishText<true>(bf, data, size, out, smNormal);
}

RRV_API int RRV_CALL rrv_blowfish_decrypt(rrv_blowfish* bf, const void* data, size_t size, rrv_bytes* out) {
    return BlowfishText<false>(bf, data, size, out, smNormal);
}

RRV_API int RRV_CALL rrv_blowfish_encrypt_text(rrv_blowfish* bf, const void* data, size_t size,
                                               rrv_bytes* text) {
    return BlowfishText<true>(bf, data, size, text, smEncode);
}

RRV_API int RRV_CALL rrv_blowfish_decrypt_text(rrv_blowfish* bf, const char* text, size_t size,
                                               rrv_bytes* out) {
    return BlowfishText<false>(bf, text, size, out, smEncode);
}

RRV_API int RRV_CALL rrv_blowfish_encrypt_file(rrv_blowfish* bf, const char* in_path, const char* out_path) {
    return Guarded([&] {
        TBlowfish& cipher = Restarted(bf, smNormal);
        cipher.EncryptFileTo(FileName(in_path, "in_path"), FileName(out_path, "out_path"));
    });
}

RRV_API int RRV_CALL rrv_blowfish_decrypt_file(rrv_blowfish* bf, const char* in_path, const char* out_path) {
    return Guarded([&] {
        TBlowfish& cipher = Restarted(bf, smNormal);
        cipher.DecryptFileTo(FileName(in_path, "in_path"), FileName(out_path, "out_path"));
    });
}

RRV_API void RRV_CALL rrv_blowfish_close(rrv_blowfish* bf) {
    delete bf;
}

} // extern "C"
