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

The library initialises COM (on Linux, its stand-in) only for the thread
that loads it: enumerate from the thread that first used the package. From
another thread the enumeration fails with ``EnumerationError``.
"""

from __future__ import annotations

import ctypes
import math
import sys
from typing import Any, Iterable, List, NamedTuple, Optional, Tuple, Union

from ._errors import CameraClosedError, CameraGoneError, FlashError, error_for
from ._identity import join_listing, system_devices
from ._library import PREFIX, library
from ._properties import CAMERA_TERMINAL_NAMES, PROCESSING_UNIT_NAMES, property_id
from ._state import STATE

#: The guard code of ``lock`` and ``unlock`` that the library is built with
#: unless it was configured with another ``ZMRA_SW_GUARD_CODE``.
DEFAULT_GUARD_CODE = 0xA55A

#: The most bytes one flash read or write moves: the whole flash area.
FLASH_BYTES = 256

_INT32_MIN, _INT32_MAX = -(2**31), 2**31 - 1
_NAME_UNITS = (256, 4096)  # name buffer sizes, in UTF-16 units: usual, then generous


class CameraInfo(NamedTuple):
    """One entry of the camera list."""

    index: int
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


# ---- argument checks: before any call into the library --------------------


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


def _checked(result: int, name: str) -> None:
    if result != 0:
        raise error_for(result, PREFIX + name)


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
            _checked(library().call("EnumDevice", ctypes.byref(count)), "EnumDevice")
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
            bus address and registers. The library stores any value; the
            exposure then raises ``BadArgumentError`` and the gain
            ``SensorTypeError`` for one other than 0 or 1.
        sensor: which sensor the exposure and gains address (see
            ``Camera.sensor``).

    Give at most one of index, identity, serial and port. Several cameras
    may be open at once; the camera works as a context manager that closes
    it.

    Raises:
        BadIndexError: no camera has that index.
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
    _integer(sensor_type, "sensor_type", _INT32_MIN, _INT32_MAX)
    _integer(sensor, "sensor", 0, 2)
    with STATE.lock:
        listed = _enumerate()
        chosen = _chosen(listed, index, identity, serial, port)
        lib = library()
        if chosen is None:
            # Beyond the list: the library says so, and selects nothing.
            _checked(lib.call("SelectDevice", index), "SelectDevice")
            raise AssertionError("the library selected a camera beyond its list")
        camera = Camera._opened(chosen, sensor_type, sensor)
        camera._select()
        return camera


class Camera:
    """One camera, known by its identity. Get one from ``zmra.open``; close
    it, or use it in a ``with`` block. Several may be open at once.

    Every control talks to the camera at once: nothing is cached, and a
    failure raises the ``CameraError`` subclass of the library's result code.
    """

    _info: CameraInfo
    _sensor_type: int
    _sensor: int
    _closed_why: Optional[str]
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
        camera._closed_why = None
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
        if STATE.selected == (self.identity, self._sensor_type):
            return
        STATE.selected = None
        lib = library()
        _checked(lib.call("SelectDevice", listed.index), "SelectDevice")
        _checked(lib.call("SetSensorType", self._sensor_type), "SetSensorType")
        STATE.selected = (self.identity, self._sensor_type)

    def _call(self, name: str, *arguments: Any) -> None:
        with STATE.lock:
            self._select()
            _checked(library().call(name, *arguments), name)

    # ---- exposure and gains ----

    @property
    def exposure_ms(self) -> float:
        """The sensor's exposure time in milliseconds.

        The sensor counts the exposure in whole lines, 0 to 65535; the
        firmware's clock and line length convert them (with 24 MHz and 1000
        clocks a line, one line is 1/24 ms and 480 lines are 20.0 ms).
        Setting rounds to the nearest line; times below 0 set 0 lines, and
        times beyond 65535 lines set 65535.

        Raises:
            ValueError: setting NaN (no call is made).
            BadArgumentError: a sensor type other than 0 or 1, or a firmware
                clock of 0.
            ReadError, WriteError: a register transfer failed.
        """
        value = ctypes.c_float()
        self._call("GetExposureTime", self._sensor, ctypes.byref(value))
        return value.value

    @exposure_ms.setter
    def exposure_ms(self, milliseconds: float) -> None:
        milliseconds = _number(milliseconds, "exposure_ms")
        self._call("SetExposureTime", self._sensor, milliseconds)

    @property
    def global_gain(self) -> float:
        """The image sensor's gain as a factor, 1.0 (unity) to 31.0.

        Steps are 1/16 below 2.0, 1/8 from 2.0 to 4.0, and so on; setting
        rounds to the nearest step, so a power of two is set one step below
        itself (2.0 reads back as 1.9375). Gains below 1.0 set 1.0, gains
        above 31.0 set 31.0.

        Raises:
            ValueError: setting NaN (no call is made).
            SensorTypeError: a sensor type other than 0 or 1.
            ReadError, WriteError: the register transfer failed.
        """
        value = ctypes.c_float()
        self._call("GetGlobalGain", self._sensor, ctypes.byref(value))
        return value.value

    @global_gain.setter
    def global_gain(self, gain: float) -> None:
        gain = _number(gain, "global_gain")
        self._call("SetGlobalGain", self._sensor, gain)

    @property
    def color_gains(self) -> ColorGains:
        """The three colour gains as factors, 0.0 to 3.984375 in steps of
        1/64 (1.0 is unity). Set them with any three numbers; each is rounded
        to the nearest 1/64, below 0 sets 0.0 and from 3.9921875 on sets
        3.984375.

        Raises:
            ValueError: not three values, or one of them NaN (no call is made).
            ReadError, WriteError: a register transfer failed.
        """
        first, second, third = ctypes.c_float(), ctypes.c_float(), ctypes.c_float()
        self._call("GetColorGain", self._sensor, ctypes.byref(first), ctypes.byref(second),
                   ctypes.byref(third))
        return ColorGains(first.value, second.value, third.value)

    @color_gains.setter
    def color_gains(self, gains: Iterable[float]) -> None:
        values = tuple(gains)
        if len(values) != 3:
            raise ValueError(f"color_gains takes three gains, not {len(values)}")
        checked = [_number(value, "color gain") for value in values]
        self._call("SetColorGain", self._sensor, *checked)

    # ---- automatic exposure and white balance: set-only ----

    def _set_auto_exposure(self, on: bool) -> None:
        self._call("EnableAE" if _switch(on, "auto_exposure") else "DisableAE")

    def _set_auto_white_balance(self, on: bool) -> None:
        self._call("EnableAWB" if _switch(on, "auto_white_balance") else "DisableAWB")

    auto_exposure = property(
        lambda self: _unreadable("auto_exposure"), _set_auto_exposure,
        doc="""The firmware's automatic exposure, on (True) or off (False).

        Set-only: the camera cannot report whether it is on, so reading it
        raises AttributeError.

        Raises:
            WriteError: the register write failed.""")

    auto_white_balance = property(
        lambda self: _unreadable("auto_white_balance"), _set_auto_white_balance,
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
        x, y, z = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
        self._call("GetAccMeterValue", ctypes.byref(x), ctypes.byref(y), ctypes.byref(z))
        return Acceleration(x.value, y.value, z.value)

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
        self._call("SWLock", _guard_code(code))

    def unlock(self, code: Optional[int] = None) -> None:
        """Unlocks the controller's registers: sets the lock bit (0x40 of its
        lock register), leaving the register's other bits as they are.

        Takes and raises as ``lock``.
        """
        self._call("SWUnlock", _guard_code(code))

    # ---- flash ----

    def read_flash(self, size: int = FLASH_BYTES) -> bytes:
        """Reads ``size`` bytes (0 to 256) of the camera's flash area from
        its start.

        Raises:
            ValueError: a size outside 0 to 256 (no call is made).
            FlashError: the camera gave fewer bytes; ``data`` holds those it
                gave.
        """
        size = _integer(size, "size", 0, FLASH_BYTES)
        buffer = (ctypes.c_uint8 * max(size, 1))()
        with STATE.lock:
            self._select()
            got = library().call("ReadFlash", buffer, size)
        if got != size:
            count = max(got, 0)
            raise FlashError(PREFIX + "ReadFlash", f"the camera gave {count} of {size} bytes",
                             got, bytes(buffer[:count]))
        return bytes(buffer[:size])

    def write_flash(self, data: Union[bytes, bytearray, memoryview]) -> None:
        """Writes ``data`` (at most 256 bytes) to the camera's flash area
        from its start.

        Raises:
            ValueError: more than 256 bytes (no call is made).
            FlashError: the camera did not take them all; the flash may hold
                part of them.
        """
        payload = memoryview(data).tobytes()
        if len(payload) > FLASH_BYTES:
            raise ValueError(f"the flash takes at most {FLASH_BYTES} bytes, not {len(payload)}")
        buffer = (ctypes.c_uint8 * max(len(payload), 1)).from_buffer_copy(payload.ljust(1, b"\0"))
        with STATE.lock:
            self._select()
            written = library().call("WriteFlash", buffer, len(payload))
        if written != len(payload):
            raise FlashError(PREFIX + "WriteFlash",
                             f"the camera did not take the {len(payload)} bytes "
                             "(the flash may hold part of them)", written)


def _unreadable(name: str) -> Any:
    raise AttributeError(f"{name} is set-only: the camera cannot report it")


def _switch(on: Any, what: str) -> bool:
    if on is True or on is False:
        return on
    raise TypeError(f"{what} takes True or False, not {on!r}")


def _guard_code(code: Optional[int]) -> int:
    return DEFAULT_GUARD_CODE if code is None else _integer(code, "code", 0, 0xFFFF)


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
        value = ctypes.c_uint8()
        self._camera._call("GetGPIOValue", _pin(pin), ctypes.byref(value))
        return value.value

    def __setitem__(self, pin: int, value: int) -> None:
        pin = _pin(pin)
        self._camera._call("SetGPIOValue", pin, _integer(value, "GPIO value", 0, 255))


def _pin(pin: Any) -> int:
    if isinstance(pin, bool) or not isinstance(pin, int) or pin not in GpioPins.pins:
        raise ValueError(f"GPIO pins are 1 and 2, not {pin!r}")
    return pin


class StandardProperties:
    """The camera's standard video properties of one set, by name or by id:
    ``pu["brightness"]``, ``pu[0]``, ``ct["exposure"] = -6``.

    ``pu`` is the processing unit (the system's video-processing-amplifier
    set), ``ct`` the camera terminal (its camera-control set). Ids and values
    pass through unchanged, so their ranges and units are the system's and
    the camera's. Names ignore case, "-", "_" and blanks.

    Raises:
        KeyError: an unknown name (no call is made).
        ValueError: an id below 0 or a value outside 32 bits (no call is made).
        PropertyReadError, PropertyWriteError: the camera refused the request,
            for example for a property it lacks.
    """

    def __init__(self, camera: Camera, kind: str, names: Tuple[str, ...]):
        self._camera = camera
        self._kind = kind
        self.names = names
        """The known names, in id order."""

    def id_of(self, key: Union[str, int]) -> int:
        """The property id of a name, or the id itself."""
        if isinstance(key, str):
            found = property_id(self.names, key)
            if found is None:
                raise KeyError(f"unknown {self._kind.lower()} property {key!r}; known: "
                               + ", ".join(self.names) + ", or an id")
            return found
        return _integer(key, "property id", 0, _INT32_MAX)

    def __getitem__(self, key: Union[str, int]) -> int:
        value = ctypes.c_int32()
        self._camera._call(f"Get{self._kind}PropVal", self.id_of(key), ctypes.byref(value))
        return value.value

    def __setitem__(self, key: Union[str, int], value: int) -> None:
        number = self.id_of(key)
        self._camera._call(f"Set{self._kind}PropVal", number,
                           _integer(value, "property value", _INT32_MIN, _INT32_MAX))
