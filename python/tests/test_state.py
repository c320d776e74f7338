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


def test_a_failed_enumeration_raises_and_closes_the_open_camera():
    # The library initialised COM for the thread that loaded it only, so an
    # enumeration from another thread fails, after emptying the camera list.
    raised = []

    def list_cameras():
        try:
            zmra.cameras()
        except zmra.CameraError as error:
            raised.append(error)

    with zmra.simulated(1), zmra.open(0) as camera:
        worker = threading.Thread(target=list_cameras)
        worker.start()
        worker.join()
        assert [type(e) for e in raised] == [zmra.EnumerationError]
        assert (raised[0].code, raised[0].function) == (-10, "zMRAEAWB_EnumDevice")
        assert camera.closed
        with pytest.raises(zmra.CameraClosedError, match="could not be enumerated"):
            camera.exposure_ms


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
