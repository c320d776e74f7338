"""The standard video properties by name, as zmractl names them.

The library passes property ids and values through untouched; ids, ranges
and units are the system's and the camera's. The names are only for people.
"""

from __future__ import annotations

from typing import Optional, Tuple

# Index = the platform's property id in the video-processing-amplifier set.
PROCESSING_UNIT_NAMES: Tuple[str, ...] = (
    "brightness",
    "contrast",
    "hue",
    "saturation",
    "sharpness",
    "gamma",
    "color-enable",
    "white-balance",
    "backlight-compensation",
    "gain",
    "digital-multiplier",
    "digital-multiplier-limit",
    "white-balance-component",
    "powerline-frequency",
)

# Index = the platform's property id in the camera-control set.
CAMERA_TERMINAL_NAMES: Tuple[str, ...] = (
    "pan",
    "tilt",
    "roll",
    "zoom",
    "exposure",
    "iris",
    "focus",
    "scan-mode",
    "privacy",
    "pan-tilt",
    "pan-relative",
    "tilt-relative",
    "roll-relative",
    "zoom-relative",
    "exposure-relative",
    "iris-relative",
    "focus-relative",
    "pan-tilt-relative",
    "focal-length",
    "auto-exposure-priority",
)


def fold(name: str) -> str:
    """Case, "-", "_" and blanks do not matter: "White Balance",
    "white_balance" and "whitebalance" are one name."""
    return "".join(c for c in name.lower() if c not in "-_ ")


def property_id(names: Tuple[str, ...], name: str) -> Optional[int]:
    """The id of ``name`` among ``names``, or ``None``."""
    wanted = fold(name)
    for index, known in enumerate(names):
        if wanted and fold(known) == wanted:
            return index
    return None
