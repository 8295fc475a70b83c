/* The C interface of RURirivuda: every service of the library for hosts in any language that can call
 * C (C, Python's ctypes, C# P/Invoke, Rust extern "C", Go cgo) and for C++ hosts of another compiler.
 * Library: libRURirivudaC.so.1 on Linux, RURirivudaC.dll (with its import library libRURirivudaC.dll.a)
 * on Windows, which needs no other DLL beside it. Valid C99 and C++.
 *
 * Conventions (they hold for every function below unless its comment says otherwise):
 * - Calling convention: the system's default C convention (cdecl), on both systems.
 * - Every function but rrv_version, rrv_last_error_*, rrv_bytes_free and rrv_*_close returns int:
 *   RRV_OK (0) on success, else one of the negative RRV_E_* codes, one per kind of error. No exception
 *   ever leaves the library.
 * - After a failing call, rrv_last_error_message() gives its message (UTF-8) and rrv_last_error_type()
 *   the name of its kind ("EFOpenError", ...), for the calling thread only. Both stay until the next
 *   failing call on the same thread; the pointers stay valid until the thread's next call into the
 *   library.
 * - Inputs are pointer and size; a null pointer is allowed only with size 0 (it then stands for no
 *   bytes) or where a comment says what it means. A null pointer where something is required, an out
 *   parameter that is null, an unknown mode or level, or a size the system cannot hold is
 *   RRV_E_ARGUMENT, checked before anything is read or written.
 * - Results that are bytes or texts come back in an rrv_bytes the caller owns and frees with
 *   rrv_bytes_free. On success data is never null and one zero byte follows the size bytes (not
 *   counted), so a text result is also a C string. On failure the out parameter is {NULL, 0}. Whatever
 *   the rrv_bytes held before is overwritten, not freed.
 * - File names are UTF-8 on both systems; a name that is not valid UTF-8 is RRV_E_ARGUMENT. On Windows
 *   the name goes to the system's wide-character calls as it is, so every name works whatever the
 *   code page, and messages name the file in UTF-8. A file the library writes as a whole is written
 *   beside the target and replaces it only when complete: on any failure the target is as it was.
 * - Handles (rrv_aes, rrv_blowfish, rrv_dsa) are opaque. A handle is used by one thread at a time;
 *   different handles may be used from different threads at once. rrv_*_close wipes the key material
 *   it holds and frees it; closing NULL does nothing; using a handle after closing it is undefined.
 * - Results are byte for byte those of the library's services and of the ruririvuda tool.
 */
#ifndef RURIRIVUDA_RURIRIVUDAC_H
#define RURIRIVUDA_RURIRIVUDAC_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define RRV_CALL __cdecl
#else
#define RRV_CALL
#endif

/* The library's own build marks its functions for export; hosts see plain declarations. */
#if defined(RRV_BUILDING_LIBRARY) && defined(__GNUC__) && !defined(_WIN32)
#define RRV_API __attribute__((visibility("default")))
#else
#define RRV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- results and errors ---- */

#define RRV_OK 0
/* The kinds of error and the names rrv_last_error_type() gives them. */
#define RRV_E_GENERAL (-1)     /* "Exception": any other failure of the library */
#define RRV_E_CIPHER (-2)      /* "ECipherException": the AES block layouts ("Invalid file format") */
#define RRV_E_KEY (-3)         /* "EKeyError": a key or IV the cipher cannot take; a wrong protection phrase */
#define RRV_E_FILE (-4)        /* "EFileError": a Blowfish file that cannot be opened, created or written */
#define RRV_E_INPUT (-5)       /* "EInputError": input the cipher cannot take (size, padding) */
#define RRV_E_CONVERT (-6)     /* "EConvertError": a text that does not convert */
#define RRV_E_STREAM (-7)      /* "EStreamError": a position, size or growth a stream cannot take */
#define RRV_E_FILE_OPEN (-8)   /* "EFOpenError": a file that cannot be opened (the message names it) */
#define RRV_E_FILE_CREATE (-9) /* "EFCreateError": a file that cannot be created (the message names it) */
#define RRV_E_READ (-10)       /* "EReadError": reading failed or ended early */
#define RRV_E_WRITE (-11)      /* "EWriteError": writing failed */
#define RRV_E_FORMAT (-12)     /* "EFormatError": data that is not in the layout the call reads */
#define RRV_E_NO_MEMORY (-13)  /* "ENoMemory": memory could not be had */
#define RRV_E_ARGUMENT (-14)   /* "EArgumentError": a null pointer, an impossible size, mode or level */

typedef struct rrv_bytes {
    uint8_t* data;
    size_t size;
} rrv_bytes;

/* The library's version, "MAJOR.MINOR.PATCH" (the tool's --version prints the same). */
RRV_API const char* RRV_CALL rrv_version(void);
/* The message and the kind of the calling thread's last failing call; "" before any. */
RRV_API const char* RRV_CALL rrv_last_error_message(void);
RRV_API const char* RRV_CALL rrv_last_error_type(void);
/* Wipes and frees bytes->data and sets *bytes to {NULL, 0}; NULL and {NULL, 0} do nothing. */
RRV_API void RRV_CALL rrv_bytes_free(rrv_bytes* bytes);

/* ---- digests and checksums ---- */

/* MD5 and SHA-1 as uppercase hexadecimal text with its terminating zero: 32 or 40 digits. */
RRV_API int RRV_CALL rrv_md5(const void* data, size_t size, char hex[33]);
RRV_API int RRV_CALL rrv_sha1(const void* data, size_t size, char hex[41]);
RRV_API int RRV_CALL rrv_md5_file(const char* path, char hex[33]);
RRV_API int RRV_CALL rrv_sha1_file(const char* path, char hex[41]);
/* CRC-32 (the standard one: reflected, started at 0xFFFFFFFF, complemented). */
RRV_API int RRV_CALL rrv_crc32(const void* data, size_t size, uint32_t* crc);
/* The seeded checksum of the whole file: the complement of the register run from seed over its bytes;
 * seed 0 stands for 0xFFFFFFFF, which gives the file's plain CRC-32. */
RRV_API int RRV_CALL rrv_crc32_file(const char* path, uint32_t seed, uint32_t* crc);

/* ---- AES-256 under a pass phrase ---- */

typedef struct rrv_aes rrv_aes;
#define RRV_AES_CBC 0
#define RRV_AES_ECB 1

/* A cipher in the mode (RRV_AES_CBC or RRV_AES_ECB) under the key the pass phrase gives; a null phrase
 * means the Passphrase setting (RURIRIVUDA_PASSPHRASE_FILE, else the built-in default), whose errors
 * this call then reports. The handle keeps only the derived key. */
RRV_API int RRV_CALL rrv_aes_open(int mode, const void* phrase, size_t phrase_size, rrv_aes** aes);
/* The stored layout of the bytes and back. Decryption refuses damaged or wrong-key data
 * (RRV_E_CIPHER). CBC encryption draws a fresh seed block each time. */
RRV_API int RRV_CALL rrv_aes_encrypt(rrv_aes* aes, const void* data, size_t size, rrv_bytes* out);
RRV_API int RRV_CALL rrv_aes_decrypt(rrv_aes* aes, const void* data, size_t size, rrv_bytes* out);
/* The same with the cipher text in its Base64 form. The empty bytes encrypt as any others do, to one
 * block (24 characters in ECB, 44 in CBC with its seed block); the empty text decrypts to the empty
 * bytes, as the service's text decryption answers it. */
RRV_API int RRV_CALL rrv_aes_encrypt_text(rrv_aes* aes, const void* data, size_t size, rrv_bytes* base64);
RRV_API int RRV_CALL rrv_aes_decrypt_text(rrv_aes* aes, const char* base64, size_t size, rrv_bytes* out);
/* File to file. */
RRV_API int RRV_CALL rrv_aes_encrypt_file(rrv_aes* aes, const char* in_path, const char* out_path);
RRV_API int RRV_CALL rrv_aes_decrypt_file(rrv_aes* aes, const char* in_path, const char* out_path);
RRV_API void RRV_CALL rrv_aes_close(rrv_aes* aes);

/* ---- Base64 and bill data ---- */

/* RFC 4648 Base64 with '=' padding and no line breaks. */
RRV_API int RRV_CALL rrv_base64_encode(const void* data, size_t size, rrv_bytes* base64);
/* A character outside the alphabet is RRV_E_GENERAL ("Invalid Base64 Character"). */
RRV_API int RRV_CALL rrv_base64_decode(const char* base64, size_t size, rrv_bytes* out);
/* The bytes bill data holds. Text that is not bill data is RRV_E_FORMAT, nothing in out. */
RRV_API int RRV_CALL rrv_bill_decode(const char* text, size_t size, rrv_bytes* out);

/* ---- compression (the size-prefixed zlib layout) ---- */

#define RRV_COMPRESS_NONE 0
#define RRV_COMPRESS_FASTEST 1
#define RRV_COMPRESS_DEFAULT 2
#define RRV_COMPRESS_MAX 3

/* level is one of RRV_COMPRESS_*. */
RRV_API int RRV_CALL rrv_compress(const void* data, size_t size, int level, rrv_bytes* out);
/* Refuses data that is not the layout, whose stream is damaged or does not end exactly at its size
 * field's count (RRV_E_GENERAL, the service's messages). */
RRV_API int RRV_CALL rrv_decompress(const void* data, size_t size, rrv_bytes* out);
RRV_API int RRV_CALL rrv_compress_file(const char* in_path, const char* out_path, int level);
RRV_API int RRV_CALL rrv_decompress_file(const char* in_path, const char* out_path);
/* The file replaced by its compressed or decompressed form; on any failure it is unchanged. */
RRV_API int RRV_CALL rrv_compress_file_in_place(const char* path, int level);
RRV_API int RRV_CALL rrv_decompress_file_in_place(const char* path);

/* ---- Blowfish ---- */

typedef struct rrv_blowfish rrv_blowfish;
#define RRV_BLOWFISH_ECB 0
#define RRV_BLOWFISH_CBC 1
#define RRV_BLOWFISH_CFB 2
#define RRV_BLOWFISH_OFB 3

/* A cipher in the mode under a key of 1 to 56 bytes (else RRV_E_KEY). The IV's bytes, of any number,
 * are folded onto eight zero bytes; iv NULL means none, which only ECB takes (else RRV_E_KEY). Every
 * operation starts from the IV: each call gives what a fresh cipher with this key and IV gives. */
RRV_API int RRV_CALL rrv_blowfish_open(int mode, const void* key, size_t key_size, const void* iv,
                                       size_t iv_size, rrv_blowfish** bf);
/* Padded bytes (1 to 8 bytes of the pad count) and back; the empty input gives the empty result.
 * Decryption refuses a size that is not whole blocks and padding no writer leaves (RRV_E_INPUT). */
RRV_API int RRV_CALL rrv_blowfish_encrypt(rrv_blowfish* bf, const void* data, size_t size, rrv_bytes* out);
RRV_API int RRV_CALL rrv_blowfish_decrypt(rrv_blowfish* bf, const void* data, size_t size, rrv_bytes* out);
/* The same with the cipher text in the component's own Base64 form (a character outside its alphabet
 * is RRV_E_CONVERT). */
RRV_API int RRV_CALL rrv_blowfish_encrypt_text(rrv_blowfish* bf, const void* data, size_t size,
                                               rrv_bytes* text);
RRV_API int RRV_CALL rrv_blowfish_decrypt_text(rrv_blowfish* bf, const char* text, size_t size,
                                               rrv_bytes* out);
/* File to file; an empty file encrypts to one block of padding. */
RRV_API int RRV_CALL rrv_blowfish_encrypt_file(rrv_blowfish* bf, const char* in_path, const char* out_path);
RRV_API int RRV_CALL rrv_blowfish_decrypt_file(rrv_blowfish* bf, const char* in_path, const char* out_path);
RRV_API void RRV_CALL rrv_blowfish_close(rrv_blowfish* bf);

/* ---- DSA signatures (the signed layout) ---- */

typedef struct rrv_dsa rrv_dsa;
/* The numbers rrv_dsa_number gives. */
#define RRV_DSA_P 0
#define RRV_DSA_Q 1
#define RRV_DSA_G 2
#define RRV_DSA_Y 3
#define RRV_DSA_X 4
/* What *verified says. */
#define RRV_NOT_VERIFIED 0
#define RRV_VERIFIED 1
/* Verified, over a trailer made over the SHA-1 of no bytes, which covers nothing of the data: accepted
 * only when the SignatureDigest setting is "empty". */
#define RRV_VERIFIED_EMPTY_DIGEST 2

/* A new key pair of 512, 768 or 1024 bits: fresh domain parameters, then the keys. Signed layouts of
 * every handle are encrypted under the Passphrase setting (see rrv_dsa_set_passphrase) and their
 * trailers sign what the SignatureDigest setting says, as the service's. */
RRV_API int RRV_CALL rrv_dsa_generate(int bits, rrv_dsa** dsa);
/* A key from the stored key files: the private key's file, the public key's file, or both (either may
 * be NULL, not both). A private key stored under a protection phrase needs it (protect NULL: none).
 * A handle with the private key signs and verifies; one with the public key alone only verifies.
 * A file that holds no key, or the other key than the one asked for, is RRV_E_FORMAT; a wrong or
 * missing protection phrase, or two files of different keys, RRV_E_KEY. */
RRV_API int RRV_CALL rrv_dsa_load(const char* private_path, const char* public_path, const void* protect,
                                  size_t protect_size, rrv_dsa** dsa);
/* Writes the key files named (either may be NULL, not both), in the stored key layout; the private
 * key's file is readable by its owner only and protected by the phrase when one is given. Saving the
 * private key of a handle that holds none is RRV_E_KEY. */
RRV_API int RRV_CALL rrv_dsa_save(rrv_dsa* dsa, const char* private_path, const char* public_path,
                                  const void* protect, size_t protect_size);
/* The pass phrase the signed layouts are encrypted under from now on; NULL: the Passphrase setting. */
RRV_API int RRV_CALL rrv_dsa_set_passphrase(rrv_dsa* dsa, const void* phrase, size_t phrase_size);
/* The key size in bits (512, 768 or 1024). */
RRV_API int RRV_CALL rrv_dsa_bits(rrv_dsa* dsa, int* bits);
/* One of the key's numbers (RRV_DSA_*) as the service's hexadecimal text, least significant byte first.
 * X of a handle without the private key is RRV_E_KEY. */
RRV_API int RRV_CALL rrv_dsa_number(rrv_dsa* dsa, int which, rrv_bytes* hex);
/* The signed layout of the bytes: their AES-256-CBC cipher text, then the 40-byte trailer. Needs the
 * private key (RRV_E_KEY). */
RRV_API int RRV_CALL rrv_dsa_sign(rrv_dsa* dsa, const void* data, size_t size, rrv_bytes* out);
/* Checks a signed layout: *verified says whether it holds (RRV_VERIFIED...). When verified and plain
 * is not NULL, *plain gets the plain bytes; otherwise *plain is {NULL, 0}. A signature that does not
 * verify is no error; fewer than 40 bytes is RRV_E_READ. */
RRV_API int RRV_CALL rrv_dsa_verify(rrv_dsa* dsa, const void* data, size_t size, int* verified,
                                    rrv_bytes* plain);
/* The same in place: signing replaces the file by its signed layout; verifying replaces it by its
 * plain bytes when verified and leaves it unchanged otherwise. */
RRV_API int RRV_CALL rrv_dsa_sign_file(rrv_dsa* dsa, const char* path);
RRV_API int RRV_CALL rrv_dsa_verify_file(rrv_dsa* dsa, const char* path, int* verified);
RRV_API void RRV_CALL rrv_dsa_close(rrv_dsa* dsa);

/* ---- URL token ---- */

/* The URL token of the UTF-8 text (a byte that starts no character counts as U+FFFD) under the key's
 * first 8 bytes (fewer are filled up with zero bytes); key NULL means the TokenKey setting
 * (RURIRIVUDA_TOKEN_KEY_FILE, else the built-in default). The token is text of letters, digits,
 * "%2B", "%2F" and "%3D". */
RRV_API int RRV_CALL rrv_token(const char* text, size_t size, const void* key, size_t key_size, rrv_bytes* out);

/* ---- what a file holds ---- */

/* What the file holds, as the one JSON object (UTF-8, no line end) that the tool's inspect --json
 * gives for it, byte for byte: its format as its bytes tell it without a key (the compressed layout
 * with its sizes and whether its stream is whole, a stored DSA key, bill data, Base64 text, other
 * text), the cipher layouts its size fits, and which AES layout and mode decrypts it under the
 * Passphrase setting, whose errors this call then reports. Nothing is written. */
RRV_API int RRV_CALL rrv_inspect_file(const char* path, rrv_bytes* json);

#ifdef __cplusplus
}
#endif

#endif /* RURIRIVUDA_RURIRIVUDAC_H */
