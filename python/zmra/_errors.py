"""The package's exceptions, one ``CameraError`` subclass per result code.

The words for each code come from ``result_words.txt``, the table that
zmractl's messages are built from as well.
"""

from __future__ import annotations

from importlib import resources
from typing import Dict, Optional, Tuple, Type


def _read_words() -> Tuple[Dict[int, str], str]:
    words: Dict[int, str] = {}
    other = ""
    text = resources.files(__package__).joinpath("result_words.txt").read_text(encoding="utf-8")
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        code, said = line.split("\t")
        if code == "other":
            other = said
        else:
            words[int(code)] = said
    return words, other


_WORDS, _OTHER_WORDS = _read_words()


def result_words(code: int) -> str:
    """The words for a result code, as zmractl prints them: -21 is
    "register read failed"; a code the library does not return is
    "unknown result code"."""
    return _WORDS.get(code, _OTHER_WORDS)


class LibraryError(OSError):
    """The library could not be loaded, or lacks one of its functions."""


class CameraInUseError(RuntimeError):
    """No longer raised: several ``Camera`` objects may be open at once, each
    call selecting its own camera. Kept so that code that catches it still
    runs."""


class CameraClosedError(RuntimeError):
    """The ``Camera`` was closed, or the cameras could not be enumerated
    again."""


class CameraGoneError(CameraClosedError):
    """The camera is no longer listed: a rescan (``cameras()``, ``open()``)
    did not find its identity again, as after unplugging it. Nothing is sent
    to any other camera in its place."""


class CameraError(Exception):
    """A library function failed.

    Attributes:
        code: the function's result code (for example -21), or ``None`` for
            the flash functions, which count bytes instead.
        function: the library function's name, ``"zMRAEAWB_GetExposureTime"``.
        words: what the code means, the words zmractl prints for it.
    """

    code: Optional[int]

    def __init__(self, function: str, code: Optional[int], words: str):
        self.function = function
        self.code = code
        self.words = words
        suffix = f" ({code})" if code is not None else ""
        super().__init__(f"{function}: {words}{suffix}")


class EnumerationError(CameraError):
    """-10: the system's device enumeration failed."""


class BadArgumentError(CameraError):
    """-11: a bad argument, or a value the camera cannot take (for example an
    exposure with a sensor type other than 0 or 1, or a firmware clock of 0)."""


class BadIndexError(CameraError):
    """-12: the camera index is outside the list of cameras."""


class SensorTypeError(CameraError):
    """-13: the sensor type is neither 0 nor 1 (gain functions)."""


class ReadError(CameraError):
    """-21: a register read failed."""


class WriteError(CameraError):
    """-22: a register write failed."""


class PropertyReadError(CameraError):
    """-23: a standard property read failed (an id the camera lacks included)."""


class PropertyWriteError(CameraError):
    """-24: a standard property write failed (an id the camera lacks included)."""


class GuardCodeError(CameraError):
    """-25: the guard code of ``lock``/``unlock`` is wrong."""


class FlashError(CameraError):
    """A flash read or write moved fewer bytes than asked for.

    Attributes:
        count: the byte count the library returned.
        data: for a read, the bytes that did arrive (``count`` of them).
    """

    def __init__(self, function: str, words: str, count: int, data: bytes = b""):
        super().__init__(function, None, words)
        self.count = count
        self.data = data


ERROR_CLASSES: Dict[int, Type[CameraError]] = {
    -10: EnumerationError,
    -11: BadArgumentError,
    -12: BadIndexError,
    -13: SensorTypeError,
    -21: ReadError,
    -22: WriteError,
    -23: PropertyReadError,
    -24: PropertyWriteError,
    -25: GuardCodeError,
}


def error_for(code: int, function: str) -> CameraError:
    """The exception for a failed result ``code`` of ``function``: its
    subclass, or ``CameraError`` itself for a code the library does not
    document."""
    return ERROR_CLASSES.get(code, CameraError)(function, code, result_words(code))
