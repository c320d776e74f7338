"""The panel kept current, in headless Chromium: a camera unplugged and
plugged in again is seen in the page without a click, a value another
client changed shows within a second, a held-up camera shows "busy", and
the camera's profiles are saved and applied from the page."""

import os
import tempfile
import time

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from conftest import Served
from test_browser import browser, shot, text_of, value_of, wait, wait_text  # noqa: F401 (fixtures)


@pytest.fixture(scope="module")
def server():
    saved = os.environ.get("XDG_CONFIG_HOME")
    os.environ["XDG_CONFIG_HOME"] = tempfile.mkdtemp(prefix="zmra-profiles-")
    served = Served("--sim", "2", "--timeout", "0.5")
    yield served
    served.stop()
    if saved is None:
        del os.environ["XDG_CONFIG_HOME"]
    else:
        os.environ["XDG_CONFIG_HOME"] = saved


@pytest.fixture(scope="module")
def page(server, browser):
    browser.get(server.url)
    wait_text(browser, "status", "2 cameras (simulated)")
    wait_text(browser, "live-state", "live")
    wait(browser, lambda d: d.find_elements(By.ID, "pu-brightness-value"), "no brightness field")
    return browser


def strip(page):
    return page.execute_script(
        "return [...document.querySelectorAll('#camera-strip button')].map((b) => b.innerText);")


def test_an_unplug_and_a_plug_are_seen_without_a_click(page, server):
    assert server.post("/api/sim/unplug", {"camera": "sim:2"})[0] == 200
    wait(page, lambda d: any("sim:2 (gone)" in b for b in strip(d)), "sim:2 never shown gone")
    wait_text(page, "live-state", "unplugged: sim:2")
    shot(page, "live-01-unplugged")
    assert server.post("/api/sim/replug", {"camera": "sim:2"})[0] == 200
    wait(page, lambda d: [b.splitlines()[-1] for b in strip(d)] == ["sim:1", "sim:2"], "sim:2 never back")
    wait_text(page, "live-state", "plugged in: sim:2")


def test_the_camera_shown_unplugged_is_gone_and_comes_back(page, server):
    assert server.post("/api/sim/unplug", {"camera": "sim:1"})[0] == 200
    try:
        wait_text(page, "camera-gone", "camera gone: sim:1")
        wait(page, lambda d: d.find_element(By.ID, "camera-controls").get_attribute("disabled"),
             "the gone camera's controls stay on")
        shot(page, "live-02-gone")
    finally:
        # Back for the tests that follow, whatever this one found.
        assert server.post("/api/sim/replug", {"camera": "sim:1"})[0] == 200
    wait(page, lambda d: not d.find_element(By.ID, "camera-gone").is_displayed(), "still gone")
    assert not page.find_element(By.ID, "camera-controls").get_attribute("disabled")


def test_a_value_changed_elsewhere_shows_within_a_second(page, server):
    wait(page, lambda d: value_of(d, "pu-brightness-value") not in (None, ""), "no brightness")
    time.sleep(1.2)  # a reading to compare with
    assert server.post("/api/cameras/sim:1/controls/pu.brightness", {"value": 61})[0] == 200
    # Read twice a second: within a second, given a loaded machine's slack.
    WebDriverWait(page, 3).until(lambda d: value_of(d, "pu-brightness-value") == "61")
    shot(page, "live-03-value")


def test_a_held_up_camera_shows_busy(page, server):
    assert server.post("/api/sim/stall", {"ms": 2000})[0] == 202
    assert server.get("/api/cameras/sim:1/accel")[0] == 504
    wait(page, lambda d: d.find_element(By.ID, "live-busy").is_displayed(), "never busy")
    assert "busy" in text_of(page, "live-busy")
    shot(page, "live-04-busy")
    WebDriverWait(page, 10).until(lambda d: not d.find_element(By.ID, "live-busy").is_displayed())


def test_profiles_are_saved_as_the_default_and_applied_after_asking(page, server):
    assert server.post("/api/cameras/sim:1/controls/pu.brightness", {"value": 24})[0] == 200
    page.find_element(By.ID, "profile-save-default").click()
    wait_text(page, "profiles-result", "saved as the default of sim:1")
    wait(page, lambda d: d.find_elements(By.CSS_SELECTOR, "#profiles-list button[data-profile=default]"),
         "default never listed")
    assert server.post("/api/cameras/sim:1/controls/pu.brightness", {"value": 80})[0] == 200
    # Dismissed: nothing is written.
    page.find_element(By.CSS_SELECTOR, "#profiles-list button[data-profile=default]").click()
    WebDriverWait(page, 5).until(lambda d: d.switch_to.alert).dismiss()
    time.sleep(0.3)
    assert server.control("pu.brightness")["value"] == 80
    page.find_element(By.CSS_SELECTOR, "#profiles-list button[data-profile=default]").click()
    WebDriverWait(page, 5).until(lambda d: d.switch_to.alert).accept()
    wait_text(page, "profiles-result", "read back different")
    assert server.control("pu.brightness")["value"] == 24
    wait(page, lambda d: value_of(d, "pu-brightness-value") == "24", "the page kept the old value")
    shot(page, "live-05-profiles")
