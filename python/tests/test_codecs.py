import base64
import random
import struct

import pytest

import ruririvuda
from conftest import NON_ASCII_NAMES, read_vectors


@pytest.mark.parametrize("case", read_vectors("codecs/base64.txt"), ids=lambda case: case["encoded"][:12])
def test_base64_known_answers(case):
    data = bytes.fromhex(case["data"])
    assert ruririvuda.base64_encode(data) == case["encoded"]
    assert ruririvuda.base64_decode(case["encoded"]) == data
    assert ruririvuda.base64_decode(case["encoded"].encode()) == data


def test_base64_refusals():
    # The service's decoder: every text that is not whole Base64 (the tool's own reader says more).
    for text in ("Zm9v!mFy", "Zm9vY", "Zm9v\nYmFy"):
        with pytest.raises(ruririvuda.Error) as caught:
            ruririvuda.base64_decode(text)
        assert (type(caught.value), str(caught.value)) == (ruririvuda.Error, "Invalid Base64 Character")


def bill_text(data):
    """Bill data of the bytes: an LZO1X stream of one literal run (a first byte of 17 + the run's
    length, the bytes, the end marker 11 00 00) in Base64 with '-' for padding."""
    assert 4 <= len(data) <= 238
    stream = bytes([17 + len(data)]) + data + b"\x11\x00\x00"
    return base64.b64encode(stream).decode().replace("=", "-")


def test_bill_data(tool):
    text = bill_text(b"the bill, item 1: 4711")
    assert text.endswith("-")
    assert ruririvuda.bill_decode(text) == b"the bill, item 1: 4711"
    assert ruririvuda.bill_decode(text) == tool.run("base64", "bill-decode", "--text", text).stdout
    # Not bill data: a Base64 text of something else, and an empty text.
    for not_bill in ("YWJj", ""):
        with pytest.raises(ruririvuda.FormatError):
            ruririvuda.bill_decode(not_bill)


LEVELS = [0, 1, 2, 3]


@pytest.mark.parametrize("level", LEVELS)
def test_compress_gives_the_tools_bytes(tool, tmp_path, level):
    data = b"".join(b"%05d a line of the log\n" % i for i in range(3000))
    (tmp_path / "in").write_bytes(data)
    packed = ruririvuda.compress(data, level)
    assert packed == tool.run("compress", "--level", level, tmp_path / "in", "-").stdout
    assert struct.unpack("<q", packed[:8])[0] == len(data)
    assert ruririvuda.decompress(packed) == data
    assert ruririvuda.compress(b"", level) == tool.run("compress", "--level", level, input=b"").stdout


def test_compress_defaults_to_level_2():
    data = bytes(range(256)) * 50
    assert ruririvuda.compress(data) == ruririvuda.compress(data, 2) != ruririvuda.compress(data, 3)


def test_decompress_refuses_damaged_layouts(tool, tmp_path):
    good = ruririvuda.compress(b"some bytes to compress, some bytes to compress")
    damaged = {
        "too short for the size field": good[:5],
        "stream cut short": good[:-3],
        "size field one more": struct.pack("<q", 47) + good[8:],
        "size field one less": struct.pack("<q", 45) + good[8:],
        "negative size field": struct.pack("<q", -1) + good[8:],
        "checksum changed": good[:-1] + bytes([good[-1] ^ 1]),
        "no zlib stream": struct.pack("<q", 4) + b"abcdefgh",
    }
    for what, data in damaged.items():
        (tmp_path / "damaged").write_bytes(data)
        refused = tool.run("decompress", tmp_path / "damaged", "-", status=3).stderr.decode()
        with pytest.raises(ruririvuda.Error) as caught:
            ruririvuda.decompress(data)
        # The tool names its file and may say what the data is not, before the library's own words.
        assert refused.startswith("ruririvuda: ") and refused.endswith(f"{caught.value}\n"), what


def test_levels_outside_0_to_3_are_refused():
    for level in (-1, 4, 1 << 40):
        with pytest.raises(ruririvuda.ArgumentError):
            ruririvuda.compress(b"x", level)
        with pytest.raises(ValueError):
            ruririvuda.compress_file_in_place(__file__, level)
    with pytest.raises(TypeError):
        ruririvuda.compress(b"x", "3")


@pytest.mark.parametrize("name", NON_ASCII_NAMES)
def test_compressed_files_round_trip_with_the_tool(tool, tmp_path, name):
    data = random.Random(3).randbytes(5000) * 20
    source, packed, unpacked = tmp_path / name, tmp_path / (name + ".z"), tmp_path / (name + ".out")
    source.write_bytes(data)
    ruririvuda.compress_file(source, packed, level=3)
    assert packed.read_bytes() == tool.run("compress", "--level", 3, source, "-").stdout
    ruririvuda.decompress_file(packed, unpacked)
    assert unpacked.read_bytes() == data

    ruririvuda.compress_file_in_place(source, 1)
    assert tool.run("decompress", source, "-").stdout == data
    ruririvuda.decompress_file_in_place(source)
    assert source.read_bytes() == data


def test_failed_file_operations_leave_the_target_as_it_was(tmp_path):
    source, target = tmp_path / "not-a-layout", tmp_path / "target"
    source.write_bytes(b"\x05\x00\x00\x00\x00\x00\x00\x00not zlib")
    target.write_bytes(b"before")
    with pytest.raises(ruririvuda.Error):
        ruririvuda.decompress_file(source, target)
    with pytest.raises(ruririvuda.Error):
        ruririvuda.decompress_file_in_place(source)
    assert target.read_bytes() == b"before"
    assert source.read_bytes() == b"\x05\x00\x00\x00\x00\x00\x00\x00not zlib"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["not-a-layout", "target"]


TOKENS = [
    # text, key, token: the examples of README and docs/tool.md, under the default key and under "tok3nkey".
    ("user=4711", None, "3JGAw7jLILi%2FO4vUdi2FcQ%3D%3D"),
    ("user=4711", b"tok3nkey", "i9lhMVMQcwFLk0fKmvWNiw%3D%3D"),
    ("user=4711", "tok3nkey and more", "i9lhMVMQcwFLk0fKmvWNiw%3D%3D"),  # only 8 bytes count
]


@pytest.mark.parametrize("text, key, expected", TOKENS)
def test_token_known_answers(text, key, expected):
    assert ruririvuda.token(text, key) == expected
    assert ruririvuda.token(text.encode(), key=key) == expected


def test_token_of_texts_gives_the_tools_tokens(tool, tmp_path):
    key_file = tmp_path / "key"
    key_file.write_bytes(b"k\xc3\xa9y\n")
    for text in ("é", "日本", "", "a" * 100):
        assert ruririvuda.token(text) == tool.text("token", text)
        assert ruririvuda.token(text, "kéy") == tool.text("--token-key-file", key_file, "token", text)
    # A byte that starts no UTF-8 character counts as U+FFFD.
    assert ruririvuda.token(b"a\xffb") == ruririvuda.token("a\ufffdb")
