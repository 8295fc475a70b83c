import hashlib
import random
import zlib

import pytest

import ruririvuda
from conftest import NON_ASCII_NAMES, read_vectors

def message(case):
    """The bytes a vector hashes: hex data repeated, or the pattern of N bytes i mod 251."""
    if "pattern" in case:
        return bytes(i % 251 for i in range(int(case["pattern"])))
    return bytes.fromhex(case.get("msg", case.get("data"))) * int(case.get("repeat", "1"))


KNOWN = [(ruririvuda.md5, message(case), case["digest"]) for case in read_vectors("engine/md5.txt")]
KNOWN += [(ruririvuda.sha1, message(case), case["digest"]) for case in read_vectors("engine/sha1.txt")]
KNOWN += [(ruririvuda.crc32, message(case), int(case["crc"], 16)) for case in read_vectors("codecs/crc32.txt")]


@pytest.mark.parametrize("function, data, expected", KNOWN, ids=lambda value: "" if isinstance(value, bytes) else None)
def test_known_answers(function, data, expected):
    assert function(data) == expected


@pytest.mark.parametrize("size", [0, 1, 55, 56, 63, 64, 65, 1000, 1 << 20])
def test_agree_with_python_on_every_buffer_kind(size):
    data = random.Random(size).randbytes(size)
    expected = (hashlib.md5(data).hexdigest().upper(), hashlib.sha1(data).hexdigest().upper(), zlib.crc32(data))
    # bytes pass without a copy, a bytearray through its buffer, a read-only or strided view as a copy.
    strided = memoryview(bytes(b for pair in zip(data, data) for b in pair))[::2] if size < 5000 else data
    for given in (data, bytearray(data), memoryview(data), strided):
        assert (ruririvuda.md5(given), ruririvuda.sha1(given), ruririvuda.crc32(given)) == expected


@pytest.mark.parametrize("name", NON_ASCII_NAMES)
def test_file_forms_give_the_tools_answers(tool, tmp_path, name):
    path = tmp_path / name
    path.write_bytes(random.Random(7).randbytes(70000))
    assert ruririvuda.md5_file(path) == tool.text("md5", path).split("  ")[0]
    assert ruririvuda.sha1_file(str(path)) == tool.text("sha1", path).split("  ")[0]
    assert ruririvuda.crc32_file(bytes(path)) == int(tool.text("crc32", path).split("  ")[0])
    for seed in (0, 1, 0x12345678, 0xFFFFFFFF):
        assert ruririvuda.crc32_file(path, seed) == int(tool.text("crc32", "--seed", seed, path).split("  ")[0])


def test_arguments_that_are_not_data_or_paths():
    with pytest.raises(TypeError, match="bytes-like, not str"):
        ruririvuda.md5("text")
    with pytest.raises(TypeError):
        ruririvuda.crc32(12)
    with pytest.raises(ValueError, match="null byte"):
        ruririvuda.sha1_file("a\0b")
    with pytest.raises(ruririvuda.ArgumentError):
        ruririvuda.crc32_file(__file__, -1)
