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
    beside the loaded library) is registered for the current user as
    ``count`` video capture devices, as ``zmractl --sim`` does, and the
    registration is removed when the block ends.

    An enumeration after the block lists the system's own cameras again.

    Raises:
        ValueError: a count outside 1 to 10 (nothing is changed).
        LibraryError: on Windows, the COM server is not beside the library.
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
_SERVER_SLOTS = 16  # class ids the server answers, one per camera
_VIDEO_INPUT_INSTANCES = r"CLSID\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\Instance"
_FRIENDLY_NAME = "zMRA Simulated Camera"
_CAPTURE_INTERFACE = "{65e8773d-8f56-11d0-a3b9-00a0c9223196}"


def _class_id(slot: int) -> str:
    """{7A4D53ss-5349-4D43-A053-494D43414D53}, ss being the slot."""
    return "{7A4D53%02X-5349-4D43-A053-494D43414D53}" % slot


def _friendly_name(slot: int, count: int) -> str:
    return _FRIENDLY_NAME + (f" #{slot + 1}" if count > 1 else "")


def _device_path(slot: int) -> str:
    return (r"\\?\usb#vid_1d6b&pid_0102&mi_00#7&1b2c3d4e&" + str(slot) + "&0000#"
            + _CAPTURE_INTERFACE + r"\global")


@contextlib.contextmanager
def _registered_com_server(count: int) -> Iterator[None]:
    import winreg  # type: ignore[import-not-found]  # Windows only

    server = _loaded_library_file().parent / _SERVER_FILE
    if not server.is_file():
        raise LibraryError(f"{server}: the simulated camera's COM server is missing")
    # The current user's classes, which Windows merges into the classes root
    # and which need no administrator rights; Wine does not merge them, and
    # there the classes root itself takes the registration.
    user = (winreg.HKEY_CURRENT_USER, "Software\\Classes\\")
    merged = (winreg.HKEY_CLASSES_ROOT, "")
    _remove_slots(winreg, merged)  # what an interrupted run may have left
    root = user
    _register(winreg, root, count, str(server))
    if not _visible(winreg, _class_id(0)):
        _remove_slots(winreg, user)
        root = merged
        _register(winreg, root, count, str(server))
    try:
        yield
    finally:
        _remove_slots(winreg, root)


def _loaded_library_file() -> Path:
    """Where the loaded DLL is, also when the system's search found it."""
    loaded = library()
    path = ctypes.create_unicode_buffer(32768)
    length = ctypes.windll.kernel32.GetModuleFileNameW(  # type: ignore[attr-defined]
        ctypes.c_void_p(loaded.handle._handle), path, len(path))
    return Path(path.value) if length else Path(loaded.path).resolve()


def _register(winreg: Any, root: Any, count: int, server: str) -> None:
    key, prefix = root
    try:
        for slot in range(count):
            class_id = _class_id(slot)
            with winreg.CreateKey(key, prefix + f"CLSID\\{class_id}\\InprocServer32") as entry:
                winreg.SetValueEx(entry, "", 0, winreg.REG_SZ, server)
                winreg.SetValueEx(entry, "ThreadingModel", 0, winreg.REG_SZ, "Both")
            with winreg.CreateKey(key, prefix + _VIDEO_INPUT_INSTANCES + "\\" + class_id) as entry:
                winreg.SetValueEx(entry, "CLSID", 0, winreg.REG_SZ, class_id)
                winreg.SetValueEx(entry, "FriendlyName", 0, winreg.REG_SZ,
                                  _friendly_name(slot, count))
                winreg.SetValueEx(entry, "DevicePath", 0, winreg.REG_SZ, _device_path(slot))
    except OSError:
        _remove_slots(winreg, root)
        raise


def _remove_slots(winreg: Any, root: Any) -> None:
    key, prefix = root
    for slot in range(_SERVER_SLOTS):
        class_id = _class_id(slot)
        _delete_tree(winreg, key, prefix + _VIDEO_INPUT_INSTANCES + "\\" + class_id)
        _delete_tree(winreg, key, prefix + "CLSID\\" + class_id)


def _delete_tree(winreg: Any, key: Any, path: str) -> None:
    try:
        with winreg.OpenKey(key, path, 0, winreg.KEY_ALL_ACCESS) as entry:
            while True:
                try:
                    child = winreg.EnumKey(entry, 0)
                except OSError:
                    break
                _delete_tree(winreg, key, path + "\\" + child)
        winreg.DeleteKey(key, path)
    except FileNotFoundError:
        pass


def _visible(winreg: Any, class_id: str) -> bool:
    """Whether the system device enumerator, which reads the classes root,
    sees the registration."""
    try:
        winreg.OpenKey(winreg.HKEY_CLASSES_ROOT,
                       _VIDEO_INPUT_INSTANCES + "\\" + class_id).Close()
        return True
    except OSError:
        return False
