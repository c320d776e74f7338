"""Cameras: listing them, opening them, and their controls.

The library keeps one state for the whole process: the list of cameras from
the last enumeration, the one selected camera and the sensor type. The
package keeps its own in one object (``zmra._state``): the last listing,
with each camera's identity, and which camera the library has selected.
Several ``Camera`` objects may be open at once: each call takes the
package's lock and selects its own camera again when another was selected
last, so calls from several objects and threads run one after another and
each reaches its own camera. A camera is known by its identity
(``CameraInfo.identity``), never by its index alone: after a rescan that no
longer lists it, its calls raise ``CameraGoneError``.

On Linux the package may be used from any thread: the library initialises
its COM stand-in for the thread that loads it, and the package enters one on
every other thread before that thread's first call. On Windows COM is per
thread: a thread that enumerates must have initialised COM itself, and the
``EnumerationError`` then says so.
"""

from __future__ import annotations

import ctypes
import math
import sys
import threading
from collections.abc import Mapping
from typing import (TYPE_CHECKING, Any, Callable, Dict, Iterable, Iterator, List, NamedTuple, NoReturn,
                    Optional, Tuple, Type, TypeVar, Union, overload)

from ._errors import (BadIndexError, CameraClosedError, CameraError, CameraGoneError, EnumerationError,
                      FlashError, PropertyReadError, error_for)
from ._identity import join_listing, system_devices
from ._library import PREFIX, library, platform_property_range, thread_lacks_com
from ._properties import CAMERA_TERMINAL_NAMES, PROCESSING_UNIT_NAMES, property_id
from ._state import STATE

#: The guard code of ``lock`` and ``unlock`` that the library is built with
#: unless it was configured with another ``ZMRA_SW_GUARD_CODE``.
DEFAULT_GUARD_CODE = 0xA55A

#: The most bytes one flash read or write moves: the whole flash area.
FLASH_BYTES = 256

_INT32_MIN, _INT32_MAX = -(2**31), 2**31 - 1
# The package lock's take and give, bound once (see PackageLock).
_TAKE, _GIVE = STATE.lock.take, STATE.lock.give

# What the controls take, the same input ranges as zmractl's: a value
# outside them raises ValueError and nothing is sent; inside them the camera
# holds the nearest value it can (its read-back tells which).
EXPOSURE_MS_RANGE = (0.0, 1000000.0)
GLOBAL_GAIN_RANGE = (1.0, 32.0)
COLOR_GAIN_RANGE = (0.0, 255.0 / 64.0)
_NAME_UNITS = (256, 4096)  # name buffer sizes, in UTF-16 units: usual, then generous


class CameraInfo(NamedTuple):
    """One entry of the camera list."""

    index: int  # type: ignore[assignment]  # the field shadows tuple.index on purpose
    """The camera's position in the list, from 0 (what ``open`` takes)."""
    name: str
    """The display name: the system's friendly name, then, for a USB camera,
    ":" and its vendor and product ids ("USB Camera:vid_1234 pid_5678")."""
    identity: str = ""
    """What stays the camera's across rescans and replugs: ``serial:<serial>``
    when its USB serial number is its own among the listed cameras, else
    ``port:<path>``; ``sim:<n>`` for a simulated camera (what ``open`` takes
    as ``identity``)."""
    serial: Optional[str] = None
    """The USB serial number, when the camera has one."""
    port: Optional[str] = None
    """The USB port path: bus and port chain, "1-2.3"."""
    node: Optional[str] = None
    """The Linux video node, "/dev/video0"."""


class ColorGains(NamedTuple):
    """The controller's three colour gains, as factors: 1.0 is unity.

    Each is held in units of 1/64, from 0.0 to 3.984375 (255/64); the second
    is held twice by the camera."""

    first: float
    second: float
    third: float


class Acceleration(NamedTuple):
    """The three accelerometer readings the firmware keeps: raw signed
    10-bit values, -512 to 511, in the accelerometer's own units."""

    x: int
    y: int
    z: int


# ---- the exports the controls call ----------------------------------------


def _not_bound(*arguments: Any) -> int:
    raise AssertionError("the library's exports are bound when a camera opens")


# The library's exports, bound into this module's globals when a camera
# opens (the library is the process's one): a global is the cheapest name
# for the interpreter to call, where a camera's attribute is looked up anew
# on every call.
_EnableAE: Callable[..., int] = _not_bound
_DisableAE: Callable[..., int] = _not_bound
_EnableAWB: Callable[..., int] = _not_bound
_DisableAWB: Callable[..., int] = _not_bound
_GetExposureTime: Callable[..., int] = _not_bound
_SetExposureTime: Callable[..., int] = _not_bound
_GetGlobalGain: Callable[..., int] = _not_bound
_SetGlobalGain: Callable[..., int] = _not_bound
_GetColorGain: Callable[..., int] = _not_bound
_SetColorGain: Callable[..., int] = _not_bound
_GetGPIOValue: Callable[..., int] = _not_bound
_SetGPIOValue: Callable[..., int] = _not_bound
_GetAccMeterValue: Callable[..., int] = _not_bound
_SWUnlock: Callable[..., int] = _not_bound
_SWLock: Callable[..., int] = _not_bound
_ReadFlash: Callable[..., int] = _not_bound
_WriteFlash: Callable[..., int] = _not_bound
_CONTROL_EXPORTS = (
    "EnableAE", "DisableAE", "EnableAWB", "DisableAWB", "GetExposureTime", "SetExposureTime",
    "GetGlobalGain", "SetGlobalGain", "GetColorGain", "SetColorGain", "GetGPIOValue",
    "SetGPIOValue", "GetAccMeterValue", "SWUnlock", "SWLock", "ReadFlash", "WriteFlash",
)


def _bind_exports(functions: Dict[str, Callable[..., int]]) -> None:
    names = globals()
    for name in _CONTROL_EXPORTS:
        if names["_" + name] is not functions[name]:
            names["_" + name] = functions[name]


# ---- argument checks: before any call into the library --------------------

# The controls check the common form of a value inline (a float, or an int,
# in range) and hand every other form to these, which take what they always
# took and say why they refuse the rest.


def _integer(value: Any, what: str, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{what} must be {low} to {high}, not {value}")
    return value


def _number(value: Any, what: str) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{what} must be a number, not {type(value).__name__}")
    number = float(value)
    if math.isnan(number):
        raise ValueError(f"{what} must be a number, not NaN")
    return number


def _shown(bound: float) -> str:
    """1000000 and 3.984375 as people write them."""
    return str(int(bound)) if bound == int(bound) else repr(bound)


def _in_range(value: Any, what: str, bounds: Tuple[float, float]) -> float:
    number = _number(value, what)
    low, high = bounds
    if not low <= number <= high:
        raise ValueError(f"{what} must be {_shown(low)} to {_shown(high)}, not {value!r}")
    return number


def _checked(result: int, name: str) -> None:
    if result != 0:
        raise error_for(result, PREFIX + name)


_ENUMERATION_FAILED = -10


def _checked_on_this_thread(result: int, name: str) -> None:
    """As _checked; an enumeration that fails on another thread than the one
    that loaded the library says that this is why."""
    loader = STATE.loading_thread
    if result == _ENUMERATION_FAILED and loader is not None and loader is not threading.current_thread():
        error = error_for(result, PREFIX + name)
        error.args = (f"{error}: the library works on the thread that loaded it ({loader.name}), "
                      f"not on {threading.current_thread().name}; call zmra from that thread",)
        raise error
    _checked(result, name)


# ---- the listing and the selection, in the package's state ----------------


def _read_name(index: int) -> str:
    lib = library()
    for units in _NAME_UNITS:
        buffer = (ctypes.c_uint16 * units)()
        result = lib.call("GetDevicename", index, buffer, units)
        if result == -11 and units != _NAME_UNITS[-1]:
            continue  # longer than the buffer
        _checked(result, "GetDevicename")
        break
    length = next((i for i, unit in enumerate(buffer) if unit == 0), len(buffer))
    encoding = "utf-16-le" if sys.byteorder == "little" else "utf-16-be"
    return bytes(memoryview(buffer)[:length]).decode(encoding, errors="replace")


def _enumerate() -> List[CameraInfo]:
    """Enumerates under the package's lock and keeps the listing."""
    with STATE.lock:
        # An enumeration drops the library's selection, failed or not.
        STATE.selected = None
        count = ctypes.c_int32(0)
        try:
            result = library().call("EnumDevice", ctypes.byref(count))
            if result == -10 and thread_lacks_com():
                raise EnumerationError(
                    PREFIX + "EnumDevice", result,
                    "this thread has not initialised COM, which is per thread on Windows: call "
                    "CoInitializeEx on it first, or use the package from the thread that loaded it")
            _checked_on_this_thread(result, "EnumDevice")
            names = [_read_name(index) for index in range(count.value)]
            joined = join_listing(names, system_devices(library(), names, STATE.simulated_count))
        except BaseException:
            STATE.listing = []
            STATE.listing_error = "the cameras could not be enumerated again"
            raise
        STATE.listing = [CameraInfo(*camera) for camera in joined]
        STATE.listing_error = None
        return list(STATE.listing)


def cameras() -> List[CameraInfo]:
    """Enumerates the system's cameras (at most 10) and lists them, each
    with its identity.

    An open ``Camera`` whose identity is no longer listed raises
    ``CameraGoneError`` from then on (until a rescan finds it again).

    Raises:
        EnumerationError: the system's device enumeration failed.
        CameraError: the system's listing disagrees with the library's (a
            camera came or went while they were read).
    """
    return _enumerate()


def _chosen(listed: List[CameraInfo], index: Optional[int], identity: Optional[str],
            serial: Optional[str], port: Optional[str]) -> Optional[CameraInfo]:
    """The camera that ``open``'s arguments name, or None for an index
    beyond the list (which the library then refuses)."""
    if identity is not None:
        found = [camera for camera in listed if camera.identity == identity]
        if not found:
            raise CameraGoneError(f"camera {identity} is not listed (unplugged?)")
        return found[0]
    for value, field in ((serial, "serial"), (port, "port")):
        if value is None:
            continue
        found = [camera for camera in listed if getattr(camera, field) == value]
        if len(found) != 1:
            raise ValueError(f"{len(found)} listed cameras have {field} {value!r}; the cameras are: "
                             + ", ".join(camera.identity for camera in listed))
        return found[0]
    chosen = 0 if index is None else index
    return listed[chosen] if 0 <= chosen < len(listed) else None


def open(index: Optional[int] = None, sensor_type: int = 0, *, identity: Optional[str] = None,
         serial: Optional[str] = None, port: Optional[str] = None, sensor: int = 0) -> "Camera":
    """Enumerates the cameras, selects one and returns it.

    Args:
        index: the camera's position in the list of ``cameras()``, from 0
            (0 when nothing else names the camera).
        identity: the camera's ``CameraInfo.identity`` ("serial:...",
            "port:1-2", "sim:1").
        serial, port: the camera's USB serial number or port path, which one
            listed camera alone must have.
        sensor_type: the image sensor model, 0 or 1; it chooses the sensor's
            bus address and registers (another value raises ValueError).
        sensor: which sensor the exposure and gains address (see
            ``Camera.sensor``).

    Give at most one of index, identity, serial and port. Several cameras
    may be open at once; the camera works as a context manager that closes
    it.

    Raises:
        BadIndexError: no camera has that index ("no cameras found" when
            none is listed at all).
        CameraGoneError: no listed camera has that identity.
        EnumerationError: the system's device enumeration failed.
        ValueError: an argument outside its range, more than one way of
            naming the camera, or a serial or port that not exactly one
            camera has (no call is made for the first two).
    """
    given = [name for name, value in (("index", index), ("identity", identity), ("serial", serial),
                                      ("port", port)) if value is not None]
    if len(given) > 1:
        raise ValueError("name the camera one way, not by " + " and ".join(given))
    if index is not None:
        _integer(index, "index", _INT32_MIN, _INT32_MAX)
    for value, what in ((identity, "identity"), (serial, "serial"), (port, "port")):
        if value is not None and not isinstance(value, str):
            raise TypeError(f"{what} must be a string, not {type(value).__name__}")
    _integer(sensor_type, "sensor_type", 0, 1)
    _integer(sensor, "sensor", 0, 2)
    with STATE.lock:
        listed = _enumerate()
        if not listed and identity is None and serial is None and port is None:
            raise _no_cameras()
        chosen = _chosen(listed, index, identity, serial, port)
        lib = library()
        if chosen is None:
            # Beyond the list: the library says so, and selects nothing.
            _checked(lib.call("SelectDevice", index), "SelectDevice")
            raise AssertionError("the library selected a camera beyond its list")
        camera = Camera._opened(chosen, sensor_type, sensor)
        camera._select()
        return camera


class WriteOnly:
    """What a set-only control reads as for a type checker: nothing usable
    (reading one raises AttributeError)."""


# The controls whose setter takes other values than the getter gives are
# properties all the same, so that reading and setting them run the
# camera's method straight from the interpreter's own property code; the
# overloads below are for type checkers only.


class _SetOnly(property):
    """A control the camera takes but cannot report (``auto_exposure``):
    typed so that reading it does not pass for a ``bool``."""

    def __init__(self, name: str, setter: Callable[["Camera", bool], None], doc: str):
        def refuse(camera: "Camera") -> NoReturn:
            raise AttributeError(f"{name} is set-only: the camera cannot report it")

        super().__init__(refuse, setter, None, doc)

    if TYPE_CHECKING:
        @overload  # type: ignore[override]
        def __get__(self, camera: None, owner: Any) -> "_SetOnly": ...
        @overload
        def __get__(self, camera: "Camera", owner: Any) -> WriteOnly: ...
        def __get__(self, camera: Optional["Camera"], owner: Any) -> Union["_SetOnly", WriteOnly]: ...
        def __set__(self, camera: "Camera", on: bool) -> None: ...


class _ColorGainsControl(property):
    """The three colour gains as factors, 0.0 to 3.984375 in steps of
    1/64 (1.0 is unity). Set them with any three numbers of 0.0 to
    3.984375 (a tuple, a list, a ``ColorGains``); each is rounded to the
    nearest 1/64.

    Raises:
        ValueError: not three values, or one of them NaN or outside 0.0 to
            3.984375 (no call is made).
        ReadError, WriteError: a register transfer failed.
    """

    def __init__(self, getter: Callable[["Camera"], ColorGains],
                 setter: Callable[["Camera", Iterable[float]], None]):
        super().__init__(getter, setter, None, _ColorGainsControl.__doc__)

    if TYPE_CHECKING:
        @overload  # type: ignore[override]
        def __get__(self, camera: None, owner: Any) -> "_ColorGainsControl": ...
        @overload
        def __get__(self, camera: "Camera", owner: Any) -> ColorGains: ...
        def __get__(self, camera: Optional["Camera"],
                    owner: Any) -> Union["_ColorGainsControl", ColorGains]: ...
        # Any three numbers: a tuple, a list, a ColorGains.
        def __set__(self, camera: "Camera", gains: Iterable[float]) -> None: ...


def _no_cameras() -> BadIndexError:
    error = BadIndexError(PREFIX + "SelectDevice", -12, "no cameras found")
    error.args = ("no cameras found (zmra.simulated(n) gives n simulated cameras without hardware)",)
    return error


class Camera:
    """One camera, known by its identity. Get one from ``zmra.open``; close
    it, or use it in a ``with`` block. Several may be open at once.

    Every control talks to the camera at once: nothing the camera holds is
    cached (only what the system says of a standard property's range, until
    the next rescan), and a failure raises the ``CameraError`` subclass of the
    library's result code.
    """

    _info: CameraInfo
    _sensor_type: int
    _sensor: int
    _sensor_argument: ctypes.c_int32
    _closed_why: Optional[str]
    _exports: Dict[str, Callable[..., int]]
    _selection: Tuple[Any, ...]
    # Out-parameters and the flash buffer, made once.
    _floats: Tuple[ctypes.c_float, ctypes.c_float, ctypes.c_float]
    _ints: Tuple[ctypes.c_int32, ctypes.c_int32, ctypes.c_int32]
    _byte: ctypes.c_uint8
    _flash: "ctypes.Array[ctypes.c_uint8]"
    _flash_prefixes: Tuple[memoryview, ...]
    gpio: "GpioPins"
    """The two GPIO pins: ``gpio[1]`` and ``gpio[2]``."""
    pu: "StandardProperties"
    """The processing-unit properties: ``pu["brightness"]``."""
    ct: "StandardProperties"
    """The camera-terminal properties: ``ct["exposure"]``."""

    def __init__(self) -> None:
        raise TypeError("use zmra.open() to open a camera")

    @classmethod
    def _opened(cls, info: CameraInfo, sensor_type: int, sensor: int) -> "Camera":
        camera = cls.__new__(cls)
        camera._info = info
        camera._sensor_type = sensor_type
        camera._sensor = sensor
        camera._sensor_argument = ctypes.c_int32(sensor)
        camera._closed_why = None
        # What a call needs, made once: the bound exports, the selection it
        # leaves in the package's state (compared by identity, so that a
        # call whose camera is still selected goes straight to the library),
        # the sensor as a ctypes argument, and the out-parameters and the
        # flash read's buffer, which the package's lock keeps to one call at
        # a time.
        camera._exports = library().functions
        _bind_exports(camera._exports)
        camera._selection = (info.identity, sensor_type)
        camera._floats = (ctypes.c_float(), ctypes.c_float(), ctypes.c_float())
        camera._ints = (ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32())
        camera._byte = ctypes.c_uint8()
        camera._flash = (ctypes.c_uint8 * FLASH_BYTES)()
        # The buffer's first 0 to 256 bytes, each a view ready to copy out.
        whole = memoryview(camera._flash).cast("B")
        camera._flash_prefixes = tuple(whole[:size] for size in range(FLASH_BYTES + 1))
        camera.gpio = GpioPins(camera)
        camera.pu = StandardProperties(camera, "PU", PROCESSING_UNIT_NAMES)
        camera.ct = StandardProperties(camera, "CT", CAMERA_TERMINAL_NAMES)
        return camera

    # ---- identity and lifetime ----

    @property
    def index(self) -> int:
        """The camera's index in the last listing that had it."""
        return self._info.index

    @property
    def identity(self) -> str:
        """The camera's identity (see ``CameraInfo.identity``)."""
        return self._info.identity

    @property
    def info(self) -> CameraInfo:
        """The camera's entry in the last listing that had it."""
        return self._info

    @property
    def name(self) -> str:
        """The camera's display name (see ``CameraInfo.name``)."""
        return self._info.name

    @property
    def sensor_type(self) -> int:
        """The sensor model given to ``open``: 0 or 1."""
        return self._sensor_type

    @property
    def sensor(self) -> int:
        """Which sensor ``exposure_ms``, ``global_gain`` and ``color_gains``
        address: 0 the first (default), 1 the second, 2 both. With 2, reads
        of the exposure and gain answer from the first sensor, and the colour
        gains are read from the first block and written to both."""
        return self._sensor

    @sensor.setter
    def sensor(self, value: int) -> None:
        self._sensor = _integer(value, "sensor", 0, 2)
        self._sensor_argument = ctypes.c_int32(value)

    @property
    def closed(self) -> bool:
        """Whether the camera was closed, or the last enumeration failed."""
        return self._closed_why is not None or STATE.listing_error is not None

    @property
    def gone(self) -> bool:
        """Whether the last listing lacks the camera's identity."""
        return all(camera.identity != self.identity for camera in STATE.listing)

    def close(self) -> None:
        """Closes the camera. Closing twice is harmless."""
        self._lose("it was closed")

    def __enter__(self) -> "Camera":
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.close()

    def __repr__(self) -> str:
        state = " closed" if self.closed else ""
        return f"<zmra.Camera {self.identity} {self.name!r}{state}>"

    def _lose(self, why: str) -> None:
        if self._closed_why is None:
            self._closed_why = why
        # Never the state's selection again: every call checks it and fails.
        self._selection = (None,)

    def _select(self) -> None:
        """Makes the library address this camera; under the package's lock."""
        if self._closed_why is not None:
            raise CameraClosedError(f"camera {self.identity}: {self._closed_why}")
        if STATE.listing_error is not None:
            raise CameraClosedError(f"camera {self.identity}: {STATE.listing_error}")
        listed = next((camera for camera in STATE.listing if camera.identity == self.identity), None)
        if listed is None:
            raise CameraGoneError(f"camera {self.identity} is gone: the last listing of the cameras "
                                  "lacks it (unplugged?); nothing was sent to any camera")
        self._info = listed  # its index in this listing
        if STATE.selected != self._selection:
            STATE.selected = None
            _checked(self._exports["SelectDevice"](listed.index), "SelectDevice")
            _checked(self._exports["SetSensorType"](self._sensor_type), "SetSensorType")
        STATE.selected = self._selection

    # Every control spells out its call: the package's lock; the camera
    # selected again only when the state's selection is not this camera's
    # own (another camera was used, or an enumeration dropped it); the bound
    # export, with the out-parameters read before the lock is let go; the
    # result checked after. A helper for it would be one more Python call
    # per control, a quarter of what the package may add to the call.

    # ---- exposure and gains ----

    @property
    def exposure_ms(self) -> float:
        """The sensor's exposure time in milliseconds.

        The sensor counts the exposure in whole lines, 0 to 65535; the
        firmware's clock and line length convert them (with 24 MHz and 1000
        clocks a line, one line is 1/24 ms and 480 lines are 20.0 ms).
        Setting takes 0 to 1000000 ms and rounds to the nearest line; the
        camera holds at most 65535 lines, so a longer time reads back as
        65535 lines.

        Raises:
            ValueError: setting NaN or a time outside 0 to 1000000 ms (no
                call is made).
            BadArgumentError: a sensor type other than 0 or 1, or a firmware
                clock of 0.
            ReadError, WriteError: a register transfer failed.
        """
        out = self._floats[0]
        _TAKE()
        try:
            if STATE.selected is not self._selection:
                self._select()
            result = _GetExposureTime(self._sensor_argument, out)
            value: float = out.value
        finally:
            _GIVE(True)
        if result:
            raise error_for(result, PREFIX + "GetExposureTime")
        return value

    @exposure_ms.setter
    def exposure_ms(self, milliseconds: float) -> None:
        low, high = EXPOSURE_MS_RANGE
        if type(milliseconds) is not float or not low <= milliseconds <= high:
            milliseconds = _in_range(milliseconds, "exposure_ms", EXPOSURE_MS_RANGE)
        _TAKE()
        try:
            if STATE.selected is not self._selection:
                self._select()
            result = _SetExposureTime(self._sensor_argument, milliseconds)
        finally:
            _GIVE(True)
        if result:
            raise error_for(result, PREFIX + "SetExposureTime")

    @property
    def global_gain(self) -> float:
        """The image sensor's gain as a factor, 1.0 (unity) to 31.0.

        Steps are 1/16 below 2.0, 1/8 from 2.0 to 4.0, and so on; setting
        rounds to the nearest step, so a power of two is set one step below
        itself (2.0 reads back as 1.9375). Setting takes 1.0 to 32.0; above
        31.0 the camera holds 31.0.

        Raises:
            ValueError: setting NaN or a gain outside 1.0 to 32.0 (no call is
                made).
            SensorTypeError: a sensor type other than 0 or 1.
            ReadError, WriteError: the register transfer failed.
        """
        out = self._floats[0]
        _TAKE()
        try:
            if STATE.selected is not self._selection:
                self._select()
            result = _GetGlobalGain(self._sensor_argument, out)
            value: float = out.value
        finally:
            _GIVE(True)
        if result:
            raise error_for(result, PREFIX + "GetGlobalGain")
        return value

    @global_gain.setter
    def global_gain(self, gain: float) -> None:
        low, high = GLOBAL_GAIN_RANGE
        if type(gain) is not float or not low <= gain <= high:
            gain = _in_range(gain, "global_gain", GLOBAL_GAIN_RANGE)
        _TAKE()
        try:
            if STATE.selected is not self._selection:
                self._select()
            result = _SetGlobalGain(self._sensor_argument, gain)
        finally:
            _GIVE(True)
        if result:
            raise error_for(result, PREFIX + "SetGlobalGain")

    def _get_color_gains(self) -> ColorGains:
        first, second, third = self._floats
        _TAKE()
        try:
            if STATE.selected is not self._selection:
                self._select()
            result = _GetColorGain(self._sensor_argument, first, second, third)
            gains = _new_tuple(ColorGains, (first.value, second.value, third.value))
        finally:
            _GIVE(True)
        if result:
            raise error_for(result, PREFIX + "GetColorGain")
        return gains

    def _set_color_gains(self, gains: Iterable[float]) -> None:
        values = tuple(gains)
        try:
            first, second, third = values
        except ValueError:
            raise ValueError(f"color_gains takes three gains, not {len(values)}") from None
        low, high = COLOR_GAIN_RANGE
        if not (type(first) is float and type(second) is float and type(third) is float
                and low <= first <= high and low <= second <= high and low <= third <= high):
            first, second, third = (_in_range(value, "color gain", COLOR_GAIN_RANGE) for value in values)
        _TAKE()
        try:
            if STATE.selected is not self._selection:
                self._select()
            result = _SetColorGain(self._sensor_argument, first, second, third)
        finally:
            _GIVE(True)
        if result:
            raise error_for(result, PREFIX + "SetColorGain")

    color_gains = _ColorGainsControl(_get_color_gains, _set_color_gains)

    # ---- automatic exposure and white balance: set-only ----

    def _set_auto_exposure(self, on: bool) -> None:
        if on is True:
            export, name = _EnableAE, "EnableAE"
        elif on is False:
            export, name = _DisableAE, "DisableAE"
        else:
            raise _not_a_switch(on, "auto_exposure")
        _TAKE()
        try:
            if STATE.selected is not self._selection:
                self._select()
            result = export()
        finally:
            _GIVE(True)
        if result:
            raise error_for(result, PREFIX + name)

    def _set_auto_white_balance(self, on: bool) -> None:
        if on is True:
            export, name = _EnableAWB, "EnableAWB"
        elif on is False:
            export, name = _DisableAWB, "DisableAWB"
        else:
            raise _not_a_switch(on, "auto_white_balance")
        _TAKE()
        try:
            if STATE.selected is not self._selection:
                self._select()
            result = export()
        finally:
            _GIVE(True)
        if result:
            raise error_for(result, PREFIX + name)

    auto_exposure = _SetOnly("auto_exposure", _set_auto_exposure,
        doc="""The firmware's automatic exposure, on (True) or off (False).

        Set-only: the camera cannot report whether it is on, so reading it
        raises AttributeError.

        Raises:
            WriteError: the register write failed.""")

    auto_white_balance = _SetOnly("auto_white_balance", _set_auto_white_balance,
        doc="""The firmware's automatic white balance, on (True) or off
        (False).

        Set-only: the camera cannot report whether it is on, so reading it
        raises AttributeError.

        Raises:
            WriteError: the register write failed.""")

    # ---- accelerometer and register lock ----

    def accelerometer(self) -> Acceleration:
        """Reads the three accelerometer readings, each -512 to 511.

        Raises:
            ReadError: a register read failed.
        """
        x, y, z = self._ints
        _TAKE()
        try:
            if STATE.selected is not self._selection:
                self._select()
            result = _GetAccMeterValue(x, y, z)
            read = _new_tuple(Acceleration, (x.value, y.value, z.value))
        finally:
            _GIVE(True)
        if result:
            raise error_for(result, PREFIX + "GetAccMeterValue")
        return read

    def lock(self, code: Optional[int] = None) -> None:
        """Locks the controller's registers: clears the lock bit (0x40 of its
        lock register), leaving the register's other bits as they are.

        Args:
            code: the 16-bit guard code, 0 to 0xFFFF; ``None`` gives
                ``DEFAULT_GUARD_CODE``, the library's default.

        Raises:
            ValueError: a code outside 0 to 0xFFFF (no call is made).
            GuardCodeError: the code is not the library's.
            ReadError, WriteError: a register transfer failed.
        """
        argument = _DEFAULT_GUARD_ARGUMENT if code is None else _guard_code(code)
        _TAKE()
        try:
            if STATE.selected is not self._selection:
                self._select()
            result = _SWLock(argument)
        finally:
            _GIVE(True)
        if result:
            raise error_for(result, PREFIX + "SWLock")

    def unlock(self, code: Optional[int] = None) -> None:
        """Unlocks the controller's registers: sets the lock bit (0x40 of its
        lock register), leaving the register's other bits as they are.

        Takes and raises as ``lock``.
        """
        argument = _DEFAULT_GUARD_ARGUMENT if code is None else _guard_code(code)
        _TAKE()
        try:
            if STATE.selected is not self._selection:
                self._select()
            result = _SWUnlock(argument)
        finally:
            _GIVE(True)
        if result:
            raise error_for(result, PREFIX + "SWUnlock")

    # ---- flash ----

    def read_flash(self, size: int = FLASH_BYTES) -> bytes:
        """Reads ``size`` bytes (0 to 256) of the camera's flash area from
        its start.

        Raises:
            ValueError: a size outside 0 to 256 (no call is made).
            FlashError: the camera gave fewer bytes; ``data`` holds those it
                gave.
        """
        # The default, the whole area, is known by identity.
        if size is not FLASH_BYTES and (type(size) is not int or not 0 <= size <= FLASH_BYTES):
            size = _integer(size, "size", 0, FLASH_BYTES)
        _TAKE()
        try:
            if STATE.selected is not self._selection:
                self._select()
            got = _ReadFlash(self._flash, _SMALL_ARGUMENTS[size])
            # Copied out under the lock: the buffer is the camera's, for
            # every read.
            data = self._flash_prefixes[size].tobytes()
        finally:
            _GIVE(True)
        if got != size:
            count = max(got, 0)
            raise FlashError(PREFIX + "ReadFlash", f"the camera gave {count} of {size} bytes", got,
                             data[:count])
        return data

    def write_flash(self, data: Union[bytes, bytearray, memoryview]) -> None:
        """Writes ``data`` (at most 256 bytes) to the camera's flash area
        from its start.

        Raises:
            ValueError: more than 256 bytes (no call is made).
            FlashError: the camera did not take them all; the flash may hold
                part of them.
        """
        if type(data) is not bytes:
            data = memoryview(data).tobytes()  # any buffer, by its bytes
        size = len(data)
        if size > FLASH_BYTES:
            raise ValueError(f"the flash takes at most {FLASH_BYTES} bytes, not {size}")
        _TAKE()
        try:
            if STATE.selected is not self._selection:
                self._select()
            written = _WriteFlash(data, _SMALL_ARGUMENTS[size])
        finally:
            _GIVE(True)
        if written != size:
            raise FlashError(PREFIX + "WriteFlash",
                             f"the camera did not take the {size} bytes (the flash may hold part of them)",
                             written)


def _not_a_switch(on: Any, what: str) -> TypeError:
    return TypeError(f"{what} takes True or False, not {on!r}")


# ctypes takes an argument of its own type as it is, where it converts a
# Python number on every call: the arguments that a camera or the package
# fixes are made once.
_DEFAULT_GUARD_ARGUMENT = ctypes.c_int32(DEFAULT_GUARD_CODE)
# 0 to 256: GPIO values and flash sizes.
_SMALL_ARGUMENTS = tuple(ctypes.c_int32(value) for value in range(FLASH_BYTES + 1))
_PIN_ARGUMENTS = {1: _SMALL_ARGUMENTS[1], 2: _SMALL_ARGUMENTS[2]}

_Fields = TypeVar("_Fields", ColorGains, Acceleration)
# A NamedTuple made from a tuple of its fields without running its Python
# __new__ (what its _make does).
_new_tuple: Callable[[Type[_Fields], Tuple[Any, ...]], _Fields] = tuple.__new__


def _guard_code(code: int) -> int:
    return _integer(code, "code", 0, 0xFFFF)


class GpioPins:
    """The controller's two GPIO pins, ``gpio[1]`` and ``gpio[2]``: the
    value register of each, 0 to 255.

    Raises:
        ValueError: a pin other than 1 or 2, or a value outside 0 to 255 (no
            call is made).
        ReadError, WriteError: the register transfer failed.
    """

    pins: Tuple[int, int] = (1, 2)

    def __init__(self, camera: Camera):
        self._camera = camera

    def __getitem__(self, pin: int) -> int:
        argument: Any = _PIN_ARGUMENTS.get(pin) if type(pin) is int else None
        if argument is None:
            argument = _pin(pin)
        camera = self._camera
        out = camera._byte
        _TAKE()
        try:
            if STATE.selected is not camera._selection:
                camera._select()
            result = _GetGPIOValue(argument, out)
            value: int = out.value
        finally:
            _GIVE(True)
        if result:
            raise error_for(result, PREFIX + "GetGPIOValue")
        return value

    def __setitem__(self, pin: int, value: int) -> None:
        argument: Any = _PIN_ARGUMENTS.get(pin) if type(pin) is int else None
        if argument is None:
            argument = _pin(pin)
        if type(value) is not int or not 0 <= value <= 255:
            value = _integer(value, "GPIO value", 0, 255)
        value_argument = _SMALL_ARGUMENTS[value]
        camera = self._camera
        _TAKE()
        try:
            if STATE.selected is not camera._selection:
                camera._select()
            result = _SetGPIOValue(argument, value_argument)
        finally:
            _GIVE(True)
        if result:
            raise error_for(result, PREFIX + "SetGPIOValue")


def _pin(pin: Any) -> int:
    if isinstance(pin, bool) or not isinstance(pin, int) or pin not in GpioPins.pins:
        raise ValueError(f"GPIO pins are 1 and 2, not {pin!r}")
    return pin


# Windows gives the standard properties' ranges through every camera's
# capture filter; Linux through a camera's video node.
_RANGES_FROM_FILTERS = sys.platform == "win32"


def _system_range(info: CameraInfo, camera_terminal: bool,
                  number: int) -> Optional[Tuple[int, int, int, int, Dict[int, str]]]:
    """(minimum, maximum, step, default, menu) from the system, or None."""
    if _RANGES_FROM_FILTERS:
        from ._windows_ranges import property_range

        return property_range(info.index, info.name, camera_terminal, number)
    return platform_property_range(library(), info.node or "", camera_terminal, number)


class PropertyRange(NamedTuple):
    """What the system says of one standard property: its ``minimum``,
    ``maximum``, ``step`` and ``default`` in the property's own units, and
    the names of a menu's values (``{0: "Disabled", 1: "50 Hz"}``; empty
    for other properties)."""

    minimum: int
    maximum: int
    step: int
    default: int
    menu: Dict[int, str] = {}


# A property's kept range before the system was asked, told apart by
# identity (no range has its minimum above its maximum).
_NOT_ASKED: Tuple[int, int] = (1, 0)
# The keys looked up as they are: a bool or a float would equal an id.
_KEY_TYPES = frozenset((str, int))


class StandardProperties(Mapping):  # type: ignore[type-arg]
    """The camera's standard video properties of one set, by name or by id:
    ``pu["brightness"]``, ``pu[0]``, ``ct["exposure"] = -6``.

    ``pu`` is the processing unit (the system's video-processing-amplifier
    set), ``ct`` the camera terminal (its camera-control set). Ids and values
    pass through unchanged, so their ranges and units are the system's and
    the camera's. Names ignore case, "-", "_" and blanks.

    A read-only ``Mapping`` of the properties this camera has, by name:
    ``"zoom" in camera.ct``, ``keys()``, ``items()`` and ``dict(camera.pu)``
    read every property once and leave out those the camera refuses.
    ``range(name)`` gives what the system says of a property's values.

    Raises:
        KeyError: an unknown name (no call is made).
        ValueError: an id below 0, a value outside 32 bits, or outside the
            range the system gives for the property (no call is made).
        PropertyReadError, PropertyWriteError: the camera refused the request,
            for example for a property it lacks; the message names the
            property ("pu 'gain': property read failed (-23)").
    """

    def __init__(self, camera: Camera, kind: str, names: Tuple[str, ...]):
        self._camera = camera
        self._kind = kind
        self._get = f"Get{kind}PropVal"
        self._set = f"Set{kind}PropVal"
        self._get_export = camera._exports[self._get]
        self._set_export = camera._exports[self._set]
        self.names = names
        """The known names, in id order."""
        # Each name as listed and each of their ids -> (id, the id as ctypes'
        # own argument); other spellings and ids take id_of.
        self._known: Dict[Union[str, int], Tuple[int, Any]] = {}
        for number, name in enumerate(names):
            self._known[name] = self._known[number] = (number, ctypes.c_int32(number))
        # The (minimum, maximum) the system gave for each property asked
        # (None: it gave none), kept for the camera's listing entry they were
        # asked with: a rescan, which a replugged camera needs, asks again.
        self._ranges: Dict[int, Optional[Tuple[int, int]]] = {}
        self._ranges_of: Optional[CameraInfo] = None

    def id_of(self, key: Union[str, int]) -> int:
        """The property id of a name, or the id itself."""
        if isinstance(key, str):
            found = property_id(self.names, key)
            if found is None:
                raise KeyError(f"unknown {self._kind.lower()} property {key!r}; known: "
                               + ", ".join(self.names) + ", or an id")
            return found
        return _integer(key, "property id", 0, _INT32_MAX)

    def _entry(self, key: Union[str, int]) -> Tuple[int, Any]:
        """(id, argument) of a key that is not a listed name or its id."""
        number = self.id_of(key)
        return self._known.get(number, (number, number))

    def _named(self, key: Union[str, int]) -> str:
        """``pu 'gain'``: the property as the user wrote it."""
        return f"{self._kind.lower()} {key!r}"

    def _refused(self, key: Union[str, int], error: CameraError) -> CameraError:
        error.args = (f"{self._named(key)}: {error.words} ({error.code})",)
        return error

    def __getitem__(self, key: Union[str, int]) -> int:
        entry = self._known.get(key) if type(key) in _KEY_TYPES else None
        _, argument = entry if entry is not None else self._entry(key)
        camera = self._camera
        out = camera._ints[0]
        export = self._get_export
        try:
            _TAKE()
            try:
                if STATE.selected is not camera._selection:
                    camera._select()
                result = export(argument, out)
                value: int = out.value
            finally:
                _GIVE(True)
            if result:
                raise error_for(result, PREFIX + self._get)
        except CameraError as error:
            raise self._refused(key, error) from None
        return value

    def __setitem__(self, key: Union[str, int], value: int) -> None:
        entry = self._known.get(key) if type(key) in _KEY_TYPES else None
        number, argument = entry if entry is not None else self._entry(key)
        if type(value) is not int or not _INT32_MIN <= value <= _INT32_MAX:
            value = _integer(value, "property value", _INT32_MIN, _INT32_MAX)
        camera = self._camera
        if camera._info.node or _RANGES_FROM_FILTERS:  # where the system can give a range
            bounds = self._ranges.get(number, _NOT_ASKED) if self._ranges_of is camera._info else _NOT_ASKED
            if bounds is _NOT_ASKED:
                bounds = self._ask_range(number)
            if bounds is not None and not bounds[0] <= value <= bounds[1]:
                raise ValueError(f"{self._named(key)} must be {bounds[0]} to {bounds[1]} "
                                 f"(the camera's range), not {value}")
        export = self._set_export
        try:
            _TAKE()
            try:
                if STATE.selected is not camera._selection:
                    camera._select()
                result = export(argument, value)
            finally:
                _GIVE(True)
            if result:
                raise error_for(result, PREFIX + self._set)
        except CameraError as error:
            raise self._refused(key, error) from None

    def _ask_range(self, number: int) -> Optional[Tuple[int, int]]:
        """The (minimum, maximum) the system gives for a property now, kept
        for the camera's listing entry."""
        self.range(number)
        return self._ranges.get(number)

    def range(self, key: Union[str, int]) -> Optional[PropertyRange]:
        """The system's range of a property on this camera, or ``None`` where
        the system gives none (a camera without a video node on Linux, a
        filter without the property's interface on Windows, a property the
        camera lacks). On Linux it comes from the camera's V4L2 node, on
        Windows from its capture filter's ``GetRange``; setting the property
        keeps to the range it gave last."""
        number = self.id_of(key)
        info = self._camera.info
        if not (info.node or _RANGES_FROM_FILTERS):
            return None
        answer = _system_range(info, self._kind == "CT", number)
        if self._ranges_of is not info:
            self._ranges, self._ranges_of = {}, info
        self._ranges[number] = None if answer is None else (answer[0], answer[1])
        if answer is None:
            return None
        minimum, maximum, step, default, menu = answer
        return PropertyRange(minimum, maximum, step, default, menu)

    def _present(self) -> Iterator[Tuple[str, int]]:
        for name in self.names:
            try:
                yield name, self[name]
            except PropertyReadError:
                continue  # a property this camera lacks

    def __iter__(self) -> Iterator[str]:
        return (name for name, _ in self._present())

    def __len__(self) -> int:
        return sum(1 for _ in self._present())

    def __contains__(self, key: object) -> bool:
        if not isinstance(key, (str, int)) or isinstance(key, bool):
            return False
        try:
            self[key]
        except (KeyError, ValueError, PropertyReadError):
            return False
        return True
