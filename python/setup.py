"""Carries the built library in the package when ZMRA_BUNDLE_LIBRARY names it.

ZMRA_BUNDLE_LIBRARY is the absolute path of libzMRAEAWBCtrl.so or
zMRAEAWBCtrl.dll. The files that the library needs from its own folder go
along: the platform layer on Linux, the simulated camera's COM server on
Windows. They go into the package's folder "bundled" (not a package),
so that help(zmra) and pkgutil do not take the libraries for modules. A
wheel that carries them is tagged for the library's platform
(py3-none-<platform>): the package stays pure Python, but the library is
not. A DLL sets the tag from its own machine type (win32 or win_amd64), so
that the Windows wheels are built on Linux beside the cross-built DLLs.
Without the variable the package is pure and finds the library at run time.
"""

import os
import shutil
import struct
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # no wheel package: sdists and in-place installs only
    bdist_wheel = None

LIBRARY_FILES = ("libzMRAEAWBCtrl.so", "zMRAEAWBCtrl.dll")
BUNDLE_FOLDER = "bundled"
COMPANION_FILES = ("libzmra_platform.so", "zmra_sim_server.dll")


def bundled_files():
    named = os.environ.get("ZMRA_BUNDLE_LIBRARY", "")
    if not named:
        return []
    library = Path(named)
    if not library.is_absolute() or not library.is_file():
        raise SystemExit(f"ZMRA_BUNDLE_LIBRARY: {named} is not an absolute path to a file")
    companions = [library.parent / name for name in COMPANION_FILES]
    return [library] + [path for path in companions if path.is_file()]


# The machine field of a PE file's header, and the wheel platform of each.
WINDOWS_PLATFORMS = {0x014C: "win32", 0x8664: "win_amd64"}


def windows_platform(dll):
    """The wheel platform of a Windows DLL, from its PE header."""
    data = Path(dll).read_bytes()
    if data[:2] != b"MZ" or len(data) < 0x40:
        raise SystemExit(f"ZMRA_BUNDLE_LIBRARY: {dll} is not a Windows DLL")
    (header,) = struct.unpack_from("<I", data, 0x3C)
    if data[header:header + 4] != b"PE\0\0":
        raise SystemExit(f"ZMRA_BUNDLE_LIBRARY: {dll} has no PE header")
    (machine,) = struct.unpack_from("<H", data, header + 4)
    if machine not in WINDOWS_PLATFORMS:
        raise SystemExit(f"ZMRA_BUNDLE_LIBRARY: {dll} is for machine {machine:#x}")
    return WINDOWS_PLATFORMS[machine]


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        target = Path(self.build_lib) / "zmra" / BUNDLE_FOLDER
        # A library left from an earlier bundled build must not slip into this one.
        shutil.rmtree(target, ignore_errors=True)
        files = bundled_files()
        if files:
            target.mkdir(parents=True)
        for path in files:
            shutil.copy2(path, target / path.name)


class LibraryDistribution(Distribution):
    # A carried library makes the build platform-specific, like an extension.
    def has_ext_modules(self):
        return bool(bundled_files())


commands = {"build_py": BuildWithLibrary}

if bdist_wheel is not None:

    class PlatformWheelWhenBundled(bdist_wheel):
        # Any Python 3 can load the library through ctypes: no ABI in the tag.
        def get_tag(self):
            python, abi, platform = super().get_tag()
            bundled = bundled_files()
            if bundled and bundled[0].suffix.lower() == ".dll":
                return "py3", "none", windows_platform(bundled[0])
            if bundled:
                return "py3", "none", platform
            return python, abi, platform

    commands["bdist_wheel"] = PlatformWheelWhenBundled

setup(cmdclass=commands, distclass=LibraryDistribution)
