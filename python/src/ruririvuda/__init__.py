"""RURirivuda's services from Python, over its C library.

    >>> import ruririvuda
    >>> ruririvuda.md5(b"abc")
    '900150983CD24FB0D6963F7D28E17F72'
    >>> with ruririvuda.AES("my pass phrase") as aes:
    ...     aes.decrypt(aes.encrypt(b"secret"))
    b'secret'

Digests and checksums: md5, sha1, crc32 and md5_file, sha1_file, crc32_file. AES-256 under a pass
phrase: AES. Blowfish: Blowfish. Base64 and bill data: base64_encode, base64_decode, bill_decode.
The size-prefixed zlib layout: compress, decompress, compress_file, decompress_file and their in-place
forms. DSA signatures over AES-encrypted data: DSAKey. URL tokens: token. What a file holds: inspect.

Data is bytes-like (bytes, bytearray, memoryview); texts may also be str (as UTF-8). Paths are str,
bytes or os.PathLike, any name the system takes. Results are byte for byte those of the `ruririvuda`
tool. Failures raise the Error subclasses of ruririvuda.errors, with the library's message.

The C library (libRURirivudaC.so.1, RURirivudaC.dll) is loaded at the first call: the file named by
RURIRIVUDA_C_LIBRARY if set, else the one the package carries, else the one installed on the system.
The settings (RURIRIVUDA_PASSPHRASE_FILE, RURIRIVUDA_TOKEN_KEY_FILE, RURIRIVUDA_SIGNATURE_DIGEST) are
read by the library: set them before the first call.
"""

__version__ = "0.1.0"

from ._functions import (base64_decode, base64_encode, bill_decode, compress, compress_file,
                         compress_file_in_place, crc32, crc32_file, decompress, decompress_file,
                         decompress_file_in_place, inspect, md5, md5_file, sha1, sha1_file, token,
                         version)
from ._handles import AES, Blowfish, DSAKey
from ._native import LibraryNotFoundError
from .errors import (ArgumentError, CipherError, ConvertError, Error, FileCreateError, FileError,
                     FileOpenError, FormatError, InputError, KeyError, NoMemoryError, ReadError,
                     StreamError, WriteError)

for _function in (base64_decode, base64_encode, bill_decode, compress, compress_file, compress_file_in_place,
                  crc32, crc32_file, decompress, decompress_file, decompress_file_in_place, inspect, md5,
                  md5_file, sha1, sha1_file, token, version):
    _function.__module__ = __name__
del _function

# KeyError is left out, so that `from ruririvuda import *` keeps the built-in KeyError.
__all__ = [
    "AES", "Blowfish", "DSAKey", "md5", "sha1", "crc32", "md5_file", "sha1_file", "crc32_file",
    "base64_encode", "base64_decode", "bill_decode", "compress", "decompress", "compress_file",
    "decompress_file", "compress_file_in_place", "decompress_file_in_place", "token", "inspect", "version",
    "Error", "CipherError", "FileError", "InputError", "ConvertError", "FormatError", "StreamError",
    "FileOpenError", "FileCreateError", "ReadError", "WriteError", "NoMemoryError", "ArgumentError",
    "LibraryNotFoundError",
]
