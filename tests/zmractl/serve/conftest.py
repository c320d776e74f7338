"""`zmractl serve` as a user starts it: a process of its own on a loopback
port that it picks (--port 0) and prints, driven over real HTTP."""

import http.client
import json
import os
import re
import signal
import subprocess
import tempfile
import time
import uuid

import pytest

ZMRACTL = os.environ.get("ZMRACTL", "")
# What runs zmractl, if not the system itself: "wine" for zmractl.exe.
LAUNCHER = os.environ.get("ZMRACTL_LAUNCHER", "").split()
# Tells each server's process apart from the others' (see Served.pid).
MARK = "ZMRA_TEST_SERVER"
URL_LINE = re.compile(r"http://(?:127\.0\.0\.1|0\.0\.0\.0|\[::\]):(\d+)/#token=([0-9a-f]{64})")
# How much of a server's stderr a failure shows: a sanitizer's report fits.
STDERR_SHOWN = 20000
# Every server started, so that a failing test shows what they wrote.
STARTED = []


class Served:
    """One running `zmractl serve` and an HTTP client for it."""

    def __init__(self, *args, launcher=None, env=None):
        """`env`: variables to add to the server's environment."""
        assert ZMRACTL and os.path.isfile(ZMRACTL), "set ZMRACTL to the built zmractl"
        self.launched_under = launcher
        self.mark = uuid.uuid4().hex
        # stderr goes to a file, read when wanted: a pipe nobody reads
        # while the server runs would stall it once full (a sanitizer's
        # reports are long), and a server that died still leaves it.
        descriptor, self.stderr_path = tempfile.mkstemp(prefix="zmractl-serve-", suffix=".stderr")
        with os.fdopen(descriptor, "ab") as stderr:
            self.process = subprocess.Popen(
                [*(LAUNCHER if launcher is None else launcher), ZMRACTL, "serve", "--port", "0", *args],
                stdout=subprocess.PIPE, stderr=stderr, text=True,
                env={**os.environ, MARK: self.mark, **(env or {})})
        self.first_line = self.process.stdout.readline()
        match = URL_LINE.search(self.first_line)
        if not match:
            self.process.kill()
            self.process.wait(timeout=10)
            err = self.stderr_text()
            os.unlink(self.stderr_path)
            raise AssertionError(f"no URL printed: {self.first_line!r} {err!r}")
        self.port = int(match.group(1))
        self.pid = self._zmractl_pid()
        self.token = match.group(2)
        self.url = match.group(0)
        self.stopped = None
        STARTED.append(self)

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

    def stderr_text(self):
        """What the server wrote to stderr so far."""
        with open(self.stderr_path, errors="replace") as stderr:
            return stderr.read()

    def condition(self):
        """Whether the server still runs, or how it ended, with the end of
        its stderr: for a failure's message."""
        status = self.process.poll()
        state = "still runs" if status is None else f"ended with status {status}"
        return f"zmractl serve (pid {self.pid}) {state}; its stderr:\n{self.stderr_text()[-STDERR_SHOWN:]}"

    def interrupt(self):
        """Ctrl-C, to zmractl itself."""
        os.kill(self.pid, signal.SIGINT)

    def request(self, method, path, body=None, headers=None, token=True, raw=None):
        """(status, parsed JSON or text, headers) of one request. A server
        that closes the connection without an answer, or is not there,
        fails the test with what became of it."""
        try:
            return self._request(method, path, body, headers, token, raw)
        except (ConnectionError, http.client.RemoteDisconnected, http.client.IncompleteRead) as error:
            time.sleep(0.2)  # a server that crashes takes a moment to end
            raise AssertionError(f"{method} {path}: {error!r}; {self.condition()}") from error

    def _request(self, method, path, body, headers, token, raw):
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
        out, err = self.process.stdout.read(), self.stderr_text()
        self.process.stdout.close()
        os.unlink(self.stderr_path)
        STARTED.remove(self)
        self.stopped = self.process.returncode, out, err
        return self.stopped


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A failing test shows the stderr of each server still running, and
    says whether it still runs: a server that died says so, and why."""
    outcome = yield
    report = outcome.get_result()
    if report.failed:
        for server in STARTED:
            report.sections.append((f"zmractl serve on port {server.port}", server.condition()))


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
