"""Shared fixtures: the ruririvuda tool to compare with, the project's vector files, file names.

RURIRIVUDA_C_LIBRARY names the C library under test and RURIRIVUDA_TOOL the tool of the same build
(else `ruririvuda` on PATH); tests that compare with the tool are skipped, saying why, without one.
The library reads its settings once, so the settings' variables are removed here, before it loads:
these tests see the built-in defaults unless they pass a pass phrase or key.
"""

import os
import pathlib
import shutil
import subprocess

import pytest

SETTINGS = ("RURIRIVUDA_PASSPHRASE_FILE", "RURIRIVUDA_TOKEN_KEY_FILE", "RURIRIVUDA_SIGNATURE_DIGEST")
for _variable in SETTINGS:
    os.environ.pop(_variable, None)

# The project's vector files (tests/data of the repository this folder belongs to).
DATA = pathlib.Path(__file__).resolve().parents[2] / "tests" / "data"

# Names in several scripts, with spaces, as a user's files have them.
NON_ASCII_NAMES = ["données été.bin", "日本語のファイル", "Ωμέγα ünïcödé 🙂.txt"]


class Tool:
    def __init__(self, path):
        self.path = path

    def run(self, *arguments, input=b"", status=0):
        """Runs the tool; checks its exit status; gives the completed process (bytes out and err)."""
        arguments = [os.fspath(a) if isinstance(a, (str, bytes, os.PathLike)) else str(a) for a in arguments]
        done = subprocess.run([self.path, "--quiet", *arguments], input=input,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        assert done.returncode == status, (arguments, done.returncode, done.stderr)
        return done

    def text(self, *arguments, input=b""):
        """The text the tool prints, without its final newline."""
        return self.run(*arguments, input=input).stdout.decode("utf-8").removesuffix("\n")


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("RURIRIVUDA_TOOL") or shutil.which("ruririvuda")
    if not path:
        pytest.skip("no ruririvuda tool to compare with (set RURIRIVUDA_TOOL)")
    return Tool(path)


def read_vectors(relative):
    """The cases of a vector file of tests/data: one dict of name = value per blank-line-separated group."""
    cases, case = [], {}
    for line in (DATA / relative).read_text(encoding="utf-8").splitlines() + [""]:
        if line.startswith("#"):
            continue
        if not line.strip():
            if case:
                cases.append(case)
            case = {}
            continue
        name, value = line.split("=", 1)
        case[name.strip()] = value.strip()
    assert cases, f"no cases in {relative}"
    return cases


@pytest.fixture
def phrase_file(tmp_path):
    """A pass-phrase file for the tool, and the phrase."""
    phrase = "a pass phrase of mine"
    path = tmp_path / "phrase.txt"
    path.write_text(phrase + "\n", encoding="utf-8")
    return path, phrase
