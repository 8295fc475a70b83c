import random
import threading

import pytest

import ruririvuda
from conftest import NON_ASCII_NAMES

SIZES = [0, 1, 15, 16, 17, 1000]


@pytest.mark.parametrize("mode, overhead", [("cbc", 16), ("ecb", 0)])
def test_aes_round_trips_in_the_stored_layout(mode, overhead):
    with ruririvuda.AES("a phrase", mode=mode) as aes:
        for size in SIZES:
            data = random.Random(size).randbytes(size)
            cipher = aes.encrypt(data)
            assert len(cipher) == 16 * (size // 16 + 1) + overhead
            assert aes.decrypt(cipher) == data
            assert aes.decrypt_text(aes.encrypt_text(data)) == data
        # The service's text form: the empty text decrypts to nothing; the empty bytes encrypt to a block.
        assert aes.decrypt_text("") == b"" and len(aes.encrypt_text("")) == 24 + (overhead and 20)
        # CBC starts each cipher text with a fresh chain block; ECB depends on the bytes alone.
        assert (aes.encrypt(b"same") == aes.encrypt(b"same")) == (mode == "ecb")


def test_aes_text_form_of_the_docs():
    with ruririvuda.AES("a pass phrase of mine", "ECB") as aes:
        assert aes.encrypt_text("some text") == "7TPhWEGSZmbng8m7Vy6XDw=="
        assert aes.decrypt_text(b"7TPhWEGSZmbng8m7Vy6XDw==") == b"some text"


@pytest.mark.parametrize("mode", ["cbc", "ecb"])
@pytest.mark.parametrize("name", NON_ASCII_NAMES)
def test_aes_files_exchange_with_the_tool(tool, tmp_path, phrase_file, mode, name):
    phrase_path, phrase = phrase_file
    ecb = ["--ecb"] if mode == "ecb" else []
    data = random.Random(1).randbytes(10000)
    plain, ours, theirs = tmp_path / name, tmp_path / (name + ".ours"), tmp_path / (name + ".theirs")
    plain.write_bytes(data)
    with ruririvuda.AES(phrase.encode(), mode) as aes:
        aes.encrypt_file(plain, ours)
        assert tool.run("--passphrase-file", phrase_path, "aes", "decrypt", *ecb, ours, "-").stdout == data
        tool.run("--passphrase-file", phrase_path, "aes", "encrypt", *ecb, plain, theirs)
        aes.decrypt_file(theirs, tmp_path / "back")
        assert (tmp_path / "back").read_bytes() == data
        assert aes.decrypt(theirs.read_bytes()) == data
        text = tool.text("--passphrase-file", phrase_path, "aes", "encrypt-text", *ecb, "ünï text")
        assert aes.decrypt_text(text).decode() == "ünï text"
        if mode == "ecb":
            assert aes.encrypt(data) == theirs.read_bytes()


def test_aes_without_a_phrase_uses_the_default_setting(tool, tmp_path):
    (tmp_path / "plain").write_bytes(b"under the built-in pass phrase")
    tool.run("aes", "encrypt", "--ecb", tmp_path / "plain", tmp_path / "cipher")
    with ruririvuda.AES(mode="ecb") as aes:
        assert aes.encrypt(b"under the built-in pass phrase") == (tmp_path / "cipher").read_bytes()


def test_aes_refuses_another_phrase_and_damaged_data(tmp_path):
    # ECB, so that whether the other phrase happens to give a valid last block is the same every run.
    with ruririvuda.AES("right", "ecb") as right, ruririvuda.AES("wrong", "ecb") as wrong:
        cipher = right.encrypt(b"x" * 40)
        (tmp_path / "cipher").write_bytes(cipher)
        (tmp_path / "target").write_bytes(b"before")
        refused = {
            "another phrase": lambda: wrong.decrypt(cipher),
            "a block short": lambda: right.decrypt(cipher[:-16]),
            "not whole blocks": lambda: right.decrypt(cipher[:-1]),
            "another phrase, file": lambda: wrong.decrypt_file(tmp_path / "cipher", tmp_path / "target"),
        }
        for what, operation in refused.items():
            with pytest.raises(ruririvuda.Error) as caught:
                operation()
            assert isinstance(caught.value, (ruririvuda.CipherError, ruririvuda.ReadError)), what
        assert (tmp_path / "target").read_bytes() == b"before"
        with pytest.raises(ruririvuda.Error):
            right.decrypt_text("not*base64")


def test_closing_wipes_and_ends_the_handle():
    aes = ruririvuda.AES("phrase", "ecb")
    with aes:
        assert not aes.closed
    assert aes.closed and "closed" in repr(aes)
    with pytest.raises(ValueError, match="closed"):
        aes.encrypt(b"after close")
    aes.close()  # a second close does nothing
    bf = ruririvuda.Blowfish(b"key")
    bf.close()
    with pytest.raises(ValueError, match="closed"):
        bf.decrypt_text("cpcrCj6sYzQ")


def test_a_handle_shared_by_threads():
    # Blowfish keeps its chaining register in the handle: calls that overlapped would mix their chains.
    with ruririvuda.Blowfish(b"key", b"iv", "cbc") as bf:
        inputs = [random.Random(seed).randbytes(200000) for seed in range(4)]
        expected = [bf.encrypt(data) for data in inputs]
        failures = []

        def work(index):
            for _ in range(30):
                if bf.encrypt(inputs[index]) != expected[index]:
                    failures.append(index)

        threads = [threading.Thread(target=work, args=(index,)) for index in range(len(inputs))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert failures == []


def test_unknown_modes():
    with pytest.raises(ValueError, match="'cbc', 'ecb'"):
        ruririvuda.AES("phrase", "ctr")
    with pytest.raises(ValueError, match="'ecb', 'cbc', 'cfb', 'ofb'"):
        ruririvuda.Blowfish(b"key", b"iv", mode="gcm")


def test_blowfish_texts_of_the_docs():
    with ruririvuda.Blowfish("my key") as bf:
        assert bf.encrypt_text("hello") == "cpcrCj6sYzQ"
        assert bf.decrypt_text("cpcrCj6sYzQ") == b"hello"
        assert bf.encrypt(b"") == b"" and bf.decrypt(b"") == b""


@pytest.mark.parametrize("mode", ["ecb", "cbc", "cfb", "ofb"])
def test_blowfish_gives_the_tools_bytes(tool, tmp_path, mode):
    key, iv = b"my key", b"an iv of any size"
    chained = [] if mode == "ecb" else ["--iv-hex", iv.hex()]
    options = ["--key-hex", key.hex(), "--mode", mode, *chained]
    with ruririvuda.Blowfish(key, None if mode == "ecb" else iv, mode) as bf:
        for size in (1, 7, 8, 9, 1000):
            data = random.Random(size).randbytes(size)
            (tmp_path / "plain").write_bytes(data)
            cipher = tool.run("blowfish", "encrypt", *options, tmp_path / "plain", "-").stdout
            # Every call starts from the IV: the same bytes twice give the same cipher text.
            assert bf.encrypt(data) == bf.encrypt(data) == cipher
            assert bf.decrypt(cipher) == data
        text = tool.text("blowfish", "encrypt", *options, "--text", "a text ü")
        assert bf.encrypt_text("a text ü") == text
        assert bf.decrypt_text(text) == "a text ü".encode()
        name = tmp_path / NON_ASCII_NAMES[1]
        name.write_bytes(b"")
        bf.encrypt_file(name, tmp_path / "empty.bf")
        assert (tmp_path / "empty.bf").read_bytes() == tool.run("blowfish", "encrypt", *options, name, "-").stdout
        assert len((tmp_path / "empty.bf").read_bytes()) == 8
        bf.decrypt_file(tmp_path / "empty.bf", name)
        assert name.read_bytes() == b""


def test_blowfish_refusals():
    with pytest.raises(ruririvuda.KeyError):
        ruririvuda.Blowfish(b"k" * 57)
    with pytest.raises(ruririvuda.KeyError):
        ruririvuda.Blowfish(b"")
    with pytest.raises(ruririvuda.KeyError):
        ruririvuda.Blowfish(b"my key", mode="cbc")  # a chained mode needs an IV
    with ruririvuda.Blowfish(b"my key") as bf, ruririvuda.Blowfish(b"other key") as other:
        cipher = bf.encrypt(b"sixteen bytes...")
        with pytest.raises(ruririvuda.InputError, match="bad padding"):
            other.decrypt(cipher)
        with pytest.raises(ruririvuda.InputError):
            bf.decrypt(cipher[:-1])
        with pytest.raises(ruririvuda.ConvertError):
            bf.decrypt_text("cpcr=j6sYzQ")
