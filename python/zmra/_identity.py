"""Which camera is which: the library's names joined with the system's own
listing, and each camera's identity.

The rule is zmractl's (its service/camera_identity.h): ``serial:<serial>``
when the USB serial number is the camera's own among the listed cameras,
else ``port:<path>``, ``sim:<n>`` for a simulated camera without either,
``path:<device path>`` else, and ``index:<i>`` for a camera with nothing of
these. On Linux the system's listing is the platform layer's host-side
listing; on Windows the package reads no device tree, so only its own
simulated cameras get identities other than ``index:<i>``.
"""

from __future__ import annotations

import re
import sys
from collections import Counter
from typing import Any, List, NamedTuple, Optional, Tuple

from ._errors import CameraError

# The listing's fields (the platform layer's host_listing.h).
_FIELDS = 6

# The simulated cameras' device paths (sim_camera_names.h): the instance
# part carries the camera's number from 0.
_SIM_PATH = re.compile(r"^\\\\\?\\usb#vid_1d6b&pid_0102&mi_00#7&1b2c3d4e&(\d+)&0000#"
                       r"\{65e8773d-8f56-11d0-a3b9-00a0c9223196\}\\global$")
_SIM_NAME = re.compile(r"^zMRA Simulated Camera(?: #(\d+))?:vid_1d6b pid_0102$")


class SystemDevice(NamedTuple):
    friendly_name: str
    device_path: str = ""
    serial: str = ""
    port: str = ""
    node: str = ""
    simulated: int = 0  # 1, 2, ...: a simulated camera


def simulated_number(device_path: str) -> int:
    match = _SIM_PATH.match(device_path)
    return int(match.group(1)) + 1 if match else 0


def parse_listing(text: str) -> List[SystemDevice]:
    devices = []
    for line in text.splitlines():
        fields = (line.split("\t") + [""] * _FIELDS)[:_FIELDS]
        devices.append(SystemDevice(fields[0], fields[1], fields[2], fields[3], fields[4],
                                    simulated_number(fields[1])))
    return devices


def system_devices(library: Any, names: List[str], simulated_count: int) -> Optional[List[SystemDevice]]:
    """The system's listing; None where the package cannot read one."""
    if sys.platform != "win32":
        from ._library import platform_listing

        return parse_listing(platform_listing(library))
    if simulated_count <= 0:
        return None
    # Windows: the package's own simulated cameras, by their display names.
    devices = []
    for name in names:
        match = _SIM_NAME.match(name)
        number = int(match.group(1) or 1) if match else 0
        devices.append(SystemDevice(name.split(":")[0], "", "", "", "", number))
    return devices


def _names_the_device(name: str, device: SystemDevice) -> bool:
    """The library's display name: the friendly name, then ":" and the ids of
    the device path when it has one."""
    if name == device.friendly_name:
        return True
    return bool(device.device_path) and name.startswith(device.friendly_name + ":")


def join_listing(names: List[str], devices: Optional[List[SystemDevice]]
                 ) -> List[Tuple[int, str, str, Optional[str], Optional[str], Optional[str]]]:
    """(index, name, identity, serial, port, node) per camera the library
    named. A listing that disagrees with the names raises CameraError."""
    if devices is None:
        return [(index, name, f"index:{index}", None, None, None) for index, name in enumerate(names)]
    if len(devices) < len(names) or not all(
            _names_the_device(name, device) for name, device in zip(names, devices)):
        raise CameraError("", None, "the system's listing of the cameras disagrees with the library's "
                                    "(did a camera come or go? list them again)")
    serials = Counter(device.serial for device in devices[:len(names)] if device.serial)
    joined = []
    for index, (name, device) in enumerate(zip(names, devices)):
        if device.serial and serials[device.serial] == 1:
            identity = "serial:" + device.serial
        elif device.port:
            identity = "port:" + device.port
        elif device.simulated:
            identity = f"sim:{device.simulated}"
        elif device.device_path:
            identity = "path:" + device.device_path
        else:
            identity = f"index:{index}"
        joined.append((index, name, identity, device.serial or None, device.port or None, device.node or None))
    return joined
