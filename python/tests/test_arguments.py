"""Bad values are refused before the library is called: no call, so no
traffic to the camera."""

import enum
import math
import os

import pytest

import zmra

NAN = math.nan


@pytest.mark.parametrize(
    "action, error",
    [
        (lambda c: setattr(c, "exposure_ms", NAN), ValueError),
        (lambda c: setattr(c, "global_gain", NAN), ValueError),
        (lambda c: setattr(c, "color_gains", (1.0, NAN, 1.0)), ValueError),
        (lambda c: setattr(c, "color_gains", (1.0, 1.0)), ValueError),
        (lambda c: setattr(c, "exposure_ms", "20"), TypeError),
        # One range rule with zmractl: outside the input range, nothing is sent.
        (lambda c: setattr(c, "exposure_ms", -5.0), ValueError),
        (lambda c: setattr(c, "exposure_ms", 1000000.5), ValueError),
        (lambda c: setattr(c, "global_gain", 0.5), ValueError),
        (lambda c: setattr(c, "global_gain", 40.0), ValueError),
        (lambda c: setattr(c, "global_gain", math.inf), ValueError),
        (lambda c: setattr(c, "color_gains", (1.0, 4.0, 1.0)), ValueError),
        (lambda c: setattr(c, "color_gains", [-0.1, 1.0, 1.0]), ValueError),
        (lambda c: c.gpio[0], ValueError),
        (lambda c: c.gpio[3], ValueError),
        (lambda c: c.gpio.__setitem__(3, 1), ValueError),
        (lambda c: c.gpio.__setitem__(1, 256), ValueError),
        (lambda c: c.gpio.__setitem__(1, -1), ValueError),
        (lambda c: c.write_flash(bytes(257)), ValueError),
        (lambda c: c.write_flash(5), TypeError),
        (lambda c: c.read_flash(257), ValueError),
        (lambda c: c.read_flash(-1), ValueError),
        (lambda c: c.lock(0x10000), ValueError),
        (lambda c: c.unlock(-1), ValueError),
        (lambda c: c.pu["no-such-property"], KeyError),
        (lambda c: c.ct[-1], ValueError),
        (lambda c: c.ct.__setitem__("zoom", 2**31), ValueError),
        (lambda c: c.pu[True], TypeError),
        (lambda c: setattr(c, "sensor", 3), ValueError),
        (lambda c: setattr(c, "auto_exposure", "on"), TypeError),
        # A bool or a float equals a number the quick checks know: still refused.
        (lambda c: setattr(c, "color_gains", (1.0, True, 1.0)), TypeError),
        (lambda c: setattr(c, "exposure_ms", False), TypeError),
        (lambda c: c.gpio[True], ValueError),
        (lambda c: c.gpio.__setitem__(1, True), TypeError),
        (lambda c: c.read_flash(True), TypeError),
        (lambda c: c.pu[1.0], TypeError),
        (lambda c: c.ct.__setitem__(0, 2.0), TypeError),
        (lambda c: c.lock(True), TypeError),
    ],
)
def test_refused_before_any_call(camera, library_calls, action, error):
    with pytest.raises(error):
        action(camera)
    assert library_calls.names == []


@pytest.mark.parametrize(
    "arguments",
    [{"index": "0"}, {"index": 2**31}, {"sensor_type": 1.0}, {"sensor_type": 2}, {"sensor_type": -1},
     {"sensor": 3}],
)
def test_open_refuses_bad_arguments_before_enumerating(library_calls, arguments):
    with pytest.raises((TypeError, ValueError)):
        zmra.open(**arguments)
    assert library_calls.names == []


@pytest.mark.parametrize("count", [0, 11, -1])
def test_simulated_refuses_a_bad_count_and_changes_nothing(count):
    with pytest.raises(ValueError):
        with zmra.simulated(count):
            pass
    assert "ZMRA_SIM" not in os.environ


class Number(enum.IntEnum):
    """An int subclass."""

    ONE = 1
    TWO = 2


class Fraction(float):
    """A float subclass, as numpy's float64 is."""


@pytest.mark.parametrize(
    "action, check",
    [
        # What the quick checks leave to the full ones, and the full ones take.
        (lambda c: setattr(c, "exposure_ms", 25), lambda c: c.exposure_ms == 25.0),
        (lambda c: setattr(c, "global_gain", Fraction(2.5)), lambda c: c.global_gain == 2.5),
        (lambda c: setattr(c, "color_gains", zmra.ColorGains(1, 1.25, Fraction(1.5))),
         lambda c: c.color_gains == (1.0, 1.25, 1.5)),
        (lambda c: setattr(c, "color_gains", iter([1.5, 1.0, 0.5])), lambda c: c.color_gains == (1.5, 1.0, 0.5)),
        (lambda c: c.gpio.__setitem__(Number.TWO, Number.TWO), lambda c: c.gpio[Number.TWO] == 2),
        (lambda c: c.pu.__setitem__("Contrast", 7), lambda c: c.pu[Number.ONE] == 7 == c.pu[1]),
        (lambda c: c.write_flash(memoryview(bytearray(b"abc"))), lambda c: c.read_flash(Number.TWO) == b"ab"),
        (lambda c: c.unlock(Number.TWO), None),
    ],
)
def test_other_forms_of_a_value_take_the_full_checks(camera, action, check):
    if check is None:
        with pytest.raises(zmra.GuardCodeError):
            action(camera)
    else:
        action(camera)
        assert check(camera)


def test_a_checked_call_sends_exactly_its_function(camera, library_calls):
    camera.gpio[2] = 9
    camera.exposure_ms = 20.0
    camera.pu["contrast"] = 3
    assert library_calls.names == ["SetGPIOValue", "SetExposureTime", "SetPUPropVal"]
