"""The process's one selection, and the context managers that put things
back: Camera (closing it frees the selection) and simulated (ZMRA_SIM)."""

import os
import threading

import pytest

import zmra


def mark_cameras(values):
    """Gives camera i GPIO pin 1 the value values[i], to tell them apart."""
    for index, value in enumerate(values):
        with zmra.open(index) as camera:
            camera.gpio[1] = value


def test_a_second_open_camera_is_refused_and_the_first_keeps_its_selection():
    with zmra.simulated(2):
        mark_cameras([10, 11])
        with zmra.open(0) as first:
            with pytest.raises(zmra.CameraInUseError):
                zmra.open(1)
            assert first.gpio[1] == 10
        assert first.closed


def test_closing_frees_the_selection_even_when_the_block_raises():
    with zmra.simulated(2):
        with pytest.raises(RuntimeError, match="boom"):
            with zmra.open(0):
                raise RuntimeError("boom")
        with zmra.open(1) as second:
            assert second.index == 1


def test_a_closed_camera_refuses_every_control(camera):
    camera.close()
    camera.close()
    for action in (lambda: camera.exposure_ms, lambda: camera.gpio[1], camera.read_flash,
                   lambda: camera.write_flash(b"x"), lambda: camera.pu["hue"]):
        with pytest.raises(zmra.CameraClosedError):
            action()


def test_listing_while_open_keeps_the_camera_selected():
    with zmra.simulated(2):
        mark_cameras([20, 21])
        with zmra.open(1) as camera:
            assert len(zmra.cameras()) == 2
            assert camera.gpio[1] == 21


def test_a_camera_gone_from_a_new_listing_is_closed():
    with zmra.simulated(2):
        camera = zmra.open(1)
    try:
        zmra.cameras()  # the system's cameras, no simulated ones
        with pytest.raises(zmra.CameraClosedError, match="changed"):
            camera.gpio[1]
    finally:
        camera.close()


def test_any_thread_may_enumerate_and_use_the_camera():
    # The library initialised its COM stand-in for the loading thread only;
    # the package enters one on every thread it calls from.
    seen = []

    def use_from_a_worker():
        with zmra.simulated(1):
            listed = zmra.cameras()
            with zmra.open(0) as camera:
                camera.gpio[1] = 0x21
                seen.append((len(listed), camera.gpio[1]))

    worker = threading.Thread(target=use_from_a_worker)
    worker.start()
    worker.join()
    assert seen == [(1, 0x21)]
    with zmra.simulated(1):
        assert len(zmra.cameras()) == 1  # and the first thread still can


def test_a_failed_enumeration_raises_and_closes_the_open_camera(monkeypatch):
    with zmra.simulated(1), zmra.open(0) as camera:
        loaded = zmra._library.library()
        real_call = loaded.call
        monkeypatch.setattr(loaded, "call",
                            lambda name, *a: -10 if name == "EnumDevice" else real_call(name, *a))
        with pytest.raises(zmra.EnumerationError) as raised:
            zmra.cameras()
        assert (raised.value.code, raised.value.function) == (-10, "zMRAEAWB_EnumDevice")
        assert camera.closed
        with pytest.raises(zmra.CameraClosedError, match="could not be enumerated"):
            camera.exposure_ms


def test_an_enumeration_on_a_thread_without_com_says_so(monkeypatch):
    # What Windows answers on a thread that has not initialised COM.
    loaded = zmra._library.library()
    real_call = loaded.call
    monkeypatch.setattr(loaded, "call",
                        lambda name, *a: -10 if name == "EnumDevice" else real_call(name, *a))
    monkeypatch.setattr(zmra._camera, "thread_lacks_com", lambda: True)
    with pytest.raises(zmra.EnumerationError, match="has not initialised COM, which is per thread on Windows"):
        zmra.cameras()


@pytest.mark.parametrize("before", [None, "3"])
def test_simulated_puts_zmra_sim_back_even_when_the_block_raises(monkeypatch, before):
    if before is not None:
        monkeypatch.setenv("ZMRA_SIM", before)
    with pytest.raises(KeyError):
        with zmra.simulated(2):
            assert os.environ["ZMRA_SIM"] == "2"
            assert len(zmra.cameras()) == 2
            raise KeyError("x")
    assert os.environ.get("ZMRA_SIM") == before


def test_outside_simulated_the_system_s_cameras_are_listed():
    with zmra.simulated(3):
        assert len(zmra.cameras()) == 3
    names = [c.name for c in zmra.cameras()]
    assert not any("Simulated" in name for name in names)


def test_a_camera_cannot_be_made_directly():
    with pytest.raises(TypeError, match="zmra.open"):
        zmra.Camera()
