"""The panel's event stream (GET /api/events) and its profiles, over real
HTTP: plugs and unplugs of simulated cameras, values changed by another
client, the worker held up, and the same token and Host rules as every
API request."""

import http.client
import json
import os
import socket
import tempfile
import time

import pytest

from conftest import Served, wait_until


@pytest.fixture(autouse=True, scope="module")
def profile_folder():
    # Profiles go to a folder of the tests', never the user's own.
    saved = os.environ.get("XDG_CONFIG_HOME")
    folder = tempfile.mkdtemp(prefix="zmra-profiles-")
    os.environ["XDG_CONFIG_HOME"] = folder
    yield folder
    if saved is None:
        del os.environ["XDG_CONFIG_HOME"]
    else:
        os.environ["XDG_CONFIG_HOME"] = saved


class Stream:
    """One open event stream: the events as (name, data), in order."""

    def __init__(self, server, camera="sim:1", token=True, host=None):
        self.connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10)
        path = "/api/events" + (f"?camera={camera}" if camera else "")
        self.connection.putrequest("GET", path, skip_host=True, skip_accept_encoding=True)
        self.connection.putheader("Host", host or f"127.0.0.1:{server.port}")
        if token:
            self.connection.putheader("X-Zmra-Token", server.token)
        # As a browser asks: a compressed stream would hold events back.
        self.connection.putheader("Accept-Encoding", "gzip, deflate, br")
        self.connection.endheaders()
        self.response = self.connection.getresponse()
        self.pending = b""

    def next(self, name, seconds=5.0):
        """The data of the next event called `name`; others are passed over."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while b"\n\n" in self.pending:
                block, self.pending = self.pending.split(b"\n\n", 1)
                fields = dict(line.split(": ", 1) for line in block.decode().split("\n") if ": " in line)
                if fields.get("event") == name:
                    return json.loads(fields["data"])
            try:
                chunk = self.response.read1(4096)
            except socket.timeout:
                continue
            except (http.client.IncompleteRead, ConnectionError):
                return None  # the server closed the connection: the stream has ended
            if not chunk:
                return None
            self.pending += chunk
        return None

    def close(self):
        self.connection.close()


def test_the_stream_is_server_sent_events_that_start_with_the_state(fresh):
    server = fresh("--sim", "2")
    stream = Stream(server)
    assert stream.response.status == 200
    assert stream.response.getheader("Content-Type") == "text/event-stream"
    assert stream.response.getheader("Cache-Control") == "no-store"
    assert stream.next("state") == {"busy": False}
    stream.close()


@pytest.mark.parametrize("token, host, status", [
    (False, None, 403),
    (True, "attacker.example", 421),
])
def test_the_stream_keeps_the_token_and_host_rules(fresh, token, host, status):
    server = fresh("--sim")
    stream = Stream(server, token=token, host=host)
    assert stream.response.status == status
    stream.close()


def test_unplugs_and_plugs_are_pushed(fresh):
    server = fresh("--sim", "2")
    stream = Stream(server)
    assert stream.next("state") is not None
    assert server.post("/api/sim/unplug", {"camera": "sim:2"})[0] == 200
    assert stream.next("camera") == {"change": "removed", "device": "sim:2",
                                     "name": "zMRA Simulated Camera #2:vid_1d6b pid_0102"}
    # The panel's own view follows without a rescan: sim:2 is shown gone.
    state = server.get("/api/state")[1]
    assert [c["identity"] for c in state["cameras"]] == ["sim:1"]
    assert [c["identity"] for c in state["gone"]] == ["sim:2"]
    assert server.post("/api/sim/replug", {"camera": "sim:2"})[0] == 200
    assert stream.next("camera")["change"] == "added"
    stream.close()


def test_a_value_another_client_changed_shows_within_a_second(fresh):
    server = fresh("--sim", "2")
    stream = Stream(server, camera="sim:1")
    assert stream.next("state") is not None
    time.sleep(1.2)  # the first reading (twice a second), which later ones are compared with
    assert server.post("/api/cameras/sim:1/controls/pu.brightness", {"value": 77})[0] == 200
    assert server.post("/api/cameras/sim:2/controls/pu.brightness", {"value": 55})[0] == 200
    # Read twice a second: within a second, given a loaded machine's slack.
    values = stream.next("values", seconds=3)
    assert values == {"device": "sim:1", "values": {"pu.brightness": 77}}, "only the watched camera"
    stream.close()


def test_a_held_up_worker_is_pushed_as_busy_and_then_free(fresh):
    server = fresh("--sim", "--timeout", "0.3")
    stream = Stream(server)
    assert stream.next("state") == {"busy": False}
    assert server.post("/api/sim/stall", {"ms": 1500})[0] == 202
    assert server.get("/api/cameras/sim:1/accel")[0] == 504
    assert stream.next("state") == {"busy": True}
    assert stream.next("state", seconds=10) == {"busy": False}
    stream.close()


def test_streams_end_when_the_server_stops(fresh):
    server = fresh("--sim")
    stream = Stream(server)
    assert stream.next("state") is not None
    started = time.monotonic()
    status, _, err = server.stop()
    assert status == 0, err
    assert time.monotonic() - started < 5
    assert stream.next("camera", seconds=2) is None
    stream.close()


# ---- profiles ----

def test_profiles_are_saved_listed_and_applied_with_a_confirmation(fresh, profile_folder):
    server = fresh("--sim", "2")
    assert server.post("/api/cameras/sim:2/controls/pu.brightness", {"value": 33})[0] == 200
    status, saved, _ = server.post("/api/cameras/sim:2/profiles/default", {})
    assert status == 200, saved
    assert saved["path"] == os.path.join(profile_folder, "zmra", "cameras", "sim%3A2", "default.json")
    listed = server.get("/api/cameras/sim:2/profiles")[1]
    assert [p["name"] for p in listed["profiles"]] == ["default"]
    assert server.get("/api/cameras/sim:1/profiles")[1]["profiles"] == []

    assert server.post("/api/cameras/sim:2/controls/pu.brightness", {"value": 90})[0] == 200
    status, refused, _ = server.post("/api/cameras/sim:2/profiles/default/apply", {})
    assert status == 400 and "confirm" in refused["error"]
    assert server.control("pu.brightness", "sim:2")["value"] == 90, "refused: nothing written"
    status, applied, _ = server.post("/api/cameras/sim:2/profiles/default/apply", {"confirm": True})
    assert status == 200, applied
    assert "read back different" in applied["report"]
    assert server.control("pu.brightness", "sim:2")["value"] == 33


@pytest.mark.parametrize("path, status, message", [
    ("/api/cameras/sim:1/profiles/a%20b", 400, "profile name 'a b'"),
    ("/api/cameras/sim:1/profiles/.hidden/apply", 400, "profile name '.hidden'"),
    ("/api/cameras/sim:1/profiles/nothing/apply", 404, "no profile 'nothing' for sim:1"),
])
def test_bad_profile_requests_are_refused(fresh, path, status, message):
    server = fresh("--sim")
    got, answer, _ = server.post(path, {"confirm": True} if path.endswith("apply") else {})
    assert got == status, answer
    assert message in answer["error"]
