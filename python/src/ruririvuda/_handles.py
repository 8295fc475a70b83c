"""Handles of the C library: AES and Blowfish ciphers and DSA keys."""

import ctypes
import threading
from typing import Optional, Union

from . import _native
from ._native import BytesLike, PathArg


class _Handle:
    """An open handle of the library. One lock per object: the library lets one thread at a time use a
    handle, so calls from several threads wait for each other, and close waits for a call running."""

    _close_function = ""

    def __init__(self, opened: ctypes.c_void_p):
        self._lock = threading.Lock()
        self._handle: Optional[ctypes.c_void_p] = opened

    def close(self) -> None:
        """Wipes the key material and frees the handle; closing again does nothing."""
        with self._lock:
            handle, self._handle = self._handle, None
            if handle is not None:
                _native.function(self._close_function)(handle)

    @property
    def closed(self) -> bool:
        return self._handle is None

    def __enter__(self):
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None) is not None:
            try:
                self.close()
            except Exception:  # at interpreter exit the library may be gone before the object
                pass

    def _call(self, name: str, *arguments, reading=()):
        with self._lock:
            self._check_open()
            return _native.call(name, self._handle, *arguments, reading=reading)

    def _call_for_bytes(self, name: str, *arguments) -> bytes:
        with self._lock:
            self._check_open()
            return _native.call_for_bytes(name, self._handle, *arguments)

    def _check_open(self) -> None:
        if self._handle is None:
            raise ValueError(f"{type(self).__name__} is closed")


def _open(function: str, *arguments) -> ctypes.c_void_p:
    handle = ctypes.c_void_p()
    _native.call(function, *arguments, ctypes.byref(handle))
    return handle


def _mode(modes, mode: str, cipher: str) -> int:
    try:
        return modes[mode.lower()]
    except (KeyError, AttributeError):
        raise ValueError(f"{cipher} mode {mode!r}: one of {', '.join(repr(m) for m in modes)}") from None


class _Cipher(_Handle):
    """The six operations both ciphers have; a subclass names its functions with _prefix."""

    _prefix = ""

    def encrypt(self, data: BytesLike) -> bytes:
        """The cipher text of the bytes, in the stored layout."""
        return self._call_for_bytes(self._prefix + "encrypt", *_native.data(data))

    def decrypt(self, data: BytesLike) -> bytes:
        """The plain bytes of a cipher text in the stored layout; damaged data, or data under another
        key, raises the cipher's error."""
        return self._call_for_bytes(self._prefix + "decrypt", *_native.data(data))

    def encrypt_text(self, data: Union[str, BytesLike]) -> str:
        """The cipher text of the bytes (a str goes as UTF-8) in the cipher's text form."""
        return self._call_for_bytes(self._prefix + "encrypt_text", *_native.text_or_data(data)).decode("ascii")

    def decrypt_text(self, text: Union[str, BytesLike]) -> bytes:
        """The plain bytes of a cipher text in the cipher's text form (decode them for a str)."""
        return self._call_for_bytes(self._prefix + "decrypt_text", *_native.text_or_data(text))

    def encrypt_file(self, source: PathArg, target: PathArg) -> None:
        """Encrypts the source file into the target file, which is replaced only when complete."""
        name = _native.path(source)
        self._call(self._prefix + "encrypt_file", name, _native.path(target), reading=(name,))

    def decrypt_file(self, source: PathArg, target: PathArg) -> None:
        """Decrypts the source file into the target file, which is replaced only when complete; on any
        failure the target is left as it was."""
        name = _native.path(source)
        self._call(self._prefix + "decrypt_file", name, _native.path(target), reading=(name,))


class AES(_Cipher):
    """AES-256 under a pass phrase, in CBC or ECB mode, in the library's stored layouts.

    passphrase: str (as UTF-8) or bytes; None means the Passphrase setting (the file
    RURIRIVUDA_PASSPHRASE_FILE names, else the built-in default). The same pass phrase always gives
    the same key. mode: "cbc" (a fresh chain block starts every cipher text) or "ecb".

    encrypt/decrypt work on bytes in the stored layout, encrypt_text/decrypt_text on its Base64 form
    (the empty text decrypts to no bytes), encrypt_file/decrypt_file from file to file. Decrypting data
    that is damaged or under another pass phrase raises CipherError where the layout can tell.

    Use it as a context manager, or call close(): closing wipes the key.

        with ruririvuda.AES("my pass phrase") as aes:
            secret = aes.encrypt_text("a text")
            assert aes.decrypt_text(secret) == b"a text"
    """

    _prefix = "rrv_aes_"
    _close_function = "rrv_aes_close"
    _MODES = {"cbc": 0, "ecb": 1}

    def __init__(self, passphrase: Union[None, str, BytesLike] = None, mode: str = "cbc"):
        number = _mode(self._MODES, mode, "AES")
        super().__init__(_open("rrv_aes_open", number, *_native.optional_secret(passphrase, "the pass phrase")))
        self.mode = mode.lower()

    def __repr__(self) -> str:
        return f"<ruririvuda.AES mode={self.mode!r}{' closed' if self.closed else ''}>"


class Blowfish(_Cipher):
    """Blowfish in ECB, CBC, CFB or OFB mode (64-bit feedback), padded with 1 to 8 bytes of the pad
    count.

    key: 1 to 56 bytes (a str goes as UTF-8); else KeyError. iv: any number of bytes, folded onto 8
    by XOR; CBC, CFB and OFB need one (KeyError without), ECB takes none. Every operation starts from
    the IV, so each call gives what a fresh cipher gives.

    encrypt/decrypt work on bytes (the empty input gives the empty result), encrypt_text/decrypt_text
    on the component's own Base64 form (alphabet +-0-9A-Za-z, no padding characters),
    encrypt_file/decrypt_file from file to file (an empty file encrypts to one block of padding).
    Decryption checks the padding: a wrong key, IV or mode, or damaged data, raises InputError
    nearly always. Closing (or leaving the with block) wipes the key.

        with ruririvuda.Blowfish(b"my key") as bf:
            assert bf.encrypt_text("hello") == "cpcrCj6sYzQ"
    """

    _prefix = "rrv_blowfish_"
    _close_function = "rrv_blowfish_close"
    _MODES = {"ecb": 0, "cbc": 1, "cfb": 2, "ofb": 3}

    def __init__(self, key: Union[str, BytesLike], iv: Union[None, str, BytesLike] = None, mode: str = "ecb"):
        number = _mode(self._MODES, mode, "Blowfish")
        key_pointer, key_size = _native.text_or_data(key, "the key")
        super().__init__(_open("rrv_blowfish_open", number, key_pointer, key_size,
                               *_native.optional_secret(iv, "the IV")))
        self.mode = mode.lower()

    def __repr__(self) -> str:
        return f"<ruririvuda.Blowfish mode={self.mode!r}{' closed' if self.closed else ''}>"


class DSAKey(_Handle):
    """A DSA key of 512, 768 or 1024 bits, and the signed layout: data encrypted with AES-256-CBC under
    a pass phrase, followed by a 40-byte DSA signature (r, s) of the SHA-1 of the whole cipher text.

    Make one with DSAKey.generate(bits) or DSAKey.load(private=..., public=...) from the stored key
    files (those `ruririvuda dsa keygen` writes); key.save(private=..., public=...) writes them. A key
    with its private part signs and verifies, a public key only verifies. The cipher texts are under
    the Passphrase setting unless passphrase is given.

    sign(data) gives the signed layout, verify(signed) says whether it holds, open(signed) gives the
    plain bytes of a signed layout that verifies; sign_file and verify_file work in place. The numbers
    are the service's hexadecimal texts, least significant byte first: p, q, g, y and x. Closing
    wipes the key.

        with ruririvuda.DSAKey.generate(1024) as key:
            assert key.verify(key.sign(b"data"))
    """

    _close_function = "rrv_dsa_close"
    _NUMBERS = {"p": 0, "q": 1, "g": 2, "y": 3, "x": 4}

    def __init__(self, opened: ctypes.c_void_p, passphrase: Union[None, str, BytesLike] = None):
        """Use DSAKey.generate or DSAKey.load."""
        super().__init__(opened)
        if passphrase is not None:
            self.set_passphrase(passphrase)

    @classmethod
    def generate(cls, bits: int = 1024, *, passphrase: Union[None, str, BytesLike] = None) -> "DSAKey":
        """A new key pair of 512, 768 or 1024 bits with fresh domain parameters (seconds for 1024)."""
        return cls(_open("rrv_dsa_generate", bits), passphrase)

    @classmethod
    def load(cls, private: Optional[PathArg] = None, public: Optional[PathArg] = None,
             protect: Union[None, str, BytesLike] = None, *,
             passphrase: Union[None, str, BytesLike] = None) -> "DSAKey":
        """The key in the stored key files: the private key's file, the public key's file, or both.
        protect is the phrase a private key file is protected by (a wrong or missing one raises
        KeyError); a file that holds no key, or the other kind of key, raises FormatError."""
        if private is None and public is None:
            raise ValueError("DSAKey.load needs the private or the public key file, or both")
        names = (_native.optional_path(private), _native.optional_path(public))
        opened = ctypes.c_void_p()
        _native.call("rrv_dsa_load", *names, *_native.optional_secret(protect, "the protection phrase"),
                     ctypes.byref(opened), reading=tuple(name for name in names if name is not None))
        return cls(opened, passphrase)

    def save(self, private: Optional[PathArg] = None, public: Optional[PathArg] = None,
             protect: Union[None, str, BytesLike] = None) -> None:
        """Writes the key files named, in the stored key layout; the private key's file is readable by
        its owner only and protected by protect when given. A key without its private part raises
        KeyError for private."""
        if private is None and public is None:
            raise ValueError("DSAKey.save needs the private or the public key file, or both")
        self._call("rrv_dsa_save", _native.optional_path(private), _native.optional_path(public),
                   *_native.optional_secret(protect, "the protection phrase"))

    def set_passphrase(self, passphrase: Union[None, str, BytesLike]) -> None:
        """The pass phrase signed layouts are encrypted under from now on; None: the Passphrase setting."""
        self._call("rrv_dsa_set_passphrase", *_native.optional_secret(passphrase, "the pass phrase"))

    @property
    def bits(self) -> int:
        """The key size in bits: 512, 768 or 1024."""
        bits = ctypes.c_int()
        self._call("rrv_dsa_bits", ctypes.byref(bits))
        return bits.value

    def number(self, which: str) -> str:
        """One of the key's numbers, "p", "q", "g", "y" or "x" (the private one; KeyError for a public
        key), as the service's hexadecimal text, least significant byte first."""
        try:
            index = self._NUMBERS[which.lower()]
        except (KeyError, AttributeError):
            raise ValueError(f"DSA number {which!r}: one of 'p', 'q', 'g', 'y', 'x'") from None
        return self._call_for_bytes("rrv_dsa_number", index).decode("ascii")

    p = property(lambda self: self.number("p"), doc="The prime p as hexadecimal text.")
    q = property(lambda self: self.number("q"), doc="The prime q as hexadecimal text.")
    g = property(lambda self: self.number("g"), doc="The generator g as hexadecimal text.")
    y = property(lambda self: self.number("y"), doc="The public number y as hexadecimal text.")

    def sign(self, data: BytesLike) -> bytes:
        """The signed layout of the bytes: their AES-256-CBC cipher text and the 40-byte signature.
        Needs the private key (KeyError)."""
        return self._call_for_bytes("rrv_dsa_sign", *_native.data(data))

    def _verify(self, signed: BytesLike, want_plain: bool):
        verified = ctypes.c_int()
        plain = _native.rrv_bytes()
        self._call("rrv_dsa_verify", *_native.data(signed), ctypes.byref(verified),
                   ctypes.byref(plain) if want_plain else None)
        try:
            return verified.value != 0, ctypes.string_at(plain.data, plain.size) if plain.data else None
        finally:
            _native.library().rrv_bytes_free(ctypes.byref(plain))

    def verify(self, signed: BytesLike) -> bool:
        """Whether the signed layout's signature holds for this key (a trailer over the SHA-1 of no
        bytes holds only under the SignatureDigest setting "empty"). A signature that does not hold
        is False, no error; fewer than 40 bytes raise ReadError."""
        return self._verify(signed, False)[0]

    def open(self, signed: BytesLike) -> Optional[bytes]:
        """The plain bytes of a signed layout whose signature holds; None when it does not."""
        return self._verify(signed, True)[1]

    def sign_file(self, path: PathArg) -> None:
        """Replaces the file by its signed layout."""
        name = _native.path(path)
        self._call("rrv_dsa_sign_file", name, reading=(name,))

    def verify_file(self, path: PathArg) -> bool:
        """Whether the signed file's signature holds; when it does, the file is replaced by its plain
        bytes, else it is left as it was."""
        name = _native.path(path)
        verified = ctypes.c_int()
        self._call("rrv_dsa_verify_file", name, ctypes.byref(verified), reading=(name,))
        return verified.value != 0

    def __repr__(self) -> str:
        if self.closed:
            return "<ruririvuda.DSAKey closed>"
        return f"<ruririvuda.DSAKey {self.bits} bits>"


for _class in (AES, Blowfish, DSAKey):
    _class.__module__ = "ruririvuda"
