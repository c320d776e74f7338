"""The package's state: one object that owns the loaded library, the lock
that every call into it takes, the last listing of the cameras and which
camera the library has selected.

The library keeps one selection for the whole process, so every ``Camera``
call takes the lock, selects its own camera again when another one was
selected last, and makes its call; calls from several threads and several
``Camera`` objects run one after another.
"""

from __future__ import annotations

import threading
from queue import SimpleQueue
from typing import TYPE_CHECKING, Any, List, Optional, Tuple

if TYPE_CHECKING:
    from ._camera import CameraInfo
    from ._library import Library


class PackageLock:
    """The package's one lock, held by one thread at a time.

    A camera call takes it with ``take()`` and gives it back with
    ``give(True)``: a queue's get and put of its one token, the cheapest
    blocking pair the interpreter has (an ``RLock``'s acquire parses its
    arguments on every call, and a ``with`` costs twice as much again). They
    do not nest. The package's longer work (enumerating, opening, loading
    the library) uses the lock as a context manager, which the thread that
    holds it may enter again; no camera call runs inside it.
    """

    def __init__(self) -> None:
        token: "SimpleQueue[bool]" = SimpleQueue()
        token.put(True)
        self.take = token.get
        self.give = token.put
        self._owner: Optional[int] = None
        self._depth = 0

    def __enter__(self) -> "PackageLock":
        me = threading.get_ident()
        if self._owner == me:
            self._depth += 1
            return self
        self.take()
        self._owner = me
        self._depth = 1
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self._depth -= 1
        if self._depth == 0:
            self._owner = None
            self.give(True)


class PackageState:
    """The library, its lock, the last listing and the library's selection."""

    def __init__(self) -> None:
        self.lock = PackageLock()
        self._library: Optional["Library"] = None
        self.listing: List["CameraInfo"] = []
        # (identity, sensor type) the library has selected; None after an
        # enumeration, which drops the library's selection.
        # A camera's own tuple, compared by identity on each call.
        self.selected: Optional[Tuple[Any, ...]] = None
        # Why the last enumeration failed; None after one that succeeded.
        self.listing_error: Optional[str] = None
        # The simulated cameras' count on Windows, where the package tells
        # their names apart itself; 0 outside ``simulated``.
        self.simulated_count = 0
        # The thread that loaded the library: the library initialises COM (on
        # Linux, its stand-in) for that thread alone, and the system's device
        # enumeration works only there.
        self.loading_thread: Optional[threading.Thread] = None

    def library(self) -> "Library":
        """The process's one loaded library, loaded on first use."""
        with self.lock:
            if self._library is None:
                from ._library import load

                self._library = load()
                self.loading_thread = threading.current_thread()
            return self._library


#: The one state of the package.
STATE = PackageState()
