"""zmra: USB video cameras of the zMRA controller family, from Python.

A typed layer over the zMRAEAWBCtrl library (through ctypes)::

    import zmra

    with zmra.simulated(1), zmra.open(0) as camera:
        camera.exposure_ms = 25.0
        print(camera.name, camera.exposure_ms)

``cameras()`` lists the cameras, each with its identity (``serial:...``,
``port:...``, ``sim:1``); ``open()`` opens one by index, identity, serial or
port and returns a ``Camera``. Several may be open at once; each call selects
its own camera under the package's lock, and a camera a rescan no longer
lists raises ``CameraGoneError``. Every failure of the library raises the ``CameraError``
subclass of its result code. Bad values (NaN, a GPIO pin other than 1 or 2,
more than 256 flash bytes, ...) raise ``ValueError`` before the library is
called. ``simulated(n)`` gives n simulated cameras without hardware.

The library is found through ``ZMRA_LIBRARY``, then beside this package,
then on the system (see ``zmra._library``); ``library_path()`` tells which
one was loaded.
"""

from ._camera import (
    DEFAULT_GUARD_CODE,
    FLASH_BYTES,
    Acceleration,
    Camera,
    CameraInfo,
    ColorGains,
    GpioPins,
    PropertyRange,
    StandardProperties,
    WriteOnly,
    cameras,
    open,
)
from ._errors import (
    BadArgumentError,
    BadIndexError,
    CameraClosedError,
    CameraError,
    CameraGoneError,
    CameraInUseError,
    EnumerationError,
    FlashError,
    GuardCodeError,
    LibraryError,
    PropertyReadError,
    PropertyWriteError,
    ReadError,
    SensorTypeError,
    WriteError,
    error_for,
    result_words,
)
from ._library import library as _loaded_library
from ._simulated import MAX_SIMULATED, simulated

__version__ = "1.0.0"


def library_path() -> str:
    """The path of the loaded library (loading it if needed)."""
    return _loaded_library().path


__all__ = [
    "Acceleration",
    "BadArgumentError",
    "BadIndexError",
    "Camera",
    "CameraClosedError",
    "CameraError",
    "CameraGoneError",
    "CameraInUseError",
    "CameraInfo",
    "ColorGains",
    "DEFAULT_GUARD_CODE",
    "EnumerationError",
    "FLASH_BYTES",
    "FlashError",
    "GpioPins",
    "GuardCodeError",
    "LibraryError",
    "MAX_SIMULATED",
    "PropertyRange",
    "PropertyReadError",
    "PropertyWriteError",
    "ReadError",
    "SensorTypeError",
    "StandardProperties",
    "WriteError",
    "WriteOnly",
    "cameras",
    "error_for",
    "library_path",
    "open",
    "result_words",
    "simulated",
]
