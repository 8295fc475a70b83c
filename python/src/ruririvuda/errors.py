"""The errors of the library, one class per kind, named after the library's own types.

Every class derives from Error. An instance carries the library's message (str(e) and e.message), the
library's type name (e.type_name, e.g. "EFOpenError") and the C interface's status code (e.code).

    Error               "Exception": any other failure of the library
    CipherError         "ECipherException": data that is not the AES layout (damaged, or another pass phrase)
    KeyError            "EKeyError": a key or IV the cipher cannot take; a wrong protection phrase
    FileError           "EFileError": a Blowfish file that cannot be opened, created or written
    InputError          "EInputError": input the cipher cannot take (size, padding)
    ConvertError        "EConvertError": a text that does not convert
    FormatError         "EFormatError": data that is not in the layout the call reads
    StreamError         "EStreamError": a position, size or growth a stream cannot take
      FileOpenError     "EFOpenError": a file that cannot be opened
      FileCreateError   "EFCreateError": a file that cannot be created
      ReadError         "EReadError": reading failed or ended early
      WriteError        "EWriteError": writing failed
    NoMemoryError       "ENoMemory": memory could not be had; also a MemoryError
    ArgumentError       "EArgumentError": an argument the library cannot take; also a ValueError

A FileOpenError or FileError over a file the call reads that does not exist is also a
FileNotFoundError, with its errno and filename.

ruririvuda.KeyError is not the built-in KeyError (a missing mapping key); refer to it as
ruririvuda.KeyError.
"""

import builtins
import errno
import os
from typing import Dict, Tuple, Type

__all__ = [
    "Error", "CipherError", "KeyError", "FileError", "InputError", "ConvertError", "FormatError",
    "StreamError", "FileOpenError", "FileCreateError", "ReadError", "WriteError", "NoMemoryError",
    "ArgumentError",
]


class Error(Exception):
    """A failure the RURirivuda library reported, with its message."""

    type_name = "Exception"
    code = -1

    def __init__(self, message: str, code: "int | None" = None):
        super().__init__(message)
        self.message = message
        if code is not None:
            self.code = code

    def __str__(self) -> str:
        return self.message


Error.__module__ = "ruririvuda"


def _kind(name: str, base: Type[Error], type_name: str, code: int, doc: str, *also: type) -> Type[Error]:
    kind = type(name, (base, *also), {"type_name": type_name, "code": code, "__doc__": doc,
                                      "__module__": "ruririvuda"})
    return kind


CipherError = _kind("CipherError", Error, "ECipherException", -2,
                    "Data that is not the AES layout: damaged, or encrypted under another pass phrase.")
KeyError = _kind("KeyError", Error, "EKeyError", -3,
                 "A key or IV the cipher cannot take, a missing or wrong protection phrase, a key that "
                 "cannot do what was asked. Not the built-in KeyError.")
FileError = _kind("FileError", Error, "EFileError", -4, "A Blowfish file that cannot be opened, created or written.")
InputError = _kind("InputError", Error, "EInputError", -5, "Input the cipher cannot take (its size, its padding).")
ConvertError = _kind("ConvertError", Error, "EConvertError", -6, "A text that does not convert.")
StreamError = _kind("StreamError", Error, "EStreamError", -7,
                    "A stream's failure: a position, size or growth it cannot take; the base of the file errors.")
FileOpenError = _kind("FileOpenError", StreamError, "EFOpenError", -8,
                      "A file that cannot be opened; the message names it.")
FileCreateError = _kind("FileCreateError", StreamError, "EFCreateError", -9,
                        "A file that cannot be created; the message names it.")
ReadError = _kind("ReadError", StreamError, "EReadError", -10, "Reading failed or ended early.")
WriteError = _kind("WriteError", StreamError, "EWriteError", -11, "Writing failed.")
FormatError = _kind("FormatError", Error, "EFormatError", -12, "Data that is not in the layout the call reads.")
NoMemoryError = _kind("NoMemoryError", Error, "ENoMemory", -13, "Memory could not be had.", MemoryError)
ArgumentError = _kind("ArgumentError", Error, "EArgumentError", -14,
                      "An argument the library cannot take: an impossible size, mode or level, a file "
                      "name that is not UTF-8.", ValueError)

# The errors over a missing file the call reads: caught as their own class and as FileNotFoundError,
# shown as the former.
_MISSING = {kind: _kind(kind.__name__, kind, kind.type_name, kind.code, kind.__doc__, builtins.FileNotFoundError)
            for kind in (FileOpenError, FileError)}

_BY_TYPE: Dict[str, Type[Error]] = {kind.type_name: kind for kind in (
    Error, CipherError, KeyError, FileError, InputError, ConvertError, StreamError, FileOpenError,
    FileCreateError, ReadError, WriteError, FormatError, NoMemoryError, ArgumentError)}
_BY_CODE: Dict[int, Type[Error]] = {kind.code: kind for kind in _BY_TYPE.values()}


def from_status(code: int, type_name: str, message: str, reading: Tuple[bytes, ...] = ()) -> Error:
    """The error of a failing call: its class by the library's type name, else by its code."""
    kind = _BY_TYPE.get(type_name) or _BY_CODE.get(code, Error)
    if kind in _MISSING:
        missing = next((name for name in reading if not os.path.exists(name)), None)
        if missing is not None:
            error = _MISSING[kind](message, code)
            error.errno = errno.ENOENT
            error.strerror = os.strerror(errno.ENOENT)
            error.filename = os.fsdecode(missing)
            return error
    return kind(message, code)
