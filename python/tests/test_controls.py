"""Every control, set through the package and read back from the simulated
camera. Values are chosen so that what comes back is the camera's reading
(whole lines, gain codes, 1/64 steps), not what was handed in."""

import math

import pytest

import zmra

# The simulated camera's firmware: 24 MHz, 1000 clocks a line, so one line
# is 1/24 ms.
LINE_MS = 1 / 24


@pytest.mark.parametrize(
    "set_ms, read_ms",
    [
        (25.0, 25.0),  # 600 lines
        (20.025, 481 * LINE_MS),  # rounded to the nearest line
        (0.0, 0.0),
        (1000000.0, 65535 * LINE_MS),  # the camera holds at most 65535 lines
    ],
)
def test_exposure_round_trips_in_whole_lines(camera, set_ms, read_ms):
    camera.exposure_ms = set_ms
    assert camera.exposure_ms == pytest.approx(read_ms, rel=1e-6)


@pytest.mark.parametrize("set_gain, read_gain", [(2.5, 2.5), (2.0, 1.9375), (1.0, 1.0), (32.0, 31.0)])
def test_global_gain_round_trips_through_the_gain_code(camera, set_gain, read_gain):
    camera.global_gain = set_gain
    assert camera.global_gain == read_gain


def test_color_gains_round_trip_as_a_named_tuple(camera):
    camera.color_gains = (1.0, 1.25, 1.5)
    assert camera.color_gains == zmra.ColorGains(first=1.0, second=1.25, third=1.5)
    camera.color_gains = [0.01, 3.0, 255 / 64]  # 1/64 steps; the top is 255/64
    assert camera.color_gains == (1 / 64, 3.0, 255 / 64)


def test_sensor_selects_the_colour_gain_block(camera):
    camera.color_gains = (1.0, 1.0, 1.0)
    camera.sensor = 1
    camera.color_gains = (2.0, 2.0, 2.0)
    assert camera.color_gains == (2.0, 2.0, 2.0)
    camera.sensor = 0
    assert camera.color_gains == (1.0, 1.0, 1.0)


@pytest.mark.parametrize("control, first, second", [("exposure_ms", 10.0, 30.0),
                                                     ("global_gain", 1.5, 3.0)])
def test_sensor_selects_the_sensor_of_exposure_and_gain(camera, control, first, second):
    setattr(camera, control, first)
    camera.sensor = 1
    setattr(camera, control, second)
    assert getattr(camera, control) == second
    camera.sensor = 0
    assert getattr(camera, control) == first


def test_sensor_type_addresses_the_other_sensor_registers():
    with zmra.simulated(2):
        with zmra.open(0, sensor_type=0) as camera:
            camera.exposure_ms = 10.0
        with zmra.open(0, sensor_type=1) as camera:
            camera.exposure_ms = 30.0
            assert camera.sensor_type == 1
        with zmra.open(0, sensor_type=0) as camera:
            assert camera.exposure_ms == 10.0


def test_gpio_pins_round_trip_each_on_its_own(camera):
    camera.gpio[1] = 0xA5
    camera.gpio[2] = 0x3C
    assert (camera.gpio[1], camera.gpio[2]) == (0xA5, 0x3C)


def test_accelerometer_reads_the_three_signed_readings(camera):
    reading = camera.accelerometer()
    assert reading == zmra.Acceleration(x=12, y=-3, z=255)
    assert (reading.x, reading.y, reading.z) == (12, -3, 255)


def test_standard_properties_by_name_and_by_id(camera):
    camera.pu["brightness"] = 42
    assert camera.pu[0] == 42
    assert camera.pu["Brightness"] == 42
    camera.pu["white_balance"] = 5200
    assert camera.pu[7] == 5200
    camera.ct["exposure"] = -7
    assert camera.ct[4] == -7
    camera.ct[1] = -2**31
    assert camera.ct["tilt"] == -2**31


def test_flash_round_trips_and_reads_a_prefix(camera):
    data = bytes(range(100, 200))
    camera.write_flash(data)
    whole = camera.read_flash()
    assert isinstance(whole, bytes) and len(whole) == 256
    assert whole[:100] == data
    assert camera.read_flash(16) == data[:16]
    camera.write_flash(bytearray(b"\x00" * 256))
    assert camera.read_flash() == bytes(256)


def test_switches_and_lock_are_accepted(camera):
    camera.auto_exposure = False
    camera.auto_white_balance = True
    camera.unlock()
    camera.lock(zmra.DEFAULT_GUARD_CODE)


def test_set_only_switches_cannot_be_read(camera):
    for name in ("auto_exposure", "auto_white_balance"):
        with pytest.raises(AttributeError, match="set-only"):
            getattr(camera, name)
        assert "cannot report" in getattr(zmra.Camera, name).__doc__


def test_cameras_lists_index_and_display_name():
    with zmra.simulated(3):
        listed = zmra.cameras()
    assert [c.index for c in listed] == [0, 1, 2]
    assert all(isinstance(c.name, str) for c in listed)
    assert len({c.name for c in listed}) == 3
    assert all(c.name.endswith(":vid_1d6b pid_0102") for c in listed)


def test_simulated_cameras_keep_their_state_for_the_process():
    with zmra.simulated(1), zmra.open(0) as camera:
        camera.gpio[2] = 0x77
        name = camera.name
    with zmra.simulated(1), zmra.open(0) as camera:
        assert camera.name == name
        assert camera.gpio[2] == 0x77


def test_the_top_of_a_range_is_taken_and_held_as_the_camera_can(camera):
    camera.global_gain = 32.0
    assert camera.global_gain == 31.0


def test_standard_properties_are_a_mapping_of_what_the_camera_has(camera):
    from collections.abc import Mapping

    assert isinstance(camera.pu, Mapping)
    held = dict(camera.pu)
    assert held["brightness"] == camera.pu["brightness"]
    assert "gain" not in held, "the simulated camera has no processing-unit gain"
    assert "gain" not in camera.pu and "brightness" in camera.pu and 0 in camera.pu
    assert "no-such-property" not in camera.pu and True not in camera.pu
    assert list(camera.ct.keys()) == ["pan", "tilt", "zoom", "exposure", "focus"]
    assert len(camera.ct) == 5
    assert dict(camera.ct.items())["focus"] == 68


def test_a_range_the_system_gives_is_told_and_kept_to(camera, monkeypatch, library_calls):
    from zmra import _camera

    assert camera.pu.range("brightness") is None, "a simulated camera has no video node"
    camera._info = camera._info._replace(node="/dev/video0")
    monkeypatch.setattr(_camera, "platform_property_range",
                        lambda lib, node, camera_terminal, number: (0, 255, 1, 128, {}) if not camera_terminal
                        else (0, 2, 1, 1, {0: "Disabled", 1: "50 Hz", 2: "60 Hz"}))
    assert camera.pu.range("brightness") == zmra.PropertyRange(0, 255, 1, 128, {})
    assert camera.ct.range(13).menu[1] == "50 Hz"
    with pytest.raises(ValueError, match=r"pu 'brightness' must be 0 to 255 \(the camera's range\), not 256"):
        camera.pu["brightness"] = 256
    assert "SetPUPropVal" not in library_calls.names
    camera.pu["brightness"] = 255
    assert library_calls.names[-1] == "SetPUPropVal"


def test_a_range_is_asked_once_for_a_listing_entry(camera, monkeypatch):
    from zmra import _camera

    asked = []

    def system_range(lib, node, camera_terminal, number):
        asked.append(number)
        return (0, 10, 1, 5, {})

    monkeypatch.setattr(_camera, "platform_property_range", system_range)
    camera._info = camera._info._replace(node="/dev/video0")
    camera.pu["brightness"] = 3
    camera.pu[0] = 10
    with pytest.raises(ValueError, match=r"must be 0 to 10 \(the camera's range\), not 11"):
        camera.pu["brightness"] = 11
    camera.pu["contrast"] = 4
    assert asked == [0, 1]
    # A rescan gives the camera a new entry (a replugged camera may be
    # another one at the same port): its ranges are asked again.
    camera._info = camera._info._replace()
    camera.pu["brightness"] = 2
    assert asked == [0, 1, 0]
