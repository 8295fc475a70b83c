import json
import pydoc

import pytest

import ruririvuda
from conftest import NON_ASCII_NAMES


def test_the_public_names_are_documented_and_typed():
    for name in ruririvuda.__all__:
        thing = getattr(ruririvuda, name)
        assert thing.__doc__ and thing.__module__ == "ruririvuda", name
        if callable(thing) and not isinstance(thing, type):
            assert "return" in thing.__annotations__, name
    for cls in (ruririvuda.AES, ruririvuda.Blowfish, ruririvuda.DSAKey):
        for method in ("encrypt", "decrypt", "encrypt_text", "decrypt_text", "encrypt_file", "decrypt_file",
                       "sign", "verify", "open", "sign_file", "verify_file", "save", "load", "generate", "close"):
            if hasattr(cls, method):
                assert getattr(cls, method).__doc__, (cls, method)


def test_help_reads_as_documentation():
    page = pydoc.render_doc(ruririvuda.AES, renderer=pydoc.plaintext)
    assert "class AES" in page and "AES-256 under a pass phrase" in page
    assert "encrypt_file(self, source: " in page and "context manager" in page
    assert "ruririvuda.KeyError" in pydoc.render_doc(ruririvuda.errors, renderer=pydoc.plaintext)


def test_the_library_version_is_the_packages():
    assert ruririvuda.version() == ruririvuda.__version__


@pytest.mark.parametrize("name", NON_ASCII_NAMES)
def test_inspect_answers_as_the_tool(tool, tmp_path, name):
    # The tool lists one object per file; the library answers that object. Under the built-in pass
    # phrase, which both see here, the AES file's decryption is part of the answer.
    compressed, encrypted = tmp_path / ("z " + name), tmp_path / ("aes " + name)
    compressed.write_bytes(ruririvuda.compress(b"inspect me" * 100))
    with ruririvuda.AES(mode="ecb") as aes:
        aes.encrypt_file(compressed, encrypted)
    for path in (compressed, encrypted):
        answer = ruririvuda.inspect(path)
        assert [answer] == json.loads(tool.run("inspect", "--json", path).stdout)
    assert answer["decrypts"] == [{"cipher": "aes", "mode": "ecb", "form": "raw",
                                   "plain_size": compressed.stat().st_size}]
    with pytest.raises(ruririvuda.FileOpenError, match="Is a directory"):
        ruririvuda.inspect(tmp_path)
    with pytest.raises(FileNotFoundError):
        ruririvuda.inspect(tmp_path / name)
