"""pu and ct know the names zmractl knows, folded the same way."""

import re
import subprocess

import pytest

from conftest import ZMRACTL


@pytest.mark.parametrize("command, attribute", [("pu", "pu"), ("ct", "ct")])
def test_the_names_are_zmractl_s(camera, command, attribute):
    help_text = subprocess.run([str(ZMRACTL), command, "--help"], capture_output=True,
                               text=True, timeout=60).stdout
    listed = re.search(r"A property name or id: (.*)", help_text).group(1)
    assert tuple(listed.split(", ")) == getattr(camera, attribute).names


@pytest.mark.parametrize(
    "name, number",
    [("White Balance", 7), ("white_balance", 7), ("WHITEBALANCE", 7), ("powerline-frequency", 13)],
)
def test_names_ignore_case_dashes_underscores_and_blanks(camera, name, number):
    assert camera.pu.id_of(name) == number
    assert camera.ct.id_of("auto exposure priority") == 19


def test_an_unknown_name_lists_the_known_ones(camera):
    with pytest.raises(KeyError, match="brightness, contrast"):
        camera.pu.id_of("loudness")
    with pytest.raises(KeyError):
        camera.pu.id_of("")
