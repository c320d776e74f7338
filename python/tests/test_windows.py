"""The package's Windows rules, checked with Linux Python (no Windows Python
runs here): how the loader binds the DLL (WinDLL and the .def's decorated
names on 32-bit, CDLL and plain names on 64-bit, the DLL bundled beside the
package first), how simulated() has the COM server register its cameras
and what it puts back, and the wheel that bundles a DLL."""

import ctypes
import re
import struct
import subprocess
import types
import zipfile
from pathlib import Path

import pytest

from conftest import REPO, python_env
from test_loading import source_copy
from zmra import _library, _simulated
from zmra._errors import LibraryError

DEF_FILE = REPO / "src" / "api" / "zMRAEAWBCtrl.def"


def def_exports():
    """(plain name, decorated name) of every export of the .def."""
    return re.findall(r"^\s*(zMRAEAWB_\w+)@\d+\s*==\s*(_zMRAEAWB_\w+@\d+)", DEF_FILE.read_text(),
                      re.M)


class FakeDll:
    """A loaded DLL that exports exactly `names`: what GetProcAddress finds."""

    loaded = []  # (kind, path), in order
    exports = set()

    def __init__(self, path, kind):
        FakeDll.loaded.append((kind, path))
        self._handle = 1

    def __getattr__(self, name):
        if name not in FakeDll.exports:
            raise AttributeError(name)
        function = types.SimpleNamespace(name=name, argtypes=None, restype=None)
        setattr(self, name, function)
        return function


@pytest.fixture
def fake_dlls(monkeypatch):
    FakeDll.loaded = []
    monkeypatch.setattr(ctypes, "WinDLL", lambda path: FakeDll(path, "WinDLL"), raising=False)
    monkeypatch.setattr(ctypes, "CDLL", lambda path, mode=0: FakeDll(path, "CDLL"))
    return FakeDll


def bundled(tmp_path):
    """The DLL where a wheel carries it: the package's "bundled" folder."""
    (tmp_path / "bundled").mkdir(exist_ok=True)
    (tmp_path / "bundled" / "zMRAEAWBCtrl.dll").write_bytes(b"MZ")
    return tmp_path / "bundled" / "zMRAEAWBCtrl.dll"


@pytest.mark.parametrize("pointer_bytes, kind, column", [(4, "WinDLL", 1), (8, "CDLL", 0)])
def test_the_bundled_dll_is_bound_by_its_exported_names(tmp_path, fake_dlls, pointer_bytes, kind,
                                                       column):
    fake_dlls.exports = {names[column] for names in def_exports()}
    dll = bundled(tmp_path)
    (tmp_path / "bundled" / "libzmra_platform.so").write_bytes(b"")  # not a Windows companion
    loaded = _library.load({}, "win32", pointer_bytes, tmp_path)
    assert fake_dlls.loaded == [(kind, str(dll))]
    assert loaded.path == str(dll)
    bound = {name: function.name for name, function in loaded.functions.items()}
    assert sorted(bound.values()) == sorted(fake_dlls.exports)
    assert len(bound) == 25
    assert bound["EnumDevice"] == ("_zMRAEAWB_EnumDevice@4" if column else "zMRAEAWB_EnumDevice")
    for name, function in loaded.functions.items():
        assert function.argtypes == _library.EXPORTS[name]
        assert function.restype is ctypes.c_int32


def test_without_a_bundled_dll_the_system_search_is_asked_by_name(tmp_path, fake_dlls):
    fake_dlls.exports = {decorated for _, decorated in def_exports()}
    loaded = _library.load({}, "win32", 4, tmp_path)
    assert fake_dlls.loaded == [("WinDLL", "zMRAEAWBCtrl.dll")]
    assert loaded.path == "zMRAEAWBCtrl.dll"


def test_zmra_library_names_the_dll_on_windows_too(tmp_path, fake_dlls):
    fake_dlls.exports = {decorated for _, decorated in def_exports()}
    bundled(tmp_path)
    loaded = _library.load({"ZMRA_LIBRARY": r"C:\sdk\bin\zMRAEAWBCtrl.dll"}, "win32", 4, tmp_path)
    assert fake_dlls.loaded == [("WinDLL", r"C:\sdk\bin\zMRAEAWBCtrl.dll")]
    assert loaded.path == r"C:\sdk\bin\zMRAEAWBCtrl.dll"


def test_a_dll_without_the_decorated_name_is_refused(tmp_path, fake_dlls):
    # Plain names only, as a 64-bit DLL has them: not the 32-bit DLL's.
    fake_dlls.exports = {plain for plain, _ in def_exports() if plain != "zMRAEAWB_SWLock"}
    bundled(tmp_path)
    with pytest.raises(LibraryError, match="lacks zMRAEAWB_SWLock"):
        _library.load({}, "win32", 4, tmp_path)


# ---- simulated() on Windows -----------------------------------------------

S_OK = 0
E_FAIL = -2147467259  # 0x80004005 as the signed HRESULT ctypes returns


class FakeServer:
    """zmra_sim_server.dll's registration as the package sees it: the count
    of listed cameras stands for the registry (the Wine suites check the
    keys themselves), every call is logged."""

    def __init__(self, listed=0, register_result=S_OK):
        self.listed = listed
        self.register_result = register_result
        self.calls = []
        self.loaded_from = None
        server = self

        def function(name, body):
            def call(*arguments):
                server.calls.append((name,) + arguments)
                return body(*arguments)

            call.argtypes = None
            call.restype = None
            return call

        self.ZmraSimServer_SetLogging = function("SetLogging", lambda on: None)
        self.ZmraSimServer_RegisteredCameras = function("RegisteredCameras", lambda: self.listed)
        self.ZmraSimServer_Register = function("Register", self._register)
        self.ZmraSimServer_Unregister = function("Unregister", self._unregister)

    def _register(self, count):
        if self.register_result < 0:
            self.listed = 0  # the server removes what was there first
            return self.register_result
        self.listed = count
        return S_OK

    def _unregister(self):
        self.listed = 0
        return S_OK


@pytest.fixture
def windows_server(monkeypatch, tmp_path):
    """simulated() as on Windows, with the DLL loaded from tmp_path and the
    server beside it."""
    monkeypatch.setattr(_simulated, "sys", types.SimpleNamespace(platform="win32"))
    monkeypatch.setattr(_simulated, "_loaded_library_file", lambda: tmp_path / "zMRAEAWBCtrl.dll")
    (tmp_path / "zmra_sim_server.dll").write_bytes(b"MZ")
    holder = types.SimpleNamespace(server=FakeServer())

    def load(path, mode=0):
        holder.server.loaded_from = path
        return holder.server

    monkeypatch.setattr(ctypes, "CDLL", load)
    return holder


def test_simulated_registers_through_the_server_beside_the_dll(windows_server, tmp_path):
    with _simulated.simulated(3):
        server = windows_server.server
        assert server.loaded_from == str(tmp_path / "zmra_sim_server.dll")
        assert server.listed == 3
    assert server.calls == [("SetLogging", 0), ("RegisteredCameras",), ("Register", 3),
                            ("Unregister",)]
    assert server.listed == 0
    assert server.ZmraSimServer_Register.argtypes == (ctypes.c_int,)
    assert server.ZmraSimServer_Register.restype is ctypes.c_int32


def test_what_regsvr32_registered_before_is_put_back(windows_server):
    windows_server.server = FakeServer(listed=2)
    with pytest.raises(KeyError):
        with _simulated.simulated(5):
            assert windows_server.server.listed == 5
            raise KeyError("a failure inside the block")
    assert windows_server.server.calls[-2:] == [("Register", 5), ("Register", 2)]
    assert windows_server.server.listed == 2


def test_a_refused_registration_is_an_error_and_puts_back_what_was_there(windows_server):
    windows_server.server = FakeServer(listed=1, register_result=E_FAIL)
    with pytest.raises(LibraryError, match="0x80004005"):
        with _simulated.simulated(2):
            pytest.fail("the block ran without cameras")
    assert windows_server.server.calls[-1] == ("Register", 1)


def test_without_the_server_nothing_is_registered(windows_server, tmp_path):
    (tmp_path / "zmra_sim_server.dll").unlink()
    with pytest.raises(LibraryError, match="COM server is missing"):
        with _simulated.simulated(1):
            pytest.fail("the block ran without cameras")
    assert windows_server.server.calls == []


@pytest.mark.parametrize("count", [0, 11])
def test_a_bad_count_touches_nothing(windows_server, count):
    with pytest.raises(ValueError):
        with _simulated.simulated(count):
            pass
    assert windows_server.server.calls == []


# ---- the wheel that bundles a DLL ------------------------------------------


def fake_dll(path, machine):
    """A file with a PE header for `machine`, as far as setup.py reads."""
    header = bytearray(0x48)
    header[:2] = b"MZ"
    struct.pack_into("<I", header, 0x3C, 0x40)
    header[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<H", header, 0x44, machine)
    path.write_bytes(bytes(header))
    return path


@pytest.mark.parametrize("machine, platform", [(0x014C, "win32"), (0x8664, "win_amd64")])
def test_a_wheel_with_a_dll_is_tagged_for_the_dll_s_windows(tmp_path, machine, platform):
    source = source_copy(tmp_path / "src")
    sdk = tmp_path / "bin"
    sdk.mkdir()
    dll = fake_dll(sdk / "zMRAEAWBCtrl.dll", machine)
    fake_dll(sdk / "zmra_sim_server.dll", machine)
    result = subprocess.run(
        ["/usr/bin/python3", "-m", "build", "--wheel", "--no-isolation", "--outdir",
         str(tmp_path / "dist"), str(source)],
        capture_output=True, text=True, timeout=300, env=python_env(ZMRA_BUNDLE_LIBRARY=str(dll)))
    assert result.returncode == 0, result.stdout + result.stderr
    wheels = [w.name for w in (tmp_path / "dist").glob("*.whl")]
    assert wheels == [f"zmra-1.0.0-py3-none-{platform}.whl"]
    wheel = zipfile.ZipFile(tmp_path / "dist" / wheels[0])
    names = set(wheel.namelist())
    assert {"zmra/bundled/zMRAEAWBCtrl.dll", "zmra/bundled/zmra_sim_server.dll", "zmra/__init__.py"} <= names
    assert not [name for name in names if ".so" in name]
    assert wheel.read("zmra/bundled/zMRAEAWBCtrl.dll") == dll.read_bytes()
    metadata = wheel.read("zmra-1.0.0.dist-info/WHEEL").decode()
    assert "Root-Is-Purelib: false" in metadata.splitlines()


def test_a_file_that_is_no_dll_is_refused(tmp_path):
    source = source_copy(tmp_path / "src")
    (tmp_path / "zMRAEAWBCtrl.dll").write_bytes(b"not a DLL")
    result = subprocess.run(
        ["/usr/bin/python3", "-m", "build", "--wheel", "--no-isolation", "--outdir",
         str(tmp_path / "dist"), str(source)],
        capture_output=True, text=True, timeout=300,
        env=python_env(ZMRA_BUNDLE_LIBRARY=str(tmp_path / "zMRAEAWBCtrl.dll")))
    assert result.returncode != 0
    assert "is not a Windows DLL" in result.stdout + result.stderr
    assert not list((tmp_path / "dist").glob("*.whl"))
