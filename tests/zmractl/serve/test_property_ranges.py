"""The standard properties' sliders, defaults, resets and menus in headless
Chromium, against a camera whose V4L2 node gives ranges: a fake uvcvideo
camera in a umockdev testbed (tests/uvc/ranged_camera_host.cpp) with
zmractl serve as its child, which reaches the node through its real open
and ioctl calls. Each case asserts on what the camera's node took."""

import json
import os

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

from conftest import Served, wait_until
from test_browser import browser, retype, shot, text_of, value_of, wait, wait_text  # noqa: F401 (fixtures)

CAMERA_HOST = os.environ.get("ZMRA_RANGED_CAMERA", "")
IDENTITY = "serial:ZR0001"


class CameraNode:
    """What the fake camera's node holds and took, from the file that its
    host keeps current: the controls' values, and each write (the controls
    of one VIDIOC_S_CTRL or VIDIOC_S_EXT_CTRLS) in order."""

    def __init__(self, state):
        self.state = state

    def read(self):
        return json.loads(self.state.read_text())

    def holds(self, name):
        return self.read()["controls"][name]

    def mark(self):
        return len(self.read()["writes"])

    def writes_since(self, mark):
        return [write["set"] for write in self.read()["writes"][mark:]]


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    # A missing host fails here: there is no skipping it.
    assert CAMERA_HOST and os.access(CAMERA_HOST, os.X_OK), \
        "set ZMRA_RANGED_CAMERA to the built zmra_ranged_camera_host"
    state = tmp_path_factory.mktemp("ranged-camera") / "camera.json"
    served = Served(launcher=[CAMERA_HOST, str(state), "--"])
    assert wait_until(state.exists), "the camera's host wrote no state"
    served.node = CameraNode(state)
    yield served
    status, _, err = served.stop()
    assert status == 0, err


@pytest.fixture(scope="module")
def page(server, browser):
    browser.get(server.url)
    wait_text(browser, "status", "1 camera")
    wait(browser, lambda d: d.find_elements(By.ID, "pu-gain-slider"), "no gain slider")
    return browser


def written(node, mark, expected):
    """Waits until the node took exactly `expected` (a list of writes) since `mark`."""
    if not wait_until(lambda: node.writes_since(mark) == expected):
        raise AssertionError(f"the camera took {node.writes_since(mark)}, not {expected}")


# The camera's ranges (see kControls of the host): a signed one, a step
# that does not start at 0, a colour temperature with its automatic
# companion; each holds another value than its default at the start.
SLIDERS = [
    # field, label, min, max, step, default, held at the start, range text
    ("pu-brightness", "Brightness", -64, 64, 1, 0, 12, "-64 to 64; default 0"),
    ("pu-gain", "Gain", 16, 240, 8, 64, 96, "16 to 240 in steps of 8; default 64"),
    ("pu-white-balance", "White balance temperature", 2800, 6500, 10, 4600, 4000,
     "2800 to 6500 in steps of 10; default 4600"),
]


# First: the values the camera started with.
@pytest.mark.parametrize("field, label, low, high, step, default, held, text", SLIDERS)
def test_a_slider_shows_the_camera_s_range_default_and_value(page, field, label, low, high, step,
                                                            default, held, text):
    slider = page.find_element(By.ID, f"{field}-slider")
    assert [slider.get_attribute(a) for a in ("min", "max", "step")] == [str(low), str(high), str(step)]
    assert value_of(page, f"{field}-slider") == str(held)
    assert value_of(page, f"{field}-value") == str(held)
    assert page.find_element(By.CSS_SELECTOR, f"label[for='{field}-value']").text == label
    assert text_of(page, f"{field}-range") == text
    assert text_of(page, f"{field}-reset") == f"Reset to {default}"


def test_the_slider_by_keyboard_writes_the_camera_s_steps(page, server):
    node = server.node
    slider = page.find_element(By.ID, "pu-gain-slider")
    mark = node.mark()
    slider.send_keys(Keys.HOME)
    written(node, mark, [[["gain", 16]]])
    slider.send_keys(Keys.ARROW_RIGHT)
    slider.send_keys(Keys.ARROW_RIGHT)
    written(node, mark, [[["gain", 16]], [["gain", 24]], [["gain", 32]]])
    slider.send_keys(Keys.END)
    written(node, mark, [[["gain", 16]], [["gain", 24]], [["gain", 32]], [["gain", 240]]])
    assert node.holds("gain") == 240
    wait(page, lambda d: value_of(d, "pu-gain-value") == "240", "the field does not show 240")
    shot(page, "ranges-01-gain-slider")


@pytest.mark.parametrize("field, typed, writes, held", [
    ("pu-brightness", "-20", [[["brightness", -20]]], {"brightness": -20}),
    ("pu-gain", "200", [[["gain", 200]]], {"gain": 200}),
    # Its automatic companion goes to manual in the same write.
    ("pu-white-balance", "5000", [[["white_balance_automatic", 0], ["white_balance_temperature", 5000]]],
     {"white_balance_automatic": 0, "white_balance_temperature": 5000}),
])
def test_a_typed_value_is_written_and_shown(page, server, field, typed, writes, held):
    node = server.node
    mark = node.mark()
    retype(page.find_element(By.ID, f"{field}-value"), typed)
    written(node, mark, writes)
    assert {name: node.holds(name) for name in held} == held
    wait(page, lambda d: value_of(d, f"{field}-slider") == typed, f"#{field}-slider is not at {typed}")
    assert value_of(page, f"{field}-value") == typed


@pytest.mark.parametrize("field, control, default", [
    ("pu-brightness", "brightness", 0),
    ("pu-gain", "gain", 64),
    ("pu-white-balance", "white_balance_temperature", 4600),
])
def test_reset_writes_the_default(page, server, field, control, default):
    node = server.node
    # Away from the default first, from another client: the reset must write.
    status, answer, _ = server.post(f"/api/cameras/{IDENTITY}/controls/pu.{field[3:]}", {"value": default + 8})
    assert status == 200, answer
    assert wait_until(lambda: node.holds(control) == default + 8)
    mark = node.mark()
    page.find_element(By.ID, f"{field}-reset").click()
    assert wait_until(lambda: len(node.writes_since(mark)) == 1), node.writes_since(mark)
    assert node.writes_since(mark)[0][-1] == [control, default]
    assert node.holds(control) == default
    # (The page may hear of the other client's value after the reset's answer:
    # it shows the camera's value once it has read it again.)
    wait(page, lambda d: value_of(d, f"{field}-value") == value_of(d, f"{field}-slider") == str(default),
         f"#{field} does not show {default}")


def test_the_power_line_menu_lists_the_driver_s_entries_and_writes_their_index(page, server):
    node = server.node
    field = "pu-powerline-frequency"
    menu = Select(page.find_element(By.ID, f"{field}-value"))
    assert [(o.text, o.get_attribute("value")) for o in menu.options] == [
        ("Disabled (0)", "0"), ("50 Hz (1)", "1"), ("60 Hz (2)", "2")]
    assert menu.first_selected_option.get_attribute("value") == "1"
    assert page.find_element(By.CSS_SELECTOR, f"label[for='{field}-value']").text == "Power line frequency"
    assert page.find_elements(By.ID, f"{field}-slider") == [], "a menu has no slider"
    assert text_of(page, f"{field}-reset") == "Reset to 60 Hz"
    mark = node.mark()
    menu.select_by_visible_text("60 Hz (2)")
    written(node, mark, [[["power_line_frequency", 2]]])
    menu.select_by_visible_text("Disabled (0)")
    written(node, mark, [[["power_line_frequency", 2]], [["power_line_frequency", 0]]])
    assert node.holds("power_line_frequency") == 0
    page.find_element(By.ID, f"{field}-reset").click()
    written(node, mark, [[["power_line_frequency", 2]], [["power_line_frequency", 0]],
                         [["power_line_frequency", 2]]])
    wait(page, lambda d: value_of(d, f"{field}-value") == "2", "the menu does not show 60 Hz")
    shot(page, "ranges-02-menu")


@pytest.mark.parametrize("field, control, typed, refusal, inside", [
    ("pu-brightness", "brightness", "65", "'65' is outside -64 to 64 (the camera's range)", 64),
    ("pu-brightness", "brightness", "-65", "'-65' is outside -64 to 64 (the camera's range)", -64),
    ("pu-gain", "gain", "8", "'8' is outside 16 to 240 (the camera's range)", 16),
    ("pu-white-balance", "white_balance_temperature", "6510",
     "'6510' is outside 2800 to 6500 (the camera's range)", 6500),
])
def test_a_value_outside_the_range_is_refused_and_the_field_shows_the_camera_s(page, server, field, control,
                                                                              typed, refusal, inside):
    node = server.node
    held = node.holds(control)
    mark = node.mark()
    retype(page.find_element(By.ID, f"{field}-value"), typed)
    name = "pu." + field[3:]
    wait_text(page, f"err-{name}", f"{name}: {refusal}")
    wait(page, lambda d: value_of(d, f"{field}-value") == str(held), f"the refused {typed} stayed in the field")
    assert value_of(page, f"{field}-slider") == str(held)
    assert node.writes_since(mark) == [], "nothing may reach the camera"
    assert node.holds(control) == held
    # The range's own end is written, and the refusal goes.
    retype(page.find_element(By.ID, f"{field}-value"), str(inside))
    wait(page, lambda d: d.execute_script(f"return document.getElementById('err-{name}').hidden;"),
         "the refusal stayed")
    # The one write since the refusal: the refused value never reached the camera.
    assert wait_until(lambda: [write[-1] for write in node.writes_since(mark)] == [[control, inside]]), \
        node.writes_since(mark)


def test_the_api_refuses_a_value_outside_the_camera_s_range(server):
    node = server.node
    mark = node.mark()
    status, answer, _ = server.post(f"/api/cameras/{IDENTITY}/controls/pu.brightness", {"value": 100})
    assert status == 400, answer
    assert answer["error"] == "pu.brightness: '100' is outside -64 to 64 (the camera's range)"
    assert node.writes_since(mark) == []
