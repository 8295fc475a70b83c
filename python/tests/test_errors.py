import os
import subprocess
import sys

import pytest

import ruririvuda
from ruririvuda import errors

KINDS = [
    # class, the library's type name, also a built-in exception
    (ruririvuda.Error, "Exception", None),
    (ruririvuda.CipherError, "ECipherException", None),
    (ruririvuda.KeyError, "EKeyError", None),
    (ruririvuda.FileError, "EFileError", None),
    (ruririvuda.InputError, "EInputError", None),
    (ruririvuda.ConvertError, "EConvertError", None),
    (ruririvuda.FormatError, "EFormatError", None),
    (ruririvuda.StreamError, "EStreamError", None),
    (ruririvuda.FileOpenError, "EFOpenError", None),
    (ruririvuda.FileCreateError, "EFCreateError", None),
    (ruririvuda.ReadError, "EReadError", None),
    (ruririvuda.WriteError, "EWriteError", None),
    (ruririvuda.NoMemoryError, "ENoMemory", MemoryError),
    (ruririvuda.ArgumentError, "EArgumentError", ValueError),
]


@pytest.mark.parametrize("kind, type_name, builtin", KINDS)
def test_each_library_type_has_its_class(kind, type_name, builtin):
    made = errors.from_status(kind.code, type_name, "the message")
    assert type(made) is kind and isinstance(made, ruririvuda.Error)
    assert (str(made), made.message, made.type_name) == ("the message", "the message", type_name)
    assert isinstance(made, builtin) if builtin else not isinstance(made, OSError)
    # The code alone gives the class too (a type name this package does not know).
    assert type(errors.from_status(kind.code, "ENewKind", "m")) is kind
    assert ruririvuda.KeyError is not KeyError and "KeyError" not in ruririvuda.__all__


def test_stream_errors_are_stream_errors():
    for kind in (ruririvuda.FileOpenError, ruririvuda.FileCreateError, ruririvuda.ReadError, ruririvuda.WriteError):
        assert issubclass(kind, ruririvuda.StreamError)


def with_key(operation):
    def run(path, target):
        with ruririvuda.DSAKey.generate(512) as key:
            return operation(key, path, target)
    return run


# Every operation that reads a file, given one that does not exist.
READING = {
    "md5_file": lambda path, target: ruririvuda.md5_file(path),
    "sha1_file": lambda path, target: ruririvuda.sha1_file(path),
    "crc32_file": lambda path, target: ruririvuda.crc32_file(path, 5),
    "compress_file": lambda path, target: ruririvuda.compress_file(path, target),
    "decompress_file": lambda path, target: ruririvuda.decompress_file(path, target),
    "compress_file_in_place": lambda path, target: ruririvuda.compress_file_in_place(path),
    "decompress_file_in_place": lambda path, target: ruririvuda.decompress_file_in_place(path),
    "AES.encrypt_file": lambda path, target: ruririvuda.AES("p").encrypt_file(path, target),
    "AES.decrypt_file": lambda path, target: ruririvuda.AES("p", "ecb").decrypt_file(path, target),
    "Blowfish.encrypt_file": lambda path, target: ruririvuda.Blowfish("k").encrypt_file(path, target),
    "Blowfish.decrypt_file": lambda path, target: ruririvuda.Blowfish("k").decrypt_file(path, target),
    "DSAKey.load": lambda path, target: ruririvuda.DSAKey.load(public=path),
    "DSAKey.sign_file": with_key(lambda key, path, target: key.sign_file(path)),
    "DSAKey.verify_file": with_key(lambda key, path, target: key.verify_file(path)),
}


@pytest.mark.parametrize("operation", READING.values(), ids=READING.keys())
def test_a_missing_file_is_an_open_error_and_not_found(tmp_path, operation):
    missing = tmp_path / "nicht da ü.bin"
    with pytest.raises(ruririvuda.Error) as caught:
        operation(missing, tmp_path / "target")
    error = caught.value
    assert isinstance(error, FileNotFoundError) and error.filename == str(missing)
    # Blowfish's files fail with its own file error ("Input file not found"); every other operation
    # with the file layer's, whose message names the file.
    if isinstance(error, ruririvuda.FileError):
        assert type(error).__name__ == "FileError"
    else:
        assert type(error).__name__ == "FileOpenError" and str(missing) in error.message
    assert sorted(tmp_path.iterdir()) == []


def test_the_tool_gives_the_same_message(tool, tmp_path):
    missing = tmp_path / "missing"
    refused = tool.run("md5", missing, status=3).stderr.decode()
    with pytest.raises(ruririvuda.FileOpenError) as caught:
        ruririvuda.md5_file(missing)
    assert f"ruririvuda: {caught.value}\n" == refused


def test_an_open_error_over_an_existing_file_is_not_found_error(tmp_path):
    unreadable = tmp_path / "unreadable"
    unreadable.write_bytes(b"x")
    unreadable.chmod(0)
    if os.access(unreadable, os.R_OK):
        pytest.skip("running as a user who reads every file (root)")
    with pytest.raises(ruririvuda.FileOpenError) as caught:
        ruririvuda.md5_file(unreadable)
    assert not isinstance(caught.value, FileNotFoundError)


def test_a_target_in_a_missing_folder_is_a_create_error(tmp_path):
    (tmp_path / "in").write_bytes(b"data")
    target = tmp_path / "no such folder" / "out"
    with pytest.raises(ruririvuda.FileCreateError) as caught:
        ruririvuda.compress_file(tmp_path / "in", target)
    assert not isinstance(caught.value, FileNotFoundError)
    assert "no such folder" in str(caught.value)


def test_a_name_that_is_not_utf8(tmp_path):
    if sys.platform == "win32":
        pytest.skip("Windows names are UTF-16")
    name = os.fsencode(tmp_path) + b"/latin-1 \xe9"
    with open(name, "wb") as f:
        f.write(b"data")
    with pytest.raises(ruririvuda.ArgumentError):
        ruririvuda.md5_file(name)
    # The same name read back from the folder (with its undecodable byte) is refused the same way.
    [listed] = os.listdir(tmp_path)
    with pytest.raises(ruririvuda.ArgumentError):
        ruririvuda.md5_file(tmp_path / listed)


def run_python(code, **environment):
    env = {k: v for k, v in os.environ.items() if not k.startswith("RURIRIVUDA_")}
    env.update(environment)
    return subprocess.run([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=120)


def test_a_library_that_cannot_be_loaded(tmp_path):
    done = run_python("import ruririvuda; ruririvuda.md5(b'')", RURIRIVUDA_C_LIBRARY=str(tmp_path / "none.so"))
    assert done.returncode == 1
    assert "LibraryNotFoundError: cannot load the RURirivuda C library" in done.stderr
    assert "RURIRIVUDA_C_LIBRARY" in done.stderr and "none.so" in done.stderr
    # Importing alone needs no library.
    assert run_python("import ruririvuda", RURIRIVUDA_C_LIBRARY=str(tmp_path / "none.so")).returncode == 0


def test_the_settings_are_the_librarys(tmp_path):
    phrase, key = tmp_path / "phrase", tmp_path / "key"
    phrase.write_bytes(b"set phrase\n")
    key.write_bytes(b"set key\n")
    code = ("import ruririvuda\n"
            "print(ruririvuda.AES(mode='ecb').encrypt(b'x') == ruririvuda.AES('set phrase', 'ecb').encrypt(b'x'))\n"
            "print(ruririvuda.token('t') == ruririvuda.token('t', 'set key'))\n")
    library = {"RURIRIVUDA_C_LIBRARY": os.environ["RURIRIVUDA_C_LIBRARY"]} if "RURIRIVUDA_C_LIBRARY" in os.environ else {}
    done = run_python(code, **library, RURIRIVUDA_PASSPHRASE_FILE=str(phrase), RURIRIVUDA_TOKEN_KEY_FILE=str(key))
    assert (done.returncode, done.stdout) == (0, "True\nTrue\n"), done.stderr
    unreadable = run_python("import ruririvuda; ruririvuda.AES()", **library,
                            RURIRIVUDA_PASSPHRASE_FILE=str(tmp_path / "no such file"))
    assert unreadable.returncode == 1 and "ruririvuda." in unreadable.stderr and "no such file" in unreadable.stderr
