"""Builds the package; pyproject.toml holds its metadata.

With RURIRIVUDA_C_LIBRARY naming a built C library (libRURirivudaC.so.1 or RURirivudaC.dll) while
building, the package carries a copy of it, which it loads when the variable is unset at run time, and
the wheel is tagged for that library's platform. Without it the package is pure Python and loads the
C library installed on the system.
"""

import os
import sysconfig

from setuptools import setup
from setuptools.command.build_py import build_py

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # building without wheel (a plain install): no wheel to tag
    bdist_wheel = None


def carried_library():
    """The library file to carry and the name it takes in the package, or None."""
    path = os.environ.get("RURIRIVUDA_C_LIBRARY")
    if not path:
        return None
    if not os.path.isfile(path):
        raise SystemExit(f"RURIRIVUDA_C_LIBRARY names no file: {path}")
    name = "RURirivudaC.dll" if path.lower().endswith(".dll") else "libRURirivudaC.so.1"
    return path, name


class BuildPyCarryingLibrary(build_py):
    def run(self):
        super().run()
        carried = carried_library()
        if carried:
            path, name = carried
            # copy_file copies what a symbolic link points at, so the package holds the library itself.
            self.copy_file(path, os.path.join(self.build_lib, "ruririvuda", name), preserve_mode=True)


commands = {"build_py": BuildPyCarryingLibrary}

if bdist_wheel is not None:

    class BdistWheelForLibrary(bdist_wheel):
        """A wheel carrying a library is for that library's platform, any Python 3 (ctypes, no ABI)."""

        def finalize_options(self):
            super().finalize_options()
            if carried_library():
                self.root_is_pure = False

        def get_tag(self):
            carried = carried_library()
            if not carried:
                return super().get_tag()
            windows = carried[1].endswith(".dll")
            platform = "win32" if windows else sysconfig.get_platform().replace("-", "_").replace(".", "_")
            return "py3", "none", platform

    commands["bdist_wheel"] = BdistWheelForLibrary

setup(cmdclass=commands)
