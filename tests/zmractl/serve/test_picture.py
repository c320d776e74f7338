"""The panel's picture: the stream over HTTP (token, sharing, slow viewers)
and the picture card in headless Chromium, whose brightness is measured
from a screenshot's pixels."""

import http.client
import io
import json
import socket
import threading
import time

import pytest
from PIL import Image
from selenium.webdriver.common.by import By

from conftest import Served, wait_until
from test_browser import browser, shot, text_of, wait, wait_text  # noqa: F401 (fixtures)

BOUNDARY = b"--zmraframe"


@pytest.fixture(scope="module")
def server():
    served = Served("--sim", "2")
    # The picture follows what is set: the firmware's loops stay still.
    for name in ("ae", "awb"):
        status, answer, _ = served.post(f"/api/cameras/sim:1/controls/{name}", {"value": False})
        assert status == 200, answer
    yield served
    served.stop()


def open_stream(server, path="/api/cameras/sim:1/stream", token=True):
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
    headers = {"Host": f"127.0.0.1:{server.port}"}
    if token:
        headers["X-Zmra-Token"] = server.token
    connection.request("GET", path, headers=headers)
    return connection, connection.getresponse()


def close_stream(connection, response):
    response.close()
    connection.close()


def read_parts(response, count):
    """The next `count` parts: (headers, body) each."""
    parts = []
    buffer = b""
    while len(parts) < count:
        start = buffer.find(BOUNDARY)
        end = buffer.find(b"\r\n\r\n", start)
        if start >= 0 and end >= 0:
            headers = dict(line.split(": ", 1) for line in
                           buffer[start + len(BOUNDARY):end].decode().strip().split("\r\n"))
            length = int(headers["Content-Length"])
            if len(buffer) >= end + 4 + length:
                parts.append((headers, buffer[end + 4:end + 4 + length]))
                buffer = buffer[end + 4 + length:]
                continue
        chunk = response.read1(65536)
        assert chunk, "the stream ended"
        buffer += chunk
    return parts


def picture_counts(server, identity="sim:1"):
    status, answer, _ = server.get("/api/picture")
    assert status == 200, answer
    return answer["cameras"].get(identity, {"openings": 0, "viewers": 0})


def test_the_stream_needs_the_token_and_sends_jpeg_parts(server):
    connection, response = open_stream(server, token=False)
    assert response.status == 403
    connection.close()
    connection, response = open_stream(server, "/api/cameras/sim:1/stream")
    assert response.status == 200
    assert response.getheader("Content-Type") == "multipart/x-mixed-replace; boundary=zmraframe"
    parts = read_parts(response, 3)
    for headers, body in parts:
        assert headers["Content-Type"] == "image/jpeg"
        assert headers["X-Frame-Size"] == "640x480"
        assert Image.open(io.BytesIO(body)).size == (640, 480)
    sequences = [int(headers["X-Frame-Sequence"]) for headers, _ in parts]
    assert sequences == sorted(sequences) and len(set(sequences)) == 3
    close_stream(connection, response)


@pytest.mark.parametrize("path,status,words", [
    ("/api/cameras/sim:1/stream?size=320x200", 400, "'size' must be 640x480 or 1280x720"),
    ("/api/cameras/sim:1/stream?fps=0", 400, "'fps' must be a whole number from 1 to 30"),
    ("/api/cameras/sim:9/stream", 410, "sim:9"),
    ("/api/cameras/sim:9/snapshot", 410, "sim:9"),
])
def test_a_stream_asked_wrongly_says_why(server, path, status, words):
    got, answer, _ = server.get(path)
    assert got == status and words in answer["error"]


def snapshot(server, path, headers=None):
    """(status, body) of a snapshot, whose body is JPEG bytes."""
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
    connection.request("GET", path, headers={"Host": f"127.0.0.1:{server.port}", "X-Zmra-Token": server.token})
    response = connection.getresponse()
    body = response.read()
    if headers is not None:
        headers.update(response.getheaders())
    connection.close()
    return response.status, body


def test_a_snapshot_is_one_jpeg(server):
    headers = {}
    status, body = snapshot(server, "/api/cameras/sim:2/snapshot?size=1280x720", headers)
    assert status == 200
    assert headers["Content-Type"] == "image/jpeg"
    assert "snapshot.jpg" in headers["Content-Disposition"]
    assert Image.open(io.BytesIO(body)).size == (1280, 720)


def test_viewers_share_one_opening_and_a_slow_one_holds_up_no_one(server):
    # Earlier cases' viewers are gone once the server has noticed.
    assert wait_until(lambda: picture_counts(server)["viewers"] == 0)
    before = picture_counts(server)["openings"]
    fast_connection, fast = open_stream(server, "/api/cameras/sim:1/stream")
    # A viewer that reads nothing: its socket fills, its frames are dropped.
    slow = socket.create_connection(("127.0.0.1", server.port))
    slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    slow.sendall(f"GET /api/cameras/sim:1/stream HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n"
                 f"X-Zmra-Token: {server.token}\r\n\r\n".encode())
    others = [open_stream(server, "/api/cameras/sim:1/stream") for _ in range(2)]
    assert wait_until(lambda: picture_counts(server)["viewers"] == 4)
    assert picture_counts(server)["openings"] == before + 1
    # The fast viewer keeps getting frames while the slow one reads none.
    first = int(read_parts(fast, 1)[0][0]["X-Frame-Sequence"])
    last = int(read_parts(fast, 20)[-1][0]["X-Frame-Sequence"])
    assert last >= first + 20
    for connection, response in others:
        assert read_parts(response, 2)
        close_stream(connection, response)
    slow.close()
    close_stream(fast_connection, fast)
    # The last viewer to leave closes the camera.
    assert wait_until(lambda: picture_counts(server)["viewers"] == 0)


def screenshot_mean(page):
    """The picture's mean luminance, from a screenshot of its canvas."""
    png = page.find_element(By.ID, "picture").screenshot_as_png
    grey = Image.open(io.BytesIO(png)).convert("L")
    pixels = list(grey.getdata())
    return sum(pixels) / len(pixels)


def frames_shown(page):
    return int(page.find_element(By.ID, "picture").get_attribute("data-frames") or 0)


def settle(page):
    """Frames shown after now: the picture shows what was set."""
    shown = frames_shown(page)
    wait(page, lambda d: frames_shown(d) >= shown + 4, "no new frames")


def histogram(page):
    return page.find_element(By.ID, "histogram").get_attribute("data-bins")


@pytest.fixture(scope="module")
def card(server, browser):  # noqa: F811
    browser.get(server.url)
    wait_text(browser, "status", "2 cameras (simulated)")
    wait(browser, lambda d: d.find_element(By.ID, "picture-state").get_attribute("data-state") == "live",
         "the picture never went live")
    wait(browser, lambda d: frames_shown(d) >= 5, "no frames shown")
    return browser


def test_the_picture_follows_exposure_and_gain(card, server):
    assert "frames/s" in text_of(card, "picture-fps")
    assert server.post("/api/cameras/sim:1/controls/exposure", {"value": 10})[0] == 200
    assert server.post("/api/cameras/sim:1/controls/gain", {"value": 2})[0] == 200
    settle(card)
    dim = screenshot_mean(card)
    dim_histogram = histogram(card)
    shot(card, "20-picture-dim")

    assert server.post("/api/cameras/sim:1/controls/exposure", {"value": 25})[0] == 200
    settle(card)
    bright = screenshot_mean(card)
    assert bright > dim + 20
    assert histogram(card) != dim_histogram
    assert float(card.find_element(By.ID, "histogram").get_attribute("data-mean")) > 60
    shot(card, "21-picture-bright")

    assert server.post("/api/cameras/sim:1/controls/gain", {"value": 1})[0] == 200
    settle(card)
    assert screenshot_mean(card) < bright - 20
    # Saturated: the meter says how much is clipped.
    assert server.post("/api/cameras/sim:1/controls/gain", {"value": 16})[0] == 200
    settle(card)
    clipped = float(card.find_element(By.ID, "histogram").get_attribute("data-clipped"))
    assert clipped > 0.3
    assert "clipped" in text_of(card, "meter-clipped")
    assert server.post("/api/cameras/sim:1/controls/gain", {"value": 2})[0] == 200
    assert server.post("/api/cameras/sim:1/controls/exposure", {"value": 20})[0] == 200


def test_pause_keeps_the_frame_and_lets_the_camera_go(card, server):
    card.find_element(By.ID, "picture-pause").click()
    wait_text(card, "picture-state", "Paused")
    assert wait_until(lambda: picture_counts(server)["viewers"] == 0)
    shown = frames_shown(card)
    time.sleep(0.5)
    assert frames_shown(card) == shown
    card.find_element(By.ID, "picture-snapshot").click()
    assert wait_until(lambda: any(p.suffix == ".jpg" for p in card.downloads.iterdir()))
    snapshot = next(p for p in card.downloads.iterdir() if p.suffix == ".jpg")
    assert Image.open(snapshot).size == (640, 480)
    card.find_element(By.ID, "picture-pause").click()
    wait(card, lambda d: frames_shown(d) > shown, "no frames after resuming")


def test_gone_and_busy_are_shown(card, server):
    assert server.post("/api/sim/fault", {"on": "picture-gone"})[0] == 200
    wait_text(card, "picture-state", "The camera is gone: camera gone: the simulated camera was unplugged")
    assert card.find_element(By.ID, "picture-state").get_attribute("data-state") == "gone"
    shot(card, "22-picture-gone")
    assert server.post("/api/sim/fault", {"on": "picture-busy"})[0] == 200
    card.find_element(By.ID, "picture-pause").click()  # pause, then start again
    card.find_element(By.ID, "picture-pause").click()
    wait_text(card, "picture-state", "The camera is busy: camera busy: the simulated camera is streaming")
    shot(card, "23-picture-busy")
    assert server.post("/api/sim/fault", {"on": "none"})[0] == 200
    card.find_element(By.ID, "picture-pause").click()
    card.find_element(By.ID, "picture-pause").click()
    wait(card, lambda d: d.find_element(By.ID, "picture-state").get_attribute("data-state") == "live",
         "the picture did not come back")


def test_unplugging_the_camera_ends_its_stream_as_gone(server):
    connection, response = open_stream(server, "/api/cameras/sim:2/stream")
    assert read_parts(response, 1)
    assert server.post("/api/sim/unplug", {"camera": "sim:2"})[0] == 200
    try:
        buffer = b""
        while b'"state":"gone"' not in buffer:
            chunk = response.read1(65536)
            assert chunk, "the stream ended without saying why"
            buffer += chunk
        assert b"the simulated camera was unplugged" in buffer
    finally:
        close_stream(connection, response)
        assert server.post("/api/sim/replug", {"camera": "sim:2"})[0] == 200
    status, body = snapshot(server, "/api/cameras/sim:2/snapshot")
    assert status == 200 and body[:2] == b"\xff\xd8"


def test_the_plot_shows_any_control_with_its_scale(card, server):
    from selenium.webdriver.support.ui import Select
    wait(card, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#plot-control option")) > 3,
         "no controls to plot")
    assert int(card.find_element(By.ID, "plot").get_attribute("data-points") or 0) >= 0
    Select(card.find_element(By.ID, "plot-control")).select_by_value("exposure")
    wait(card, lambda d: int(d.find_element(By.ID, "plot").get_attribute("data-points") or 0) >= 3,
         "the exposure plot got no points")
    assert server.post("/api/cameras/sim:1/controls/exposure", {"value": 40})[0] == 200
    wait(card, lambda d: float(d.find_element(By.ID, "plot").get_attribute("data-high")) >= 40,
         "the scale did not take the new exposure")
    assert "exposure: latest" in text_of(card, "plot-latest")
    Select(card.find_element(By.ID, "plot-control")).select_by_value("mean-luma")
    wait(card, lambda d: int(d.find_element(By.ID, "plot").get_attribute("data-points") or 0) >= 3,
         "the mean luminance plot got no points")
    assert server.post("/api/cameras/sim:1/controls/exposure", {"value": 20})[0] == 200


def test_tilting_the_camera_moves_the_accelerometer(server):
    before = server.get("/api/cameras/sim:1/accel")[1]["values"]
    status, answer, _ = server.post("/api/sim/tilt", {"pitch": 30, "roll": 0})
    assert status == 200, answer
    after = server.get("/api/cameras/sim:1/accel")[1]["values"]
    assert abs(after[0] - before[0] - 128) <= 3
    assert server.post("/api/sim/tilt", {"pitch": 91})[0] == 400
    assert server.post("/api/sim/tilt", {"pitch": 0})[0] == 200
    assert server.get("/api/cameras/sim:1/accel")[1]["values"] == before
    # With the drift knob on, the readings wander while the picture runs.
    assert server.post("/api/sim/tilt", {"drift": True})[0] == 200
    connection, response = open_stream(server, "/api/cameras/sim:1/stream")
    assert wait_until(lambda: server.get("/api/cameras/sim:1/accel")[1]["values"] != before)
    close_stream(connection, response)
    assert server.post("/api/sim/tilt", {"drift": False})[0] == 200


def test_the_panel_with_its_picture_for_the_readme(card):
    card.refresh()
    wait_text(card, "status", "2 cameras (simulated)")
    wait(card, lambda d: d.find_elements(By.ID, "exposure-slider"), "no exposure slider")
    wait(card, lambda d: frames_shown(d) >= 10, "no picture")
    wait(card, lambda d: int(d.find_element(By.ID, "accel-plot").get_attribute("data-points") or 0) >= 8,
         "the accelerometer plot got no points")
    wait(card, lambda d: int(d.find_element(By.ID, "plot").get_attribute("data-points") or 0) >= 8,
         "the plot got no points")
    height = card.execute_script("return document.documentElement.scrollHeight")
    card.set_window_size(1280, min(height + 120, 4000))
    time.sleep(0.5)
    shot(card, "panel-desktop-picture")
    card.set_window_size(1280, 1000)


def test_on_windows_the_card_says_the_picture_is_not_available_yet(server, browser):  # noqa: F811
    # zmractl.exe under Wine: the Windows build has no frame source yet.
    connection, response = open_stream(server)
    try:
        assert response.status == 501
        answer = json.loads(response.read())
    finally:
        close_stream(connection, response)
    assert answer["state"] == "not available"
    assert "not available yet on Windows" in answer["error"]
    browser.get(server.url)
    wait(browser, lambda d: d.find_element(By.ID, "picture-state").get_attribute("data-state") == "not available",
         "the card does not say that the picture is not available")
    wait_text(browser, "picture-state", "The picture is not available yet on Windows.")
    shot(browser, "24-picture-windows")
