"""Result codes become exceptions: each code its class, carrying the code,
the function and zmractl's words for it."""

import subprocess

import pytest

import zmra
from conftest import LIBRARY, PYTHON_DIR, ZMRACTL

CLASSES = {
    -10: zmra.EnumerationError,
    -11: zmra.BadArgumentError,
    -12: zmra.BadIndexError,
    -13: zmra.SensorTypeError,
    -21: zmra.ReadError,
    -22: zmra.WriteError,
    -23: zmra.PropertyReadError,
    -24: zmra.PropertyWriteError,
    -25: zmra.GuardCodeError,
}


def table_lines():
    text = (PYTHON_DIR / "zmra" / "result_words.txt").read_text(encoding="utf-8")
    rows = [line.split("\t") for line in text.splitlines() if line and not line.startswith("#")]
    return {code: words for code, words in rows}


def test_every_failure_code_of_the_table_has_its_class():
    failure_codes = {int(code) for code in table_lines() if code not in ("0", "other")}
    assert failure_codes == set(CLASSES)


@pytest.mark.parametrize("code, cls", sorted(CLASSES.items()))
def test_each_code_maps_to_its_exception(code, cls):
    error = zmra.error_for(code, "zMRAEAWB_GetExposureTime")
    assert type(error) is cls
    assert isinstance(error, zmra.CameraError)
    assert error.code == code
    assert error.function == "zMRAEAWB_GetExposureTime"
    assert error.words == table_lines()[str(code)]
    assert str(error) == f"zMRAEAWB_GetExposureTime: {error.words} ({code})"


def test_an_undocumented_code_is_a_plain_camera_error():
    error = zmra.error_for(-99, "zMRAEAWB_SWLock")
    assert type(error) is zmra.CameraError
    assert (error.code, error.words) == (-99, "unknown result code")


@pytest.mark.parametrize(
    "sensor_type, action, cls, function",
    [
        (7, lambda c: c.global_gain, zmra.SensorTypeError, "GetGlobalGain"),
        (7, lambda c: setattr(c, "global_gain", 2.0), zmra.SensorTypeError, "SetGlobalGain"),
        (7, lambda c: c.exposure_ms, zmra.BadArgumentError, "GetExposureTime"),
        (0, lambda c: c.lock(0x1234), zmra.GuardCodeError, "SWLock"),
        (0, lambda c: c.unlock(0x1234), zmra.GuardCodeError, "SWUnlock"),
        (0, lambda c: c.pu["gain"], zmra.PropertyReadError, "GetPUPropVal"),
        (0, lambda c: c.pu.__setitem__("gain", 1), zmra.PropertyWriteError, "SetPUPropVal"),
        (0, lambda c: c.ct["iris"], zmra.PropertyReadError, "GetCTPropVal"),
        (0, lambda c: c.ct.__setitem__(5, 1), zmra.PropertyWriteError, "SetCTPropVal"),
    ],
)
def test_the_library_s_answers_arrive_as_exceptions(sensor_type, action, cls, function):
    with zmra.simulated(1), zmra.open(0) as camera:
        # open() takes sensor types 0 and 1 only; the library's own answer to
        # another is reached by giving it to the camera afterwards.
        camera._sensor_type = sensor_type
        camera._selection = (camera.identity, sensor_type)  # selected again with it
        with pytest.raises(cls) as raised:
            action(camera)
    assert raised.value.function == "zMRAEAWB_" + function


@pytest.mark.parametrize(
    "action, message",
    [
        (lambda c: c.pu["gain"], "pu 'gain': property read failed (-23)"),
        (lambda c: c.ct[5], "ct 5: property read failed (-23)"),
        (lambda c: c.pu.__setitem__("gain", 1), "pu 'gain': property write failed (-24)"),
    ],
)
def test_property_failures_name_the_property(action, message):
    with zmra.simulated(1), zmra.open(0) as camera:
        with pytest.raises(zmra.CameraError) as raised:
            action(camera)
    assert str(raised.value) == message


def test_open_without_cameras_says_none_were_found(monkeypatch):
    from zmra import _camera

    monkeypatch.setattr(_camera, "_enumerate", lambda: [])
    with pytest.raises(zmra.BadIndexError, match="^no cameras found"):
        zmra.open()


def test_an_index_beyond_the_list_is_a_bad_index():
    with zmra.simulated(2):
        with pytest.raises(zmra.BadIndexError) as raised:
            zmra.open(2)
    assert raised.value.function == "zMRAEAWB_SelectDevice"


@pytest.mark.parametrize(
    "arguments, code",
    [
        (["unlock", "--code", "0x1234"], -25),
        (["lock", "--code", "1"], -25),
    ],
)
def test_zmractl_says_the_same_words(arguments, code):
    result = subprocess.run([str(ZMRACTL), "--library", str(LIBRARY), "--sim", "2", *arguments],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 1, result.stderr
    error = zmra.error_for(code, "")
    assert f"{error.words} ({code})" in result.stderr


def test_a_call_from_a_thread_that_cannot_use_the_library_says_so():
    import threading

    with zmra.simulated(1):
        zmra.cameras()  # the library is loaded on this thread
        caught = []
        worker = threading.Thread(target=lambda: caught.append(_raised(zmra.cameras)), name="worker")
        worker.start()
        worker.join(60)
    assert isinstance(caught[0], zmra.EnumerationError)
    assert "the library works on the thread that loaded it" in str(caught[0])
    assert "not on worker" in str(caught[0])


def _raised(call):
    try:
        call()
    except Exception as error:  # the test reads what was raised
        return error
    return None
