"""`zmractl serve` as a user starts it: a process of its own on a loopback
port that it picks (--port 0) and prints, driven over real HTTP."""

import http.client
import json
import os
import re
import signal
import subprocess
import time
import uuid

import pytest

ZMRACTL = os.environ.get("ZMRACTL", "")
# What runs zmractl, if not the system itself: "wine" for zmractl.exe.
LAUNCHER = os.environ.get("ZMRACTL_LAUNCHER", "").split()
# Tells each server's process apart from the others' (see Served.pid).
MARK = "ZMRA_TEST_SERVER"
URL_LINE = re.compile(r"http://(?:127\.0\.0\.1|0\.0\.0\.0|\[::\]):(\d+)/#token=([0-9a-f]{64})")


class Served:
    """One running `zmractl serve` and an HTTP client for it."""

    def __init__(self, *args, launcher=None, env=None):
        """`env`: variables to add to the server's environment."""
        assert ZMRACTL and os.path.isfile(ZMRACTL), "set ZMRACTL to the built zmractl"
        self.launched_under = launcher
        self.mark = uuid.uuid4().hex
        self.process = subprocess.Popen(
            [*(LAUNCHER if launcher is None else launcher), ZMRACTL, "serve", "--port", "0", *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env={**os.environ, MARK: self.mark, **(env or {})})
        self.first_line = self.process.stdout.readline()
        match = URL_LINE.search(self.first_line)
        if not match:
            self.process.kill()
            _, err = self.process.communicate(timeout=10)
            raise AssertionError(f"no URL printed: {self.first_line!r} {err!r}")
        self.port = int(match.group(1))
        self.pid = self._zmractl_pid()
        self.token = match.group(2)
        self.url = match.group(0)
        self.stopped = None

    def _zmractl_pid(self):
        """The zmractl process itself. Under a launcher it is another
        process (Wine's starts it apart, strace as a child): the one of
        zmractl's name that carries this server's mark in its environment."""
        if not (LAUNCHER or self.launched_under):
            return self.process.pid
        name = os.path.basename(ZMRACTL)[:15]  # as the system keeps it
        mark = f"{MARK}={self.mark}".encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/comm") as comm:
                    if comm.read().strip() != name:
                        continue
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    if mark in environ.read().split(b"\0"):
                        return int(entry)
            except OSError:
                continue
        raise AssertionError(f"no {name} process of this server")

    def interrupt(self):
        """Ctrl-C, to zmractl itself."""
        os.kill(self.pid, signal.SIGINT)

    def request(self, method, path, body=None, headers=None, token=True, raw=None):
        """(status, parsed JSON or text, headers) of one request."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        sent = {"Host": f"127.0.0.1:{self.port}"}
        if token:
            sent["X-Zmra-Token"] = self.token if token is True else token
        if body is not None:
            raw = json.dumps(body).encode()
        if raw is not None:
            sent["Content-Type"] = "application/json"
        sent.update(headers or {})
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        for name, value in sent.items():
            connection.putheader(name, value)
        if raw is not None:
            connection.putheader("Content-Length", str(len(raw)))
        connection.endheaders(raw)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        kind = response.getheader("Content-Type", "")
        parsed = json.loads(data) if kind.startswith("application/json") else data.decode()
        return response.status, parsed, response

    def get(self, path, **kwargs):
        return self.request("GET", path, **kwargs)

    def post(self, path, body=None, **kwargs):
        return self.request("POST", path, body, **kwargs)

    def control(self, name, camera="sim:1"):
        status, answer, _ = self.get(f"/api/cameras/{camera}/controls")
        assert status == 200, answer
        return next(c for c in answer["controls"] if c["name"] == name)

    def stop(self):
        """Ctrl-C, as a user stops it; returns (exit status, rest of stdout, stderr)."""
        if self.stopped is not None:
            return self.stopped
        if self.process.poll() is None:
            try:
                self.interrupt()
            except ProcessLookupError:
                pass
        # Not communicate(): it would miss what readline() has buffered.
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        out, err = self.process.stdout.read(), self.process.stderr.read()
        self.process.stdout.close()
        self.process.stderr.close()
        self.stopped = self.process.returncode, out, err
        return self.stopped


@pytest.fixture(scope="module")
def served():
    server = Served("--sim", "2")
    yield server
    status, _, err = server.stop()
    assert status == 0, err


@pytest.fixture
def fresh():
    """A server of the test's own, for tests that break its camera."""
    servers = []

    def start(*args):
        server = Served(*args)
        servers.append(server)
        return server

    yield start
    for server in servers:
        server.stop()


def wait_until(predicate, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False
