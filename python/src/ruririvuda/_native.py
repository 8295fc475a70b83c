"""The C library: where it is found, the prototypes of its functions and the shapes of its calls.

Every call goes through call(), which raises the Error subclass of a failing call with the library's
message; every byte result comes back through an rrv_bytes that this module frees (and so wipes).
"""

import ctypes
import ctypes.util
import os
import sys
import threading
from ctypes import POINTER, c_char_p, c_int, c_size_t, c_uint8, c_uint32, c_void_p
from typing import Optional, Tuple, Union

from . import errors

PathArg = Union[str, bytes, os.PathLike]
BytesLike = Union[bytes, bytearray, memoryview]

ENVIRONMENT_VARIABLE = "RURIRIVUDA_C_LIBRARY"
if sys.platform == "win32":
    LIBRARY_FILE = "RURirivudaC.dll"
elif sys.platform == "darwin":
    LIBRARY_FILE = "libRURirivudaC.1.dylib"
else:
    LIBRARY_FILE = "libRURirivudaC.so.1"


class LibraryNotFoundError(ImportError):
    """The C library could not be loaded: it is neither named, carried nor installed."""


LibraryNotFoundError.__module__ = "ruririvuda"


class rrv_bytes(ctypes.Structure):
    _fields_ = [("data", POINTER(c_uint8)), ("size", c_size_t)]


_handle = c_void_p
_out_bytes = POINTER(rrv_bytes)

# name: (argument types, result type); int results are status codes unless said otherwise.
_PROTOTYPES = {
    "rrv_version": ([], c_char_p),
    "rrv_last_error_message": ([], c_char_p),
    "rrv_last_error_type": ([], c_char_p),
    "rrv_bytes_free": ([_out_bytes], None),
    "rrv_md5": ([c_void_p, c_size_t, c_char_p], c_int),
    "rrv_sha1": ([c_void_p, c_size_t, c_char_p], c_int),
    "rrv_md5_file": ([c_char_p, c_char_p], c_int),
    "rrv_sha1_file": ([c_char_p, c_char_p], c_int),
    "rrv_crc32": ([c_void_p, c_size_t, POINTER(c_uint32)], c_int),
    "rrv_crc32_file": ([c_char_p, c_uint32, POINTER(c_uint32)], c_int),
    "rrv_aes_open": ([c_int, c_void_p, c_size_t, POINTER(_handle)], c_int),
    "rrv_aes_encrypt": ([_handle, c_void_p, c_size_t, _out_bytes], c_int),
    "rrv_aes_decrypt": ([_handle, c_void_p, c_size_t, _out_bytes], c_int),
    "rrv_aes_encrypt_text": ([_handle, c_void_p, c_size_t, _out_bytes], c_int),
    "rrv_aes_decrypt_text": ([_handle, c_void_p, c_size_t, _out_bytes], c_int),
    "rrv_aes_encrypt_file": ([_handle, c_char_p, c_char_p], c_int),
    "rrv_aes_decrypt_file": ([_handle, c_char_p, c_char_p], c_int),
    "rrv_aes_close": ([_handle], None),
    "rrv_base64_encode": ([c_void_p, c_size_t, _out_bytes], c_int),
    "rrv_base64_decode": ([c_void_p, c_size_t, _out_bytes], c_int),
    "rrv_bill_decode": ([c_void_p, c_size_t, _out_bytes], c_int),
    "rrv_compress": ([c_void_p, c_size_t, c_int, _out_bytes], c_int),
    "rrv_decompress": ([c_void_p, c_size_t, _out_bytes], c_int),
    "rrv_compress_file": ([c_char_p, c_char_p, c_int], c_int),
    "rrv_decompress_file": ([c_char_p, c_char_p], c_int),
    "rrv_compress_file_in_place": ([c_char_p, c_int], c_int),
    "rrv_decompress_file_in_place": ([c_char_p], c_int),
    "rrv_blowfish_open": ([c_int, c_void_p, c_size_t, c_void_p, c_size_t, POINTER(_handle)], c_int),
    "rrv_blowfish_encrypt": ([_handle, c_void_p, c_size_t, _out_bytes], c_int),
    "rrv_blowfish_decrypt": ([_handle, c_void_p, c_size_t, _out_bytes], c_int),
    "rrv_blowfish_encrypt_text": ([_handle, c_void_p, c_size_t, _out_bytes], c_int),
    "rrv_blowfish_decrypt_text": ([_handle, c_void_p, c_size_t, _out_bytes], c_int),
    "rrv_blowfish_encrypt_file": ([_handle, c_char_p, c_char_p], c_int),
    "rrv_blowfish_decrypt_file": ([_handle, c_char_p, c_char_p], c_int),
    "rrv_blowfish_close": ([_handle], None),
    "rrv_dsa_generate": ([c_int, POINTER(_handle)], c_int),
    "rrv_dsa_load": ([c_char_p, c_char_p, c_void_p, c_size_t, POINTER(_handle)], c_int),
    "rrv_dsa_save": ([_handle, c_char_p, c_char_p, c_void_p, c_size_t], c_int),
    "rrv_dsa_set_passphrase": ([_handle, c_void_p, c_size_t], c_int),
    "rrv_dsa_bits": ([_handle, POINTER(c_int)], c_int),
    "rrv_dsa_number": ([_handle, c_int, _out_bytes], c_int),
    "rrv_dsa_sign": ([_handle, c_void_p, c_size_t, _out_bytes], c_int),
    "rrv_dsa_verify": ([_handle, c_void_p, c_size_t, POINTER(c_int), _out_bytes], c_int),
    "rrv_dsa_sign_file": ([_handle, c_char_p], c_int),
    "rrv_dsa_verify_file": ([_handle, c_char_p, POINTER(c_int)], c_int),
    "rrv_dsa_close": ([_handle], None),
    "rrv_token": ([c_void_p, c_size_t, c_void_p, c_size_t, _out_bytes], c_int),
    "rrv_inspect_file": ([c_char_p, _out_bytes], c_int),
}

_library: Optional[ctypes.CDLL] = None
_loading = threading.Lock()


def _candidates():
    """Where the library is looked for, in order: (what it is, path or name)."""
    named = os.environ.get(ENVIRONMENT_VARIABLE)
    if named:
        # Named explicitly: only that file, so a wrong name is never hidden by another library.
        return [(ENVIRONMENT_VARIABLE, named)]
    carried = os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY_FILE)
    found = [("carried by the package", carried)] if os.path.isfile(carried) else []
    found.append(("installed", LIBRARY_FILE))
    system = ctypes.util.find_library("RURirivudaC")
    if system and system != LIBRARY_FILE:
        found.append(("installed", system))
    return found


def library() -> ctypes.CDLL:
    """The loaded C library, with the prototypes of its functions; loaded at the first call."""
    global _library
    if _library is not None:
        return _library
    with _loading:
        if _library is None:
            failures = []
            for what, where in _candidates():
                try:
                    loaded = ctypes.CDLL(where)
                    break
                except OSError as e:
                    failures.append(f"{where} ({what}): {e}")
            else:
                raise LibraryNotFoundError(
                    "cannot load the RURirivuda C library; tried " + "; ".join(failures) +
                    f". Install it, or name its file in {ENVIRONMENT_VARIABLE}.")
            for name, (arguments, result) in _PROTOTYPES.items():
                function = getattr(loaded, name, None)
                if function is not None:  # a function the library lacks fails when it is called
                    function.argtypes = arguments
                    function.restype = result
            _library = loaded
    return _library


def function(name: str):
    """The library's function of that name; NotImplementedError when this library has none."""
    found = getattr(library(), name, None)
    if found is None:
        raise NotImplementedError(f"the RURirivuda C library in use has no {name} (it is older than this package)")
    return found


def text(result: bytes) -> str:
    return result.decode("utf-8", "replace")


def last_error() -> Tuple[str, str]:
    """The calling thread's last error: (message, type name)."""
    lib = library()
    return text(lib.rrv_last_error_message() or b""), text(lib.rrv_last_error_type() or b"")


def call(name: str, *arguments, reading: Tuple[bytes, ...] = ()) -> None:
    """Calls the function and raises the Error of its status when it fails. reading names the files
    the call reads, so that an open error over one that is missing is also a FileNotFoundError."""
    status = function(name)(*arguments)
    if status != 0:
        message, type_name = last_error()
        raise errors.from_status(status, type_name, message, reading)


def call_for_bytes(name: str, *arguments, reading: Tuple[bytes, ...] = ()) -> bytes:
    """Calls a function whose last argument is an rrv_bytes result and returns its bytes."""
    out = rrv_bytes()
    call(name, *arguments, ctypes.byref(out), reading=reading)
    try:
        return ctypes.string_at(out.data, out.size) if out.size else b""
    finally:
        library().rrv_bytes_free(ctypes.byref(out))


def path(name: PathArg) -> bytes:
    """A file name as the library takes it: UTF-8 (a bytes name goes as it is)."""
    name = os.fspath(name)
    if isinstance(name, str):
        # A name Python read from the system with undecodable bytes keeps them (and the library then
        # refuses it as not UTF-8) instead of failing here.
        name = name.encode("utf-8", "surrogateescape")
    elif not isinstance(name, bytes):
        raise TypeError(f"a path is str, bytes or os.PathLike, not {type(name).__name__}")
    if b"\0" in name:
        raise ValueError("embedded null byte in a path")
    return name


def optional_path(name: Optional[PathArg]) -> Optional[bytes]:
    return None if name is None else path(name)


def data(value: BytesLike, what: str = "data"):
    """(pointer, size) of bytes-like data; bytes are passed without a copy."""
    if isinstance(value, bytes):
        return value, len(value)
    if isinstance(value, str):
        raise TypeError(f"{what} must be bytes-like, not str (encode it first)")
    try:
        view = memoryview(value)
    except TypeError:
        raise TypeError(f"{what} must be bytes-like, not {type(value).__name__}") from None
    if view.nbytes == 0:
        return None, 0
    if not view.contiguous:
        return data(view.tobytes())
    view = view.cast("B")
    if view.readonly:
        return data(view.tobytes())
    return (ctypes.c_char * view.nbytes).from_buffer(view), view.nbytes


def text_or_data(value: Union[str, BytesLike], what: str = "text"):
    """(pointer, size) of a text (str goes as UTF-8) or of bytes-like data."""
    if isinstance(value, str):
        return data(value.encode("utf-8"))
    return data(value, what)


def optional_secret(value: Union[None, str, BytesLike], what: str):
    """(pointer, size) of a pass phrase or key (str goes as UTF-8); (None, 0) for None."""
    if value is None:
        return None, 0
    pointer, size = text_or_data(value, what)
    if size == 0:
        # An empty secret is not "no secret": pass a real pointer, so the library sees it as given.
        return b"", 0
    return pointer, size


def level(value: int) -> int:
    """A compression level: 0 none, 1 fastest, 2 default, 3 maximum."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"the level is an int from 0 to 3, not {type(value).__name__}")
    if not 0 <= value <= 3:
        raise errors.ArgumentError(f"Invalid compression level {value} (0 to 3)")
    return value
