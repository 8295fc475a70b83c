"""The services that need no handle: digests, checksums, Base64, bill data, compression, tokens."""

import ctypes
import json
from typing import Any, Dict, Optional, Union

from . import _native, errors
from ._native import BytesLike, PathArg


def version() -> str:
    """The C library's version, "MAJOR.MINOR.PATCH" (the one `ruririvuda --version` prints)."""
    return _native.text(_native.library().rrv_version())


def _hex(name: str, digits: int, *arguments, reading=()) -> str:
    out = ctypes.create_string_buffer(digits + 1)
    _native.call(name, *arguments, out, reading=reading)
    return out.value.decode("ascii")


def md5(data: BytesLike) -> str:
    """The MD5 digest of the bytes: 32 uppercase hexadecimal digits."""
    return _hex("rrv_md5", 32, *_native.data(data))


def sha1(data: BytesLike) -> str:
    """The SHA-1 digest of the bytes: 40 uppercase hexadecimal digits."""
    return _hex("rrv_sha1", 40, *_native.data(data))


def crc32(data: BytesLike) -> int:
    """The CRC-32 of the bytes (the standard one, as zlib.crc32 gives it)."""
    crc = ctypes.c_uint32()
    _native.call("rrv_crc32", *_native.data(data), ctypes.byref(crc))
    return crc.value


def md5_file(path: PathArg) -> str:
    """The MD5 digest of the file's bytes: 32 uppercase hexadecimal digits."""
    name = _native.path(path)
    return _hex("rrv_md5_file", 32, name, reading=(name,))


def sha1_file(path: PathArg) -> str:
    """The SHA-1 digest of the file's bytes: 40 uppercase hexadecimal digits."""
    name = _native.path(path)
    return _hex("rrv_sha1_file", 40, name, reading=(name,))


def crc32_file(path: PathArg, seed: int = 0) -> int:
    """The seeded checksum of the whole file: the complement of the CRC register run from seed over its
    bytes. Seed 0 stands for 0xFFFFFFFF and gives the file's plain CRC-32."""
    if not 0 <= seed <= 0xFFFFFFFF:
        raise errors.ArgumentError(f"Invalid seed {seed} (0 to 0xFFFFFFFF)")
    name = _native.path(path)
    crc = ctypes.c_uint32()
    _native.call("rrv_crc32_file", name, seed, ctypes.byref(crc), reading=(name,))
    return crc.value


def base64_encode(data: BytesLike) -> str:
    """RFC 4648 Base64 of the bytes, with '=' padding and no line breaks."""
    return _native.call_for_bytes("rrv_base64_encode", *_native.data(data)).decode("ascii")


def base64_decode(text: Union[str, BytesLike]) -> bytes:
    """The bytes of a Base64 text; a character outside the alphabet raises Error."""
    return _native.call_for_bytes("rrv_base64_decode", *_native.text_or_data(text))


def bill_decode(text: Union[str, BytesLike]) -> bytes:
    """The bytes bill data holds (Base64 with '-' padding of an LZO1X stream). Text that is not bill
    data raises FormatError."""
    return _native.call_for_bytes("rrv_bill_decode", *_native.text_or_data(text))


def compress(data: BytesLike, level: int = 2) -> bytes:
    """The bytes in the size-prefixed zlib layout: their size in 8 bytes, little-endian, then the zlib
    stream. level: 0 none, 1 fastest, 2 default, 3 maximum."""
    return _native.call_for_bytes("rrv_compress", *_native.data(data), _native.level(level))


def decompress(data: BytesLike) -> bytes:
    """The bytes of the size-prefixed zlib layout. Data that is not the layout, a damaged stream or one
    that does not end exactly at its size field's count raises Error."""
    return _native.call_for_bytes("rrv_decompress", *_native.data(data))


def compress_file(source: PathArg, target: PathArg, level: int = 2) -> None:
    """Writes the source file's bytes in the size-prefixed zlib layout to the target file, which is
    replaced only when complete."""
    name = _native.path(source)
    _native.call("rrv_compress_file", name, _native.path(target), _native.level(level), reading=(name,))


def decompress_file(source: PathArg, target: PathArg) -> None:
    """Writes the bytes the source file holds in the size-prefixed zlib layout to the target file, which
    is replaced only when complete."""
    name = _native.path(source)
    _native.call("rrv_decompress_file", name, _native.path(target), reading=(name,))


def compress_file_in_place(path: PathArg, level: int = 2) -> None:
    """Replaces the file by its compressed form; on any failure it is left as it was."""
    name = _native.path(path)
    _native.call("rrv_compress_file_in_place", name, _native.level(level), reading=(name,))


def decompress_file_in_place(path: PathArg) -> None:
    """Replaces the file by the bytes it holds in the size-prefixed zlib layout; on any failure it is
    left as it was."""
    name = _native.path(path)
    _native.call("rrv_decompress_file_in_place", name, reading=(name,))


def token(text: Union[str, BytesLike], key: Union[None, str, BytesLike] = None) -> str:
    """The URL token of the text (a str goes as UTF-8; in bytes, a byte that starts no UTF-8 character
    counts as U+FFFD): DES-CBC under the key's first 8 bytes (fewer are filled with zero bytes),
    Base64, with '+', '/' and '=' percent-escaped. key None means the TokenKey setting (the file
    RURIRIVUDA_TOKEN_KEY_FILE names, else the built-in default)."""
    return _native.call_for_bytes("rrv_token", *_native.text_or_data(text),
                                  *_native.optional_secret(key, "the token key")).decode("ascii")


def inspect(path: PathArg) -> Dict[str, Any]:
    """What the file holds: its layout as its bytes tell it without a key, with its sizes and shape,
    the cipher layouts its size fits, and which AES layout decrypts it under the Passphrase setting
    (the file's object in `ruririvuda inspect --json`, as a dict). Raises NotImplementedError with a C
    library that cannot inspect files."""
    name = _native.path(path)
    return json.loads(_native.call_for_bytes("rrv_inspect_file", name, reading=(name,)).decode("utf-8"))
