"""The control panel in headless Chromium, driven as a user drives it: by
keyboard and mouse, with files chosen and downloaded. Each state leaves a
screenshot in $SCREENSHOTS (under build/)."""

import os
import pathlib
import shutil
import tempfile
import time

import pytest
from selenium import webdriver
from selenium.webdriver import ActionChains
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

from conftest import LAUNCHER, Served, wait_until  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
SCREENSHOTS = pathlib.Path(os.environ.get("SCREENSHOTS", tempfile.gettempdir())) / "serve-screenshots"
WAIT = 10


@pytest.fixture(scope="module")
def server():
    served = Served("--sim", "2")
    yield served
    served.stop()


@pytest.fixture(scope="module")
def browser():
    # A missing browser fails here: there is no skipping it.
    assert os.access(CHROMIUM, os.X_OK), f"{CHROMIUM} is missing (Debian package chromium)"
    assert os.access(CHROMEDRIVER, os.X_OK), f"{CHROMEDRIVER} is missing (chromium-driver)"
    profile = tempfile.mkdtemp(prefix="zmra-chromium-")
    downloads = pathlib.Path(profile) / "downloads"
    downloads.mkdir()
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", f"--user-data-dir={profile}", "--window-size=1280,1000"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses root
    options.add_experimental_option("prefs", {
        "download.default_directory": str(downloads), "download.prompt_for_download": False})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.execute_cdp_cmd("Page.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": str(downloads)})
    driver.downloads = downloads
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


def shot(driver, name):
    driver.save_screenshot(str(SCREENSHOTS / f"{name}.png"))


def wait(driver, condition, message):
    return WebDriverWait(driver, WAIT).until(lambda d: condition(d), message)


def text_of(driver, element_id):
    """What an element shows, read in one step (see value_of)."""
    return driver.execute_script(
        "const e = document.getElementById(arguments[0]); return e ? e.innerText : '';", element_id)


def value_of(driver, element_id):
    """An input's value, read in one step: the page rebuilds its controls
    after a camera change or a settings load."""
    return driver.execute_script(
        "const e = document.getElementById(arguments[0]); return e ? e.value : null;", element_id)


def retype(field, text):
    """Replaces what a field holds, as a user selects it and types over it
    (an emptied field puts the camera's value back)."""
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(text, Keys.ENTER)


def wait_text(driver, element_id, part):
    try:
        wait(driver, lambda d: part in text_of(d, element_id), "")
    except Exception:
        raise AssertionError(f"#{element_id} shows {text_of(driver, element_id)!r}, "
                             f"never {part!r}") from None


@pytest.fixture(scope="module")
def page(server, browser):
    browser.get(server.url)
    wait_text(browser, "status", "2 cameras (simulated)")
    wait(browser, lambda d: d.find_elements(By.ID, "exposure-slider"), "no exposure slider")
    return browser


def test_the_page_loads_with_cameras_and_controls(page, server):
    buttons = page.find_elements(By.CSS_SELECTOR, "#camera-strip button")
    assert [b.text.splitlines() for b in buttons] == [
        ["zMRA Simulated Camera #1:vid_1d6b pid_0102", "sim:1"],
        ["zMRA Simulated Camera #2:vid_1d6b pid_0102", "sim:2"]]
    assert [b.get_attribute("aria-pressed") for b in buttons] == ["true", "false"]
    # The token left the address bar with the page's first look at it.
    assert "token" not in page.current_url
    properties = text_of(page, "pu-controls")
    if LAUNCHER:
        # Windows: the capture filter's IAMVideoProcAmp gives the ranges
        # (sliders with their reset), and says which properties the
        # camera lacks.
        assert "Brightness\nReset to 10\n-64 to 64; default 10\n" in properties
        assert "pu.color-enable: property read failed" not in properties
        assert "not supported by this camera" in properties
    else:
        # With no video node to ask, a failed read shows as the failure it
        # is, and the field stays usable.
        assert "pu.color-enable: property read failed (-23)" in properties
        assert not page.find_element(By.ID, "pu-color-enable-value").get_attribute("disabled")
    assert page.find_element(By.ID, "pu-brightness-value").get_attribute("value") == "10"
    shot(page, "01-loaded")


def test_every_control_has_a_name_for_screen_readers(page):
    unnamed = page.execute_script("""
        const named = (e) => e.getAttribute('aria-label') || e.getAttribute('aria-labelledby') ||
            (e.id && document.querySelector(`label[for="${e.id}"]`)) || e.closest('label') ||
            (e.tagName === 'BUTTON' && e.textContent.trim());
        return [...document.querySelectorAll('input, select, button, canvas')]
            .filter((e) => !named(e)).map((e) => e.outerHTML);""")
    assert unnamed == []


def test_the_exposure_slider_by_keyboard_shows_the_read_back(page, server):
    slider = page.find_element(By.ID, "exposure-slider")
    slider.send_keys(Keys.HOME)
    wait_text(page, "exposure-readback", "camera holds 0 ms")
    for _ in range(5):
        slider.send_keys(Keys.ARROW_RIGHT)
    wait_text(page, "exposure-readback", "camera holds 0.5 ms")
    held = server.control("exposure")["value"]
    assert abs(held - 0.5) < 0.05
    assert page.find_element(By.ID, "exposure-value").get_attribute("value") == str(held)
    shot(page, "02-exposure")


def test_a_gain_the_camera_rounds_shows_what_it_holds(page, server):
    field = page.find_element(By.ID, "gain-value")
    retype(field, "2.0")  # the field shows 2 already: typed otherwise, it changes
    wait_text(page, "gain-readback", "camera holds 1.9375")
    assert server.control("gain")["value"] == 1.9375


def test_the_gain_slider_steps_as_the_camera_does(page, server):
    slider = page.find_element(By.ID, "gain-slider")
    slider.send_keys(Keys.HOME)
    wait_text(page, "gain-readback", "camera holds 1")
    for _ in range(17):  # 16 steps of 1/16 to 2, then one of 1/8
        slider.send_keys(Keys.ARROW_RIGHT)
    wait_text(page, "gain-readback", "camera holds 2.125")
    assert server.control("gain")["value"] == 2.125
    slider.send_keys(Keys.END)
    wait_text(page, "gain-readback", "camera holds 31")


def test_toggling_a_gpio_bit_sets_the_pin(page, server):
    before = server.control("gpio1")["value"]
    page.find_element(By.ID, "gpio1-bit0").click()
    after = before ^ 1
    wait_text(page, "gpio1-readback", f"camera holds {after} ")
    assert server.control("gpio1")["value"] == after
    shot(page, "03-gpio")


def test_the_accelerometer_plot_gets_points(page):
    wait(page, lambda d: int(d.find_element(By.ID, "accel-plot").get_attribute("data-points") or 0) >= 3,
         "the plot got no points")
    assert "latest x 12, y -3, z 255" in text_of(page, "accel-latest")
    page.find_element(By.ID, "accel-pause").click()
    time.sleep(0.3)  # a reading already on its way still lands
    count = page.find_element(By.ID, "accel-plot").get_attribute("data-points")
    time.sleep(0.6)  # two readings' time at 5 per second
    assert page.find_element(By.ID, "accel-plot").get_attribute("data-points") == count
    assert page.find_element(By.ID, "accel-pause").get_attribute("aria-pressed") == "true"
    shot(page, "04-accelerometer")
    page.find_element(By.ID, "accel-pause").click()


def test_the_flash_is_shown_and_downloaded(page, server):
    page.find_element(By.ID, "flash-read").click()
    wait_text(page, "flash-view", "|zMRA-SIM area 20|")
    page.find_element(By.ID, "flash-download").click()
    target = page.downloads / "flash.bin"
    wait(page, lambda d: target.exists() and target.stat().st_size == 256, "flash.bin never came")
    assert target.read_bytes() == bytes.fromhex(server.get("/api/cameras/sim:1/flash")[1]["hex"])
    shot(page, "05-flash")


def test_a_flash_upload_asks_first_then_writes_and_verifies(page, server, tmp_path):
    upload = tmp_path / "patch.bin"
    upload.write_bytes(b"PANEL")
    page.find_element(By.ID, "flash-file").send_keys(str(upload))
    wait(page, lambda d: d.find_element(By.ID, "flash-confirm").is_displayed(), "no confirmation")
    assert "Write the 5 bytes of patch.bin" in text_of(page, "flash-confirm-text")
    # Nothing is written before the confirmation.
    assert bytes.fromhex(server.get("/api/cameras/sim:1/flash")[1]["hex"])[:5] != b"PANEL"
    shot(page, "06-flash-confirm")
    page.find_element(By.ID, "flash-write").click()
    wait_text(page, "flash-result", "Wrote 5 bytes of patch.bin and read them back: verified.")
    assert bytes.fromhex(server.get("/api/cameras/sim:1/flash")[1]["hex"])[:5] == b"PANEL"
    assert "|PANELSIM area 20|" in text_of(page, "flash-view")
    shot(page, "07-flash-written")


def test_settings_download_and_load_restore_the_camera(page, server):
    page.find_element(By.ID, "settings-save").click()
    saved = page.downloads / "camera-settings.json"
    wait(page, lambda d: saved.exists() and saved.stat().st_size > 0, "no settings file came")
    held = server.control("pu.brightness")["value"]
    assert server.post("/api/cameras/sim:1/controls/pu.brightness", {"value": held + 7})[0] == 200
    # Loading asks first, listing what it would write; cancelling writes nothing.
    page.find_element(By.ID, "settings-file").send_keys(str(saved))
    wait_text(page, "settings-confirm-text", f"would set pu.brightness to {held}")
    shot(page, "08-settings-confirm")
    page.find_element(By.ID, "settings-cancel").click()
    wait_text(page, "settings-result", "Nothing written.")
    assert server.control("pu.brightness")["value"] == held + 7
    page.find_element(By.ID, "settings-file").send_keys(str(saved))
    wait(page, lambda d: d.find_element(By.ID, "settings-apply").is_displayed(), "no confirmation")
    page.find_element(By.ID, "settings-apply").click()
    wait_text(page, "settings-result", "0 read back different")
    assert server.control("pu.brightness")["value"] == held
    wait(page, lambda d: value_of(d, "pu-brightness-value") == str(held),
         "the page did not show the loaded value")
    shot(page, "08-settings-loaded")


def test_a_bad_settings_file_shows_why(page, server, tmp_path):
    other = tmp_path / "other.json"
    other.write_text('{"schema": 2, "settings": {}}')
    page.find_element(By.ID, "settings-file").send_keys(str(other))
    wait_text(page, "err-settings", "schema version 2")


def test_an_injected_fault_shows_its_message_next_to_the_control(page, server):
    assert server.post("/api/sim/fault", {"on": "registers"})[0] == 200
    try:
        field = page.find_element(By.ID, "exposure-value")
        retype(field, "25")
        wait(page, lambda d: d.find_element(By.ID, "err-exposure").is_displayed(), "no error shown")
        assert "exposure: register" in text_of(page, "err-exposure")
        assert "failed (-2" in text_of(page, "err-exposure")
        wait_text(page, "err-accel", "accel: register read failed (-21)")
        shot(page, "09-fault")
    finally:
        assert server.post("/api/sim/fault", {"on": "none"})[0] == 200
    retype(field, "25")
    wait_text(page, "exposure-readback", "camera holds 25 ms")
    assert not page.find_element(By.ID, "err-exposure").is_displayed()


def pick(page, identity):
    """Clicks a camera of the strip, found and clicked in one step: the
    strip is rebuilt when the list or the pick changes."""
    page.execute_script(
        "document.querySelector(`#camera-strip button[data-identity=\"${arguments[0]}\"]`).click();",
        identity)


def strip_state(page, identity):
    """A strip button's class, pressed and disabled state, read in one step:
    the strip is rebuilt when the list changes."""
    return page.execute_script(
        "const b = document.querySelector(`#camera-strip button[data-identity=\"${arguments[0]}\"]`);"
        "return b ? [b.className, b.getAttribute('aria-pressed'), b.disabled] : null;", identity)


def picked(server):
    return server.get("/api/state")[1]["selected"]["device"]


def test_picking_the_second_camera(page, server):
    pick(page, "sim:2")
    wait(page, lambda d: picked(server) == "sim:2", "the camera was not picked")
    wait(page, lambda d: (strip_state(d, "sim:2") or [0, 0])[1] == "true", "not shown picked")
    pick(page, "sim:1")
    wait(page, lambda d: picked(server) == "sim:1", "camera sim:1 not picked again")


def test_a_camera_that_goes_is_shown_gone_and_its_controls_are_off(page, server):
    pick(page, "sim:2")
    wait(page, lambda d: picked(server) == "sim:2", "the camera was not picked")
    assert server.post("/api/sim/unplug", {"camera": "sim:2"})[0] == 200
    try:
        page.find_element(By.ID, "rescan").click()
        wait(page, lambda d: strip_state(d, "sim:2") == ["gone", "true", True], "not shown gone")
        assert page.find_element(By.ID, "camera-controls").get_attribute("disabled")
        wait_text(page, "camera-gone", "camera gone: sim:2")
        shot(page, "10-camera-gone")
    finally:
        assert server.post("/api/sim/replug", {"camera": "sim:2"})[0] == 200
    page.find_element(By.ID, "rescan").click()
    # Back, at the end of the list, and still the one picked.
    wait(page, lambda d: strip_state(d, "sim:2") == ["", "true", False], "not back")
    assert not page.find_element(By.ID, "camera-controls").get_attribute("disabled")
    assert picked(server) == "sim:2"
    pick(page, "sim:1")
    wait(page, lambda d: picked(server) == "sim:1", "camera sim:1 not picked again")


# ---- fields that are emptied, mistyped or refused ----

def emptied(field):
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(Keys.BACKSPACE, Keys.TAB)


def on_field(page, field_id, action):
    """Runs `action` on the field, found again if the page rebuilt its
    controls in between (after a camera change or a rescan)."""
    from selenium.common.exceptions import ElementNotInteractableException, StaleElementReferenceException

    for attempt in range(5):
        try:
            wait(page, lambda d: d.find_element(By.ID, field_id).is_enabled(), f"no #{field_id}")
            return action(page.find_element(By.ID, field_id))
        except (StaleElementReferenceException, ElementNotInteractableException):
            time.sleep(0.2)
    raise AssertionError(f"#{field_id} kept changing under the test")


@pytest.mark.parametrize("field_id, control, typed", [
    ("color-gain-0-value", "color-gain", None),  # emptied: it used to write 0
    ("color-gain-1-value", "color-gain", "one"),
    ("exposure-value", "exposure", None),
    ("gpio2-value", "gpio2", "0xzz"),
    ("pu-contrast-value", "pu.contrast", None),
])
def test_an_empty_or_invalid_field_writes_nothing_and_shows_the_camera_s_value(page, server, field_id,
                                                                               control, typed):
    before = server.control(control)["value"]
    on_field(page, field_id, lambda field: None)
    time.sleep(0.3)  # whatever the last test left the page doing has settled
    shown = value_of(page, field_id)

    def mistype(field):
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.BACKSPACE if typed is None else typed, Keys.TAB)
    on_field(page, field_id, mistype)
    wait(page, lambda d: value_of(d, field_id) == shown, f"#{field_id} was not put back")
    time.sleep(0.2)
    assert server.control(control)["value"] == before


def test_a_refused_value_does_not_stay_in_its_field(page, server):
    held = server.control("gain")["value"]
    on_field(page, "gain-value", lambda field: retype(field, "40"))
    wait_text(page, "err-gain", "gain: '40' is outside 1 to 32")
    wait(page, lambda d: value_of(d, "gain-value") == f"{held:g}", "the refused 40 stayed in the field")
    assert server.control("gain")["value"] == held
    shot(page, "11-refused")


def test_gpio_fields_take_hex(page, server):
    on_field(page, "gpio2-value", lambda field: retype(field, "0x1f"))
    wait_text(page, "gpio2-readback", "camera holds 31 (0x1f)")
    assert server.control("gpio2")["value"] == 31


def test_properties_have_labels_people_read_and_failures_are_failures(page, server):
    assert page.find_element(By.CSS_SELECTOR, "label[for='pu-white-balance-value']").text == \
        "White balance temperature"
    assert page.find_element(By.CSS_SELECTOR, "label[for='pu-powerline-frequency-value']").text == \
        "Power line frequency"
    # A read that fails is shown as the failure it is, and the field stays usable.
    assert server.post("/api/sim/fault", {"on": "properties"})[0] == 200
    try:
        page.execute_script("document.getElementById('rescan').click();")
        wait_text(page, "err-pu.contrast", "property read failed (-23)")
        assert page.find_element(By.ID, "pu-contrast-value").is_enabled()
    finally:
        assert server.post("/api/sim/fault", {"on": "none"})[0] == 200
    page.execute_script("document.getElementById('rescan').click();")
    wait(page, lambda d: d.execute_script(
        "const e = document.getElementById('err-pu.contrast'); return e && e.hidden;"), "the failure stayed")


def test_a_phone_wide_screen_needs_no_sideways_scrolling(page):
    # A phone's screen: Chromium zooms out a page wider than this, which
    # shows as a wider layout viewport.
    page.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                         {"width": 360, "height": 800, "deviceScaleFactor": 1, "mobile": True})
    try:
        time.sleep(0.3)
        wide = page.execute_script("""
            return [...document.querySelectorAll('body *')]
                .filter((e) => e.getBoundingClientRect().right > 361)
                .map((e) => e.tagName + '#' + e.id);""")
        assert wide == []
        assert page.execute_script("return document.documentElement.scrollWidth") <= 360
        # Sections to jump to, the AWB box beside its label, the hex view
        # with its ASCII column (scrolled within itself).
        assert len(page.find_elements(By.CSS_SELECTOR, "nav a")) == 8
        box = page.find_element(By.ID, "awb-switch").rect
        label = page.find_element(By.CSS_SELECTOR, "label[for='awb-switch']").rect
        assert abs(box["y"] + box["height"] / 2 - (label["y"] + label["height"] / 2)) < 8
        view = page.find_element(By.ID, "flash-view")
        assert page.execute_script("return getComputedStyle(arguments[0]).whiteSpace", view) == "pre"
        assert "|" in view.text
        shot(page, "10-phone")
    finally:
        page.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def test_the_desktop_view_for_the_readme(page):
    # A fresh look: the token stays with the tab, the camera is as left.
    page.refresh()
    wait_text(page, "status", "2 cameras (simulated)")
    wait(page, lambda d: d.find_elements(By.ID, "exposure-slider"), "no exposure slider")
    page.find_element(By.ID, "flash-read").click()
    wait_text(page, "flash-view", "|PANELSIM area 20|")
    wait(page, lambda d: int(d.find_element(By.ID, "accel-plot").get_attribute("data-points") or 0) >= 8,
         "the plot got no points")
    height = page.execute_script("return document.documentElement.scrollHeight")
    page.set_window_size(1280, min(height + 120, 4000))
    time.sleep(0.3)
    shot(page, "panel-desktop")
    page.set_window_size(1280, 1000)


# ---- other servers: after the tests of the page above, which they leave ----

def test_a_stalled_camera_s_message_names_the_control(browser):
    server = Served("--sim", "--timeout", "0.3")
    try:
        browser.get(server.url)
        wait(browser, lambda d: d.find_elements(By.ID, "exposure-value"), "no exposure field")
        assert server.post("/api/sim/stall", {"ms": 1500})[0] == 202
        retype(browser.find_element(By.ID, "exposure-value"), "30")
        wait_text(browser, "err-exposure", "exposure: the camera did not answer within 0.3 s")
    finally:
        server.stop()


def test_no_camera_shows_how_to_get_simulated_ones(browser):
    server = Served()
    try:
        browser.get(server.url)
        wait_text(browser, "camera-strip", "No cameras found.")
        assert "zmractl serve --sim 2" in text_of(browser, "camera-strip")
        assert not browser.find_element(By.ID, "camera-controls").is_displayed()
        time.sleep(1.0)  # the accelerometer would have been read five times by now
        assert not browser.find_element(By.ID, "err-accel").is_displayed()
        assert browser.find_elements(By.CSS_SELECTOR, "link[rel=icon]"), "no favicon"
        shot(browser, "12-no-camera")
    finally:
        server.stop()


# Last: it takes the browser to a server of its own.
def test_a_slider_dragged_on_a_slow_camera_ends_on_its_last_value(browser):
    """A camera whose every request takes 500 us, as a USB control
    transfer does: an exposure set is 48 of them and its read back 24. A
    drag of 100 moves sends only what the camera can
    take, one set at a time, and the camera holds the drag's last value at
    most one set after the release."""
    slow = Served("--sim", "1", env={"ZMRA_SIM_LATENCY_US": "500"})
    try:
        browser.get(slow.url)
        wait_text(browser, "status", "1 camera (simulated)")
        wait(browser, lambda d: d.find_elements(By.ID, "exposure-slider"), "no exposure slider")
        slider = browser.find_element(By.ID, "exposure-slider")
        width = slider.size["width"]
        key = "sim:1/0/exposure"

        def writes():
            status, answer, _ = slow.get("/api/sim/writes")
            assert status == 200, answer
            return answer["writes"].get(key, {"ran": 0, "superseded": 0, "most_waiting": 0})

        before = writes()["ran"]
        # 100 pointer moves across most of the slider, as fast as the driver
        # sends them (1 to 2 s).
        drag = ActionChains(browser, duration=2)
        drag.move_to_element_with_offset(slider, -width // 2 + 4, 0).click_and_hold()
        step = max(1, (width - 8) // 100)
        started = time.monotonic()
        for _ in range(100):
            drag.move_by_offset(step, 0)
        drag.release().perform()
        dragged = time.monotonic() - started
        at_release = writes()["ran"]
        last = float(value_of(browser, "exposure-slider"))
        assert last > 0, "the drag did not move the slider"

        def holds_last():
            return abs(slow.control("exposure")["value"] - last) < 0.05
        assert wait_until(holds_last), f"the camera never held {last} ms"
        wait_text(browser, "exposure-readback", f"camera holds {slow.control('exposure')['value']}")
        time.sleep(0.3)  # nothing more may arrive
        after = writes()
        sent = after["ran"] - before
        # At the release one set may be on its way, and the newest value waits for it.
        assert after["ran"] - at_release <= 2, (at_release, after)
        assert 1 < sent < 100, f"{sent} sets for 100 moves in {dragged:.2f} s"
        assert after["most_waiting"] <= 1
        assert abs(slow.control("exposure")["value"] - last) < 0.05
    finally:
        slow.stop()
