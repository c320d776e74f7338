"""Shared set-up: the package runs against the Linux build's library and its
simulated cameras (ZMRA_SIM), in this process.

ZMRA_BUILD_DIR names the build (default: build/linux of this checkout).
"""

import os
import sys
from pathlib import Path
from typing import Callable, Iterator, List

import pytest

REPO = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ.get("ZMRA_BUILD_DIR", REPO / "build" / "linux")).resolve()
LIBRARY = BUILD_DIR / "libzMRAEAWBCtrl.so"
ZMRACTL = BUILD_DIR / "zmractl"
PYTHON_DIR = REPO / "python"

if not LIBRARY.is_file():
    raise pytest.UsageError(f"{LIBRARY} is missing: build the linux preset first")

# Before the package loads the library: this build's, and no simulated
# cameras unless a test asks for them.
os.environ["ZMRA_LIBRARY"] = str(LIBRARY)
os.environ.pop("ZMRA_SIM", None)

import zmra  # noqa: E402
from zmra import _library  # noqa: E402


@pytest.fixture(autouse=True)
def fresh_selection() -> Iterator[None]:
    """Each test starts with the library's selection unknown to the package,
    as after an enumeration, so that what one test selected cannot spoil the
    next one's call log."""
    from zmra._state import STATE

    STATE.selected = None
    yield


@pytest.fixture
def camera() -> Iterator[zmra.Camera]:
    """Camera 0 of two simulated cameras."""
    with zmra.simulated(2), zmra.open(0) as opened:
        yield opened


class CallLog:
    """The library functions the package called, by name, in order."""

    def __init__(self) -> None:
        self.names: List[str] = []


@pytest.fixture
def library_calls(monkeypatch: pytest.MonkeyPatch) -> CallLog:
    """Records every call into the library from here on, through whatever
    reference the package holds to the export (the calls still go through):
    the call of the library's ctypes function class is wrapped."""
    log = CallLog()
    function_class = type(next(iter(_library.library().functions.values())))
    real_call = function_class.__call__

    def recording(function: object, *arguments: object) -> int:
        name = getattr(function, "__name__", "")
        if name.startswith(_library.PREFIX):
            log.names.append(name[len(_library.PREFIX):])
        return real_call(function, *arguments)  # type: ignore[no-any-return]

    monkeypatch.setattr(function_class, "__call__", recording)
    return log


def python_env(**extra: str) -> dict:
    """The environment for a child Python: this one without the package's
    variables, plus ``extra``."""
    env = {k: v for k, v in os.environ.items() if k not in ("ZMRA_LIBRARY", "ZMRA_SIM")}
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env.update(extra)
    return env


PYTHON = sys.executable
