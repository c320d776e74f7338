"""The system's range of a standard property on Windows: what
``IAMVideoProcAmp::GetRange`` or ``IAMCameraControl::GetRange`` of the
camera's capture filter answers, asked through ctypes alone.

The filter is the one the library binds: the system device enumerator's
monikers of the video-input category, in their order. The library lists
every moniker whose property bag has a "FriendlyName" and skips the others,
so the camera at the library's index ``i`` is the ``i``-th named moniker;
its "FriendlyName" and "DevicePath" must still form the library's name for
it (a camera that came or went since the listing is not asked at all).
The package knows no device path of its own on Windows, which is why the
camera is found by its place and its name.

Every reference this module receives is released on every path, and a
pointer that a failing call hands out all the same is released too. The
calling thread gets a COM apartment for the length of the query when it has
none, and is left as it was.

The COM entry points and the function-type factory come in as a ``Com``
object, so that the walk runs against stand-ins where the system has none.
"""

from __future__ import annotations

import ctypes
import uuid
from typing import Any, Callable, Dict, NamedTuple, Optional, Tuple

from ._identity import SystemDevice, _names_the_device

HRESULT = ctypes.c_int32
LONG = ctypes.c_int32  # Windows' long is 32 bits on both Windows
ULONG = ctypes.c_uint32
DWORD = ctypes.c_uint32

S_OK = 0
# CoInitializeEx's answer on a thread that is already in the multithreaded
# apartment: COM works there, and there is no initialisation to undo.
RPC_E_CHANGED_MODE = -2147417850  # 0x80010106
COINIT_APARTMENTTHREADED = 0x2  # the apartment the library enters
CLSCTX_INPROC_SERVER = 0x1
VT_BSTR = 8


class GUID(ctypes.Structure):
    _fields_ = [("data1", ctypes.c_uint32), ("data2", ctypes.c_uint16), ("data3", ctypes.c_uint16),
                ("data4", ctypes.c_uint8 * 8)]


def guid(text: str) -> GUID:
    """The GUID written as "{xxxxxxxx-xxxx-...}"."""
    parsed = uuid.UUID(text)
    return GUID(parsed.time_low, parsed.time_mid, parsed.time_hi_version, (ctypes.c_uint8 * 8)(*parsed.bytes[8:]))


class VARIANT(ctypes.Structure):
    """The type tag, three reserved words and the value union (its largest
    member, a record, is two pointers): 16 bytes on 32-bit Windows, 24 on
    64-bit. A zeroed VARIANT is VT_EMPTY, what VariantInit makes."""

    _fields_ = [("vt", ctypes.c_uint16), ("reserved1", ctypes.c_uint16), ("reserved2", ctypes.c_uint16),
                ("reserved3", ctypes.c_uint16), ("value", ctypes.c_void_p), ("record", ctypes.c_void_p)]


_GUID_P = ctypes.POINTER(GUID)
_OUT = ctypes.POINTER(ctypes.c_void_p)
_LONG_P = ctypes.POINTER(LONG)

# The ids this module names, as the SDK's headers give them: the device
# enumerator and its category (uuids.h), the interfaces (strmif.h for the
# DirectShow ones, ocidl.h for IPropertyBag). IAMVideoProcAmp and
# IAMCameraControl carry the ids of the kernel property sets they speak.
GUIDS: Dict[str, GUID] = {
    "CLSID_SystemDeviceEnum": guid("{62BE5D10-60EB-11D0-BD3B-00A0C911CE86}"),
    "CLSID_VideoInputDeviceCategory": guid("{860BB310-5D01-11D0-BD3B-00A0C911CE86}"),
    "IID_ICreateDevEnum": guid("{29840822-5B84-11D0-BD3B-00A0C911CE86}"),
    "IID_IPropertyBag": guid("{55272A00-42CB-11CE-8135-00AA004BB851}"),
    "IID_IBaseFilter": guid("{56A86895-0AD4-11CE-B03A-0020AF0BA770}"),
    "IID_IAMVideoProcAmp": guid("{C6E13360-30AC-11D0-A18C-00A0C9118956}"),
    "IID_IAMCameraControl": guid("{C6E13370-30AC-11D0-A18C-00A0C9118956}"),
}

# Every method called, by its vtable slot, result and arguments after the
# object itself. A slot is the method's place in its interface's declared
# order after the methods of the interfaces it derives from:
#   IUnknown         QueryInterface 0, AddRef 1, Release 2
#   ICreateDevEnum   IUnknown, then CreateClassEnumerator 3
#   IEnumMoniker     IUnknown, then Next 3, Skip 4, Reset 5, Clone 6
#   IMoniker         IUnknown; IPersist's GetClassID 3; IPersistStream's
#                    IsDirty 4, Load 5, Save 6, GetSizeMax 7; then
#                    BindToObject 8, BindToStorage 9, Reduce 10, ...
#   IPropertyBag     IUnknown, then Read 3, Write 4
#   IAMVideoProcAmp, IAMCameraControl
#                    IUnknown, then GetRange 3, Set 4, Get 5
# (IBaseFilter is only asked for other interfaces: QueryInterface.)
METHODS: Dict[str, Tuple[int, Any, Tuple[Any, ...]]] = {
    "QueryInterface": (0, HRESULT, (_GUID_P, _OUT)),
    "Release": (2, ULONG, ()),
    "CreateClassEnumerator": (3, HRESULT, (_GUID_P, _OUT, DWORD)),
    "Next": (3, HRESULT, (ULONG, _OUT, ctypes.POINTER(ULONG))),
    "BindToObject": (8, HRESULT, (ctypes.c_void_p, ctypes.c_void_p, _GUID_P, _OUT)),
    "BindToStorage": (9, HRESULT, (ctypes.c_void_p, ctypes.c_void_p, _GUID_P, _OUT)),
    "Read": (3, HRESULT, (ctypes.c_wchar_p, ctypes.POINTER(VARIANT), ctypes.c_void_p)),
    "GetRange": (3, HRESULT, (LONG, _LONG_P, _LONG_P, _LONG_P, _LONG_P, _LONG_P)),
}

# The processing unit's power-line frequency is a menu whose entries the
# system does not name: these are V4L2's names for UVC's values, so that
# both platforms (and zmractl) list the same menu. Only the entries inside
# the camera's range are given.
POWER_LINE_FREQUENCY = 13
POWER_LINE_ENTRIES: Tuple[Tuple[int, str], ...] = ((0, "Disabled"), (1, "50 Hz"), (2, "60 Hz"), (3, "Auto"))

#: (minimum, maximum, step, default, menu), as the Linux platform layer's answer.
Answer = Tuple[int, int, int, int, Dict[int, str]]


class Com:
    """The COM entry points (ole32's, oleaut32's) and the factory of method
    types (``WINFUNCTYPE``: COM methods are stdcall on 32-bit Windows)."""

    def __init__(self, prototype: Callable[..., Any], initialize: Callable[..., int],
                 uninitialize: Callable[[], Any], create_instance: Callable[..., int],
                 sys_string_len: Callable[[Any], int], variant_clear: Callable[[Any], int]):
        self.initialize = initialize
        self.uninitialize = uninitialize
        self.create_instance = create_instance
        self.sys_string_len = sys_string_len
        self.variant_clear = variant_clear
        self._types = {name: (slot, prototype(result, ctypes.c_void_p, *arguments))
                       for name, (slot, result, arguments) in METHODS.items()}

    def call(self, pointer: int, method: str, *arguments: Any) -> int:
        """Calls ``method`` of the COM object at ``pointer``."""
        slot, function_type = self._types[method]
        vtable = ctypes.cast(pointer, ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p)))[0]
        return int(function_type(vtable[slot])(pointer, *arguments))

    def release(self, pointer: int) -> None:
        self.call(pointer, "Release")


def _bound(library: Any, name: str, result: Any, *arguments: Any) -> Any:
    function = getattr(library, name)
    function.restype = result
    function.argtypes = arguments
    return function


def system_com() -> Com:
    """The system's COM, from this process's own handles on ole32 and
    oleaut32 (their functions' types are set here, not on ``ctypes.windll``'s
    shared ones). Windows only."""
    load: Any = getattr(ctypes, "WinDLL")
    ole32, oleaut32 = load("ole32"), load("oleaut32")
    return Com(getattr(ctypes, "WINFUNCTYPE"),
               _bound(ole32, "CoInitializeEx", HRESULT, ctypes.c_void_p, DWORD),
               _bound(ole32, "CoUninitialize", None),
               _bound(ole32, "CoCreateInstance", HRESULT, _GUID_P, ctypes.c_void_p, DWORD, _GUID_P, _OUT),
               _bound(oleaut32, "SysStringLen", ctypes.c_uint32, ctypes.c_void_p),
               _bound(oleaut32, "VariantClear", HRESULT, ctypes.POINTER(VARIANT)))


_SYSTEM: Optional[Com] = None


def _system() -> Com:
    global _SYSTEM
    if _SYSTEM is None:
        _SYSTEM = system_com()
    return _SYSTEM


def _received(com: Com, succeeded: bool, out: ctypes.c_void_p) -> int:
    """The pointer a call handed out when it succeeded, else 0 (releasing
    one that a failed call handed out all the same)."""
    pointer = out.value or 0
    if pointer and not succeeded:
        com.release(pointer)
        return 0
    return pointer


def _monikers(com: Com) -> int:
    """The video-input category's moniker enumerator, or 0."""
    out = ctypes.c_void_p()
    created = com.create_instance(ctypes.byref(GUIDS["CLSID_SystemDeviceEnum"]), None, CLSCTX_INPROC_SERVER,
                                  ctypes.byref(GUIDS["IID_ICreateDevEnum"]), ctypes.byref(out))
    enumerator = _received(com, created >= 0, out)
    if not enumerator:
        return 0
    try:
        out = ctypes.c_void_p()
        # S_FALSE, with no enumerator: the category is empty.
        listed = com.call(enumerator, "CreateClassEnumerator",
                          ctypes.byref(GUIDS["CLSID_VideoInputDeviceCategory"]), ctypes.byref(out), 0)
        return _received(com, listed == S_OK, out)
    finally:
        com.release(enumerator)


def _next(com: Com, monikers: int) -> int:
    out = ctypes.c_void_p()
    return _received(com, com.call(monikers, "Next", 1, ctypes.byref(out), None) == S_OK, out)


def _read_text(com: Com, bag: int, name: str) -> Optional[str]:
    """A text property of the bag; None when it holds none (or another type,
    which the library counts as none too)."""
    value = VARIANT()
    try:
        if com.call(bag, "Read", name, ctypes.byref(value), None) < 0 or value.vt != VT_BSTR:
            return None
        if not value.value:
            return ""  # a null BSTR is the empty text
        return ctypes.wstring_at(value.value, com.sys_string_len(value.value))
    finally:
        com.variant_clear(ctypes.byref(value))


def _described(com: Com, moniker: int) -> Optional[SystemDevice]:
    """The moniker's friendly name and device path; None for one that the
    library does not list (no property bag, no friendly name)."""
    out = ctypes.c_void_p()
    bag = _received(com, com.call(moniker, "BindToStorage", None, None, ctypes.byref(GUIDS["IID_IPropertyBag"]),
                                  ctypes.byref(out)) >= 0, out)
    if not bag:
        return None
    try:
        friendly_name = _read_text(com, bag, "FriendlyName")
        if friendly_name is None:
            return None
        return SystemDevice(friendly_name, _read_text(com, bag, "DevicePath") or "")
    finally:
        com.release(bag)


def _filter(com: Com, moniker: int) -> int:
    out = ctypes.c_void_p()
    return _received(com, com.call(moniker, "BindToObject", None, None, ctypes.byref(GUIDS["IID_IBaseFilter"]),
                                   ctypes.byref(out)) >= 0, out)


def _camera_filter(com: Com, index: int, name: str) -> int:
    """The capture filter of the library's camera ``index``, named ``name``;
    0 when there is none or the camera there is another now."""
    monikers = _monikers(com)
    if not monikers:
        return 0
    try:
        listed = 0
        while True:
            moniker = _next(com, monikers)
            if not moniker:
                return 0
            try:
                device = _described(com, moniker)
                if device is None:
                    continue
                if listed == index:
                    return _filter(com, moniker) if _names_the_device(name, device) else 0
                listed += 1
            finally:
                com.release(moniker)
    finally:
        com.release(monikers)


def _answer(minimum: int, maximum: int, step: int, default: int, camera_terminal: bool,
            property_id: int) -> Optional[Answer]:
    # A range that holds no value would refuse every value: none is known.
    if minimum > maximum:
        return None
    menu: Dict[int, str] = {}
    if not camera_terminal and property_id == POWER_LINE_FREQUENCY:
        menu = {value: text for value, text in POWER_LINE_ENTRIES if minimum <= value <= maximum}
    return minimum, maximum, step if step > 0 else 1, default, menu


def _range_on(com: Com, filter_: int, camera_terminal: bool, property_id: int) -> Optional[Answer]:
    out = ctypes.c_void_p()
    iid = GUIDS["IID_IAMCameraControl" if camera_terminal else "IID_IAMVideoProcAmp"]
    # The interface only when the filter hands it out with S_OK.
    controls = _received(com, com.call(filter_, "QueryInterface", ctypes.byref(iid), ctypes.byref(out)) == S_OK,
                         out)
    if not controls:
        return None
    try:
        values = [LONG() for _ in range(5)]  # minimum, maximum, step, default, capability flags
        if com.call(controls, "GetRange", property_id, *(ctypes.byref(value) for value in values)) < 0:
            return None
    finally:
        com.release(controls)
    minimum, maximum, step, default, _ = (value.value for value in values)
    return _answer(minimum, maximum, step, default, camera_terminal, property_id)


def property_range(index: int, name: str, camera_terminal: bool, property_id: int,
                   com: Optional[Com] = None) -> Optional[Answer]:
    """The (minimum, maximum, step, default, menu) that the capture filter of
    the library's camera ``index`` (listed as ``name``) gives for a standard
    property: of the camera-control set when ``camera_terminal``, else of
    the video-processing-amplifier set. None where it gives none."""
    com = _system() if com is None else com
    entered = com.initialize(None, COINIT_APARTMENTTHREADED)
    if entered < 0 and entered != RPC_E_CHANGED_MODE:
        return None
    try:
        filter_ = _camera_filter(com, index, name)
        if not filter_:
            return None
        try:
            return _range_on(com, filter_, camera_terminal, property_id)
        finally:
            com.release(filter_)
    finally:
        # S_OK and S_FALSE (already initialised) alike count once each.
        if entered >= 0:
            com.uninitialize()
