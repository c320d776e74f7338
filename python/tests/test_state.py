"""The package's one state: several cameras open at once, each call
reaching its own camera by identity, cameras gone after a rescan, and the
context managers that put things back (Camera, simulated)."""

import os
import threading

import pytest

import zmra


def mark_cameras(values):
    """Gives camera i GPIO pin 1 the value values[i], to tell them apart."""
    for index, value in enumerate(values):
        with zmra.open(index) as camera:
            camera.gpio[1] = value


def test_two_cameras_used_in_turn_each_reach_their_own(library_calls):
    with zmra.simulated(2):
        mark_cameras([10, 11])
        with zmra.open(identity="sim:1") as first, zmra.open(identity="sim:2") as second:
            del library_calls.names[:]
            assert (first.gpio[1], second.gpio[1], first.gpio[1]) == (10, 11, 10)
            first.gpio[1] = 12
            second.gpio[1] = 13
            assert (first.gpio[1], second.gpio[1]) == (12, 13)
            # Each call on another camera than the last one selects it first.
            assert library_calls.names == [
                "SelectDevice", "SetSensorType", "GetGPIOValue",
                "SelectDevice", "SetSensorType", "GetGPIOValue",
                "SelectDevice", "SetSensorType", "GetGPIOValue", "SetGPIOValue",
                "SelectDevice", "SetSensorType", "SetGPIOValue",
                "SelectDevice", "SetSensorType", "GetGPIOValue",
                "SelectDevice", "SetSensorType", "GetGPIOValue"]
        assert first.closed and second.closed


def test_cameras_from_several_threads_run_one_after_another():
    with zmra.simulated(2):
        mark_cameras([30, 31])
        first, second = zmra.open(identity="sim:1"), zmra.open(identity="sim:2")
        seen = {first: set(), second: set()}

        def read(camera):
            for _ in range(50):
                seen[camera].add(camera.gpio[1])

        threads = [threading.Thread(target=read, args=(camera,)) for camera in (first, second)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert seen == {first: {30}, second: {31}}
        first.close()
        second.close()


def test_a_call_waits_while_the_package_holds_its_lock():
    from zmra._state import STATE

    with zmra.simulated(1), zmra.open(0) as camera:
        camera.gpio[1] = 40
        seen = []
        worker = threading.Thread(target=lambda: seen.append(camera.gpio[1]))
        with STATE.lock:
            with STATE.lock:  # the package's own work may nest
                worker.start()
                worker.join(timeout=0.2)
                assert worker.is_alive() and seen == []
            worker.join(timeout=0.2)
            assert worker.is_alive(), "still held by the outer block"
        worker.join(timeout=10)
        assert seen == [40]


def test_a_camera_is_opened_by_identity_index_or_listing_fields():
    with zmra.simulated(3):
        listed = zmra.cameras()
        assert [c.identity for c in listed] == ["sim:1", "sim:2", "sim:3"]
        assert all(c.serial is None and c.port is None and c.node is None for c in listed)
        with zmra.open(identity="sim:3") as camera:
            assert (camera.index, camera.identity) == (2, "sim:3")
        with zmra.open(2) as camera:
            assert camera.identity == "sim:3"
        with pytest.raises(ValueError, match="one way"):
            zmra.open(1, identity="sim:2")
        with pytest.raises(zmra.CameraGoneError):
            zmra.open(identity="sim:9")


def test_closing_frees_nothing_another_camera_needs():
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


def test_a_camera_unplugged_between_list_and_set_is_gone_and_no_call_is_made(library_calls):
    with zmra.simulated(3):
        mark_cameras([40, 41, 42])
        camera = zmra.open(identity="sim:3")
    try:
        with zmra.simulated(2):  # the third camera is no longer listed
            assert [c.identity for c in zmra.cameras()] == ["sim:1", "sim:2"]
            del library_calls.names[:]
            with pytest.raises(zmra.CameraGoneError, match="sim:3 is gone"):
                camera.gpio[1] = 7
            assert camera.gone
            assert library_calls.names == [], "nothing reached any camera"
            # The camera that took its index holds what it held.
            with zmra.open(identity="sim:2") as other:
                assert other.gpio[1] == 41
        with zmra.simulated(3):
            zmra.cameras()  # back: its identity is listed again
            assert camera.gpio[1] == 42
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
def test_simulated_leaves_the_environment_alone_even_when_the_block_raises(monkeypatch, before):
    if before is not None:
        monkeypatch.setenv("ZMRA_SIM", before)
    with pytest.raises(KeyError):
        with zmra.simulated(2):
            assert os.environ.get("ZMRA_SIM") == before
            assert len(zmra.cameras()) == 2
            with zmra.simulated(1):
                assert len(zmra.cameras()) == 1
            assert len(zmra.cameras()) == 2
            raise KeyError("x")
    assert os.environ.get("ZMRA_SIM") == before
    # ZMRA_SIM decides again.
    simulated = [c for c in zmra.cameras() if "Simulated" in c.name]
    assert len(simulated) == (0 if before is None else 3)


def test_outside_simulated_the_system_s_cameras_are_listed():
    with zmra.simulated(3):
        assert len(zmra.cameras()) == 3
    names = [c.name for c in zmra.cameras()]
    assert not any("Simulated" in name for name in names)


def test_a_camera_cannot_be_made_directly():
    with pytest.raises(TypeError, match="zmra.open"):
        zmra.Camera()
