"""Finding, loading and calling the zMRAEAWBCtrl library.

The library is loaded once per process, at the first call that needs it,
from the first of these places that exists:

1. the file that the ``ZMRA_LIBRARY`` environment variable names;
2. the library installed with this package, in its ``bundled`` folder (a
   wheel can carry it);
3. the system's library: ``libzMRAEAWBCtrl.so.1`` (the name the runtime
   package installs), then ``libzMRAEAWBCtrl.so`` on Linux, found by the
   dynamic loader's search; ``zMRAEAWBCtrl.dll`` on Windows, found by
   Python's DLL search (the system folders and those that
   ``os.add_dll_directory`` adds; not ``PATH``).

A library named by ``ZMRA_LIBRARY`` that cannot be loaded is an error: the
package does not fall back to another one.

On 32-bit Windows the functions use the stdcall convention and are exported
under decorated names (``_zMRAEAWB_EnumDevice@4``), so the DLL is loaded as
a ``WinDLL``; 64-bit Windows and Linux have one calling convention and plain
names, and the library is a ``CDLL``.
"""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from pathlib import Path
from typing import Any, Callable, Dict, List, Optional, Tuple

from ._errors import LibraryError

_c_int32_p = ctypes.POINTER(ctypes.c_int32)
_c_float_p = ctypes.POINTER(ctypes.c_float)
_c_uint8_p = ctypes.POINTER(ctypes.c_uint8)
_c_uint16_p = ctypes.POINTER(ctypes.c_uint16)

# Every export the package uses, without its "zMRAEAWB_" prefix, and its
# argument types. All of them return a 32-bit signed integer.
EXPORTS: Dict[str, Tuple[Any, ...]] = {
    "EnumDevice": (_c_int32_p,),
    "GetDevicename": (ctypes.c_int32, _c_uint16_p, ctypes.c_int32),
    "SelectDevice": (ctypes.c_int32,),
    "SetSensorType": (ctypes.c_int32,),
    "EnableAE": (),
    "DisableAE": (),
    "EnableAWB": (),
    "DisableAWB": (),
    "GetExposureTime": (ctypes.c_int32, _c_float_p),
    "SetExposureTime": (ctypes.c_int32, ctypes.c_float),
    "GetGlobalGain": (ctypes.c_int32, _c_float_p),
    "SetGlobalGain": (ctypes.c_int32, ctypes.c_float),
    "GetColorGain": (ctypes.c_int32, _c_float_p, _c_float_p, _c_float_p),
    "SetColorGain": (ctypes.c_int32, ctypes.c_float, ctypes.c_float, ctypes.c_float),
    "GetGPIOValue": (ctypes.c_int32, _c_uint8_p),
    "SetGPIOValue": (ctypes.c_int32, ctypes.c_int32),
    "GetAccMeterValue": (_c_int32_p, _c_int32_p, _c_int32_p),
    "SWUnlock": (ctypes.c_int32,),
    "SWLock": (ctypes.c_int32,),
    "GetPUPropVal": (ctypes.c_int32, _c_int32_p),
    "SetPUPropVal": (ctypes.c_int32, ctypes.c_int32),
    "GetCTPropVal": (ctypes.c_int32, _c_int32_p),
    "SetCTPropVal": (ctypes.c_int32, ctypes.c_int32),
    "ReadFlash": (_c_uint8_p, ctypes.c_int32),
    # const uint8_t *: a bytes object is passed as it is, without a copy.
    "WriteFlash": (ctypes.c_char_p, ctypes.c_int32),
}

PREFIX = "zMRAEAWB_"

# Where a wheel carries the library and its companions: a folder of the
# package that is no package itself (setup.py).
BUNDLE_FOLDER = "bundled"

# The Linux library needs the platform layer beside it; a wheel carries both.
_LINUX_COMPANIONS = ("libzmra_platform.so",)

# The library's SONAME: the runtime package holds only this name, the
# unversioned link comes with the development files.
_LINUX_SONAME = "libzMRAEAWBCtrl.so.1"


def library_file(system: str) -> str:
    """The library's file name on ``system`` (a ``sys.platform`` value)."""
    return "zMRAEAWBCtrl.dll" if system == "win32" else "libzMRAEAWBCtrl.so"


def library_kind(system: str, pointer_bytes: int) -> str:
    """``"WinDLL"`` for 32-bit Windows (stdcall), else ``"CDLL"``."""
    return "WinDLL" if system == "win32" and pointer_bytes == 4 else "CDLL"


def stdcall_argument_bytes(argument_types: Tuple[Any, ...]) -> int:
    """The argument bytes in a 32-bit stdcall name: every argument of these
    functions (a 32-bit integer, a float or a pointer) takes 4 bytes there."""
    return 4 * len(argument_types)


def export_names(name: str, argument_bytes: int, system: str, pointer_bytes: int) -> List[str]:
    """The names to look ``zMRAEAWB_<name>`` up by, most likely first.

    32-bit Windows exports the stdcall-decorated name, an underscore, the
    name, "@" and the argument bytes; some linkers drop the underscore.
    """
    plain = PREFIX + name
    if library_kind(system, pointer_bytes) == "WinDLL":
        decorated = f"{plain}@{argument_bytes}"
        return ["_" + decorated, decorated, plain]
    return [plain]


def candidates(environment: Dict[str, str], package_dir: Path, system: str) -> List[str]:
    """Where to look for the library, in order (see the module's docstring)."""
    file_name = library_file(system)
    found: List[str] = []
    named = environment.get("ZMRA_LIBRARY", "")
    if named:
        return [named]
    beside = package_dir / BUNDLE_FOLDER / file_name
    if beside.is_file():
        found.append(str(beside))
    if system != "win32":
        found.append(_LINUX_SONAME)
    found.append(file_name)  # the system's search
    return found


# COINIT_APARTMENTTHREADED, as the library enters COM on the loading thread.
_APARTMENT_THREADED = 0x2
# What CoGetApartmentType answers on a thread that has not initialised COM.
_CO_E_NOTINITIALIZED = -2147221008  # 0x800401F0


class Library:
    """The loaded library: its path and its exports, ready to call."""

    def __init__(self, path: str, handle: Any, functions: Dict[str, Callable[..., int]],
                 enter_apartment: Optional[Callable[..., int]] = None):
        self.path = path
        self.handle = handle  # the ctypes library object; keeps the library loaded
        #: The exports by name without the prefix, each bound with its
        #: argument types and a 32-bit result, to be called directly.
        self.functions = functions
        self._enter_apartment = enter_apartment
        self._threads = threading.local()

    def call(self, name: str, *arguments: Any) -> int:
        """Calls ``zMRAEAWB_<name>`` and returns its 32-bit result."""
        if self._enter_apartment is not None and not getattr(self._threads, "entered", False):
            # On Linux the library's COM stand-in counts apartments per
            # thread, as Windows does, and the library initialises one for
            # the loading thread only; but every export takes the library's
            # lock, so any thread may call it. Each thread enters its own
            # apartment before its first call.
            self._enter_apartment(None, _APARTMENT_THREADED)
            self._threads.entered = True
        return self.functions[name](*arguments)


def thread_lacks_com() -> bool:
    """On Windows: whether the calling thread has not initialised COM, which
    the library needs on every thread that enumerates. Elsewhere False."""
    if sys.platform != "win32":
        return False
    kind, qualifier = ctypes.c_int(0), ctypes.c_int(0)
    windll: Any = getattr(ctypes, "windll")  # Windows only
    get_type = windll.ole32.CoGetApartmentType
    get_type.restype = ctypes.c_int32
    return int(get_type(ctypes.byref(kind), ctypes.byref(qualifier))) == _CO_E_NOTINITIALIZED


def _apartment_entry(handle: Any, system: str) -> Optional[Callable[..., int]]:
    """The Linux platform layer's CoInitializeEx, which the library brings."""
    if system == "win32":
        return None
    enter = getattr(handle, "CoInitializeEx", None)
    if enter is None:
        return None
    enter.argtypes = (ctypes.c_void_p, ctypes.c_uint32)
    enter.restype = ctypes.c_int32
    return enter  # type: ignore[no-any-return]


def _load_handle(path: str, kind: str, system: str) -> Any:
    if kind == "WinDLL":
        return ctypes.WinDLL(path)  # type: ignore[attr-defined]
    if system != "win32":
        directory = os.path.dirname(path)
        for companion in _LINUX_COMPANIONS if directory else ():
            companion_path = os.path.join(directory, companion)
            if os.path.isfile(companion_path):
                # Loaded first and globally, so that the library's own
                # dependency resolves to the copy beside it.
                ctypes.CDLL(companion_path, mode=ctypes.RTLD_GLOBAL)
    return ctypes.CDLL(path)


def _bind(path: str, handle: Any, system: str, pointer_bytes: int) -> Library:
    functions: Dict[str, Callable[..., int]] = {}
    for name, argument_types in EXPORTS.items():
        argument_bytes = stdcall_argument_bytes(argument_types)
        function = None
        for export in export_names(name, argument_bytes, system, pointer_bytes):
            function = getattr(handle, export, None)
            if function is not None:
                break
        if function is None:
            raise LibraryError(f"{path} lacks {PREFIX}{name}")
        function.argtypes = argument_types
        function.restype = ctypes.c_int32
        functions[name] = function
    return Library(path, handle, functions, _apartment_entry(handle, system))


def load(environment: Optional[Dict[str, str]] = None, system: Optional[str] = None,
         pointer_bytes: Optional[int] = None, package_dir: Optional[Path] = None) -> Library:
    """Loads the library from the first place that has it: by default, for
    this process's platform and from beside this package (the other
    arguments let the rules of another platform be checked)."""
    environment = dict(os.environ) if environment is None else environment
    system = sys.platform if system is None else system
    pointer_bytes = ctypes.sizeof(ctypes.c_void_p) if pointer_bytes is None else pointer_bytes
    package_dir = Path(__file__).resolve().parent if package_dir is None else package_dir
    kind = library_kind(system, pointer_bytes)
    tried: List[str] = []
    for path in candidates(environment, package_dir, system):
        try:
            handle = _load_handle(path, kind, system)
        except OSError as error:
            tried.append(f"{path}: {error}")
            continue
        return _bind(path, handle, system, pointer_bytes)
    raise LibraryError("cannot load the zMRAEAWBCtrl library (set ZMRA_LIBRARY to its path); "
                       "tried " + "; ".join(tried))


def library() -> Library:
    """The process's one loaded library, loaded on first use (kept by the
    package's state, ``zmra._state``)."""
    from ._state import STATE

    return STATE.library()


# ---- the platform layer's host-side listing (Linux) ------------------------

_PLATFORM_FILE = "libzmra_platform.so"


def platform_layer(loaded: Library) -> Any:
    """The platform layer that the loaded library uses (Linux only): the copy
    beside it, else the one the dynamic loader already holds for it."""
    beside = os.path.join(os.path.dirname(loaded.path), _PLATFORM_FILE)
    handle = ctypes.CDLL(beside if os.path.isfile(beside) else _PLATFORM_FILE)
    handle.zmra_platform_list_video_inputs.argtypes = (ctypes.c_char_p, ctypes.c_size_t)
    handle.zmra_platform_list_video_inputs.restype = ctypes.c_size_t
    handle.zmra_platform_simulate_cameras.argtypes = (ctypes.c_int,)
    handle.zmra_platform_simulate_cameras.restype = ctypes.c_int
    return handle


class _PropertyRangeAnswer(ctypes.Structure):
    """zmra_platform_property_range (the platform layer's host_property_ranges.h)."""

    _fields_ = [("minimum", ctypes.c_int32), ("maximum", ctypes.c_int32), ("step", ctypes.c_int32),
                ("default_value", ctypes.c_int32), ("flags", ctypes.c_uint32), ("kind", ctypes.c_uint32)]


_RANGE_OK = 0
_MENU_BYTES = 4096


def platform_property_range(loaded: Library, node: str, camera_terminal: bool,
                            property_id: int) -> Optional[Tuple[int, int, int, int, Dict[int, str]]]:
    """The system's (minimum, maximum, step, default, menu) of a standard
    property on the camera at video node ``node``, or ``None`` where the
    system gives none (Linux only)."""
    handle = platform_layer(loaded)
    query = handle.zmra_platform_query_property_range
    query.argtypes = (ctypes.c_char_p, ctypes.c_int, ctypes.c_uint32, ctypes.POINTER(_PropertyRangeAnswer),
                      ctypes.c_char_p, ctypes.c_size_t)
    query.restype = ctypes.c_int
    answer = _PropertyRangeAnswer()
    menu = ctypes.create_string_buffer(_MENU_BYTES)
    if query(node.encode(), 1 if camera_terminal else 0, property_id, ctypes.byref(answer), menu,
             _MENU_BYTES) != _RANGE_OK:
        return None
    entries: Dict[int, str] = {}
    for line in menu.value.decode("utf-8", errors="replace").splitlines():
        value, _, name = line.partition("\t")
        if value.lstrip("-").isdigit():
            entries[int(value)] = name
    return answer.minimum, answer.maximum, answer.step, answer.default_value, entries


def platform_listing(loaded: Library) -> str:
    """The platform layer's listing text (its host_listing.h): one line per
    device, six tab-separated fields."""
    handle = platform_layer(loaded)
    size = 4096
    while True:
        buffer = ctypes.create_string_buffer(size)
        length = int(handle.zmra_platform_list_video_inputs(buffer, size))
        if length < size:
            return buffer.value.decode("utf-8", errors="replace")
        size = length + 4096

