import os
import stat

import pytest

import ruririvuda
from conftest import NON_ASCII_NAMES


@pytest.fixture(scope="module")
def key():
    with ruririvuda.DSAKey.generate(512) as generated:
        yield generated


@pytest.fixture(scope="module")
def tool_keys(tool, tmp_path_factory):
    """A key pair the tool made: (private file, public file, protection phrase file, phrase)."""
    folder = tmp_path_factory.mktemp("tool-keys")
    protect = folder / "protect.txt"
    protect.write_text("protected by ünï\n", encoding="utf-8")
    private, public = folder / NON_ASCII_NAMES[0], folder / NON_ASCII_NAMES[2]
    tool.run("dsa", "keygen", "--bits", 768, "--private", private, "--public", public, "--protect-file", protect)
    return private, public, protect, "protected by ünï"


def test_sign_verify_open(key):
    assert key.bits == 512
    signed = key.sign(b"the data")
    assert key.verify(signed)
    assert key.open(signed) == b"the data"
    assert key.open(key.sign(b"")) == b""
    tampered = {
        "cipher text": bytes([signed[0] ^ 1]) + signed[1:],
        "signature": signed[:-1] + bytes([signed[-1] ^ 1]),
        "another key's": ruririvuda.DSAKey.generate(512).sign(b"the data"),
    }
    for what, data in tampered.items():
        assert not key.verify(data), what
        assert key.open(data) is None, what
    with pytest.raises(ruririvuda.ReadError):
        key.verify(signed[:39])


def test_generate_defaults_to_1024_bits():
    with ruririvuda.DSAKey.generate() as key:
        assert key.bits == 1024 and len(key.p) == 256 and len(key.q) == 40


def test_save_and_load(key, tmp_path):
    private, public = tmp_path / NON_ASCII_NAMES[1], tmp_path / "clé.pub"
    key.save(private=private, public=public, protect="phrase")
    assert stat.S_IMODE(os.stat(private).st_mode) == 0o600
    with ruririvuda.DSAKey.load(private, protect=b"phrase") as loaded:
        assert (loaded.p, loaded.q, loaded.g, loaded.y, loaded.number("x")) == \
            (key.p, key.q, key.g, key.y, key.number("X"))
        signed = loaded.sign(b"signed by the loaded key")
    with ruririvuda.DSAKey.load(public=public) as verifier:
        assert verifier.open(signed) == b"signed by the loaded key"
        with pytest.raises(ruririvuda.KeyError):
            verifier.sign(b"a public key cannot sign")
        with pytest.raises(ruririvuda.KeyError):
            verifier.number("x")
        with pytest.raises(ruririvuda.KeyError):
            verifier.save(private=tmp_path / "no-private")
    assert not (tmp_path / "no-private").exists()

    junk, empty = tmp_path / "junk.key", tmp_path / "empty.key"
    junk.write_bytes(b"not a key")
    empty.write_bytes(b"")
    refused = {
        "no protection phrase": (lambda: ruririvuda.DSAKey.load(private), ruririvuda.KeyError),
        "a wrong one": (lambda: ruririvuda.DSAKey.load(private, protect="wrong"), ruririvuda.KeyError),
        "a public key as the private": (lambda: ruririvuda.DSAKey.load(private=public), ruririvuda.FormatError),
        "a file holding no key": (lambda: ruririvuda.DSAKey.load(public=junk), ruririvuda.FormatError),
        "an empty file": (lambda: ruririvuda.DSAKey.load(private=empty), ruririvuda.FormatError),
    }
    for what, (operation, error) in refused.items():
        with pytest.raises(error):
            operation()
    with pytest.raises(ValueError):
        ruririvuda.DSAKey.load()


def test_keys_and_signatures_exchange_with_the_tool(tool, tool_keys, tmp_path, phrase_file):
    private, public, protect, protect_phrase = tool_keys
    phrase_path, phrase = phrase_file
    shown = dict(line.split("=", 1) for line in tool.text("dsa", "show", "--private", "--protect-file", protect,
                                                          private).splitlines())
    with ruririvuda.DSAKey.load(private, public, protect_phrase, passphrase=phrase) as key:
        assert key.bits == 768
        assert {"P": key.p, "Q": key.q, "G": key.g, "Y": key.y, "X": key.number("x")} == shown
        # Signed by the package, verified by the tool, and the reverse, in place and as hex text.
        target = tmp_path / NON_ASCII_NAMES[2]
        target.write_bytes(b"a report" * 1000)
        key.sign_file(target)
        tool.run("--passphrase-file", phrase_path, "dsa", "verify", "--public", public, target)
        assert target.read_bytes() == b"a report" * 1000
        tool.run("--passphrase-file", phrase_path, "dsa", "sign", "--private", private, "--protect-file", protect,
                 target)
        assert key.verify_file(target)
        assert target.read_bytes() == b"a report" * 1000
        hex_text = tool.text("--passphrase-file", phrase_path, "dsa", "sign-text", "--private", private,
                             "--protect-file", protect, "a text")
        assert key.open(bytes.fromhex(hex_text)) == b"a text"
        mine = key.sign(b"my text").hex().upper()
        assert tool.text("--passphrase-file", phrase_path, "dsa", "verify-text", "--public", public, mine) == "my text"


def test_a_signed_file_that_does_not_verify_is_left_as_it_was(key, tmp_path):
    target = tmp_path / "signed"
    target.write_bytes(b"content")
    key.sign_file(target)
    signed = target.read_bytes()
    with ruririvuda.DSAKey.generate(512) as other:
        assert not other.verify_file(target)
    assert target.read_bytes() == signed
    assert key.verify_file(target) and target.read_bytes() == b"content"


def test_a_key_saved_by_the_package_signs_in_the_tool(tool, key, tmp_path):
    private, public = tmp_path / "me.key", tmp_path / "me.pub"
    key.save(private, public)
    target = tmp_path / "data"
    target.write_bytes(b"data")
    tool.run("dsa", "sign", "--private", private, target)
    assert key.verify(target.read_bytes())
    with ruririvuda.DSAKey.load(public=public) as loaded:
        assert loaded.verify_file(target) and target.read_bytes() == b"data"
