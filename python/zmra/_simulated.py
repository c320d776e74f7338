"""Simulated cameras, for scripts and tests without hardware."""

from __future__ import annotations

import contextlib
import ctypes
import sys
from pathlib import Path
from typing import Any, Iterator

from ._camera import _integer
from ._errors import LibraryError
from ._library import library, platform_layer
from ._state import STATE

#: The most simulated cameras, as many as the library lists.
MAX_SIMULATED = 10


@contextlib.contextmanager
def simulated(count: int = 1) -> Iterator[None]:
    """Makes the library list ``count`` simulated cameras (1 to 10) at every
    enumeration inside the ``with`` block: ``cameras()``, ``open()``.

    On Linux this tells the library's platform layer how many simulated
    cameras to list (as its ``ZMRA_SIM`` environment variable would) and
    hands the choice back to ``ZMRA_SIM`` when the block ends; the process's
    environment is never changed, so other threads reading it are not
    disturbed. Child processes do not see the block: give them ``ZMRA_SIM``.
    The simulated cameras live as long as the process, so a later block
    finds them with the settings they were left with. They are ``sim:1``,
    ``sim:2``, ... by identity.

    On Windows the simulated camera's COM server (``zmra_sim_server.dll``,
    beside the loaded library) registers itself for the current user as
    ``count`` video capture devices, as ``regsvr32`` and ``zmractl --sim``
    do; when the block ends, the cameras registered before it (by
    ``regsvr32``) are registered again, or none.

    An enumeration after the block lists the system's own cameras again.

    Raises:
        ValueError: a count outside 1 to 10 (nothing is changed).
        LibraryError: on Windows, the COM server is not beside the library,
            or refused the registration.
    """
    _integer(count, "count", 1, MAX_SIMULATED)
    if sys.platform == "win32":
        with _registered_com_server(count), _simulated_count(count):
            yield
    else:
        with _platform_count(count), _simulated_count(count):
            yield


@contextlib.contextmanager
def _simulated_count(count: int) -> Iterator[None]:
    with STATE.lock:
        before = STATE.simulated_count
        STATE.simulated_count = count
    try:
        yield
    finally:
        with STATE.lock:
            STATE.simulated_count = before


@contextlib.contextmanager
def _platform_count(count: int) -> Iterator[None]:
    """The platform layer's own count of simulated cameras for the block;
    a block inside another puts the outer one's count back."""
    platform = platform_layer(library())
    with STATE.lock:
        before = STATE.simulated_count
        platform.zmra_platform_simulate_cameras(count)
    try:
        yield
    finally:
        with STATE.lock:
            platform.zmra_platform_simulate_cameras(before if before > 0 else -1)


# ---- Windows: the simulated camera's COM server ---------------------------

_SERVER_FILE = "zmra_sim_server.dll"


@contextlib.contextmanager
def _registered_com_server(count: int) -> Iterator[None]:
    """Has the COM server register ``count`` cameras for the current user,
    through the registration that ``regsvr32`` runs, and puts back at the
    end what was registered before (``regsvr32``'s cameras), or nothing."""
    server = _load_server(_loaded_library_file().parent / _SERVER_FILE)
    # The package never reads the cameras' traffic logs, which would grow.
    server.ZmraSimServer_SetLogging(0)
    before = int(server.ZmraSimServer_RegisteredCameras())
    try:
        _check(server.ZmraSimServer_Register(count), "register the simulated cameras")
        yield
    finally:
        if before > 0:
            server.ZmraSimServer_Register(before)
        else:
            server.ZmraSimServer_Unregister()


def _load_server(path: Path) -> Any:
    """The server DLL, loaded from the path that its registration names, so
    that COM activation finds the same module. Its registration functions
    are plain C functions (cdecl) on both Windows."""
    if not path.is_file():
        raise LibraryError(f"{path}: the simulated camera's COM server is missing")
    try:
        server = ctypes.CDLL(str(path))
    except OSError as error:
        raise LibraryError(f"{path}: {error}") from error
    for name in ("ZmraSimServer_Register", "ZmraSimServer_Unregister",
                 "ZmraSimServer_RegisteredCameras", "ZmraSimServer_SetLogging"):
        if getattr(server, name, None) is None:
            raise LibraryError(f"{path} lacks {name}")
    server.ZmraSimServer_Register.argtypes = (ctypes.c_int,)
    server.ZmraSimServer_Register.restype = ctypes.c_int32
    server.ZmraSimServer_Unregister.argtypes = ()
    server.ZmraSimServer_Unregister.restype = ctypes.c_int32
    server.ZmraSimServer_RegisteredCameras.argtypes = ()
    server.ZmraSimServer_RegisteredCameras.restype = ctypes.c_int
    server.ZmraSimServer_SetLogging.argtypes = (ctypes.c_int,)
    server.ZmraSimServer_SetLogging.restype = None
    return server


def _check(result: int, what: str) -> None:
    """A failed HRESULT (negative) as a LibraryError."""
    if result < 0:
        raise LibraryError(f"cannot {what} (HRESULT {result & 0xFFFFFFFF:#010x})")


def _loaded_library_file() -> Path:
    """Where the loaded DLL is, also when the system's search found it."""
    loaded = library()
    path = ctypes.create_unicode_buffer(32768)
    length = ctypes.windll.kernel32.GetModuleFileNameW(  # type: ignore[attr-defined]
        ctypes.c_void_p(loaded.handle._handle), path, len(path))
    return Path(path.value) if length else Path(loaded.path).resolve()
