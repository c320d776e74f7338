"""The panel's server against hostile or broken clients, on loopback only:
oversized heads, slow and idle connections by the thousand, chunked bodies
past the limit, Ctrl-C while the camera hangs, requests that must not wait
for the camera, forged Host headers, and how many writes an answer takes.
Every case is bounded in time and in the data it sends."""

import json
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import threading
import time

import pytest

from conftest import ZMRACTL, Served, wait_until

HEAD_LIMIT = 16 * 1024
HEADER_LINES = 100
BODY_LIMIT = 64 * 1024
HEAD_SECONDS = 10
IDLE_SECONDS = 15
# A request that waits for the camera.
ACCEL = "/api/cameras/sim:1/accel"
# "1234  sendmsg(7, ..." in strace's log: the call and its descriptor.
SEND_CALL = re.compile(r"\b(sendto|sendmsg)\((\d+),")


def connect(server, timeout=5.0):
    return socket.create_connection(("127.0.0.1", server.port), timeout=timeout)


def head(server, path="/api/state", lines=(), token=True, method="GET", host=None):
    """A request head, with the server's Host and token unless told."""
    text = f"{method} {path} HTTP/1.1\r\nHost: {host or f'127.0.0.1:{server.port}'}\r\n"
    if token:
        text += f"X-Zmra-Token: {server.token}\r\n"
    for line in lines:
        text += line + "\r\n"
    return text.encode()


def exchange(server, data, seconds=5.0):
    """Sends `data`, then reads until the server closes or `seconds` pass:
    (the bytes received, whether the server closed the connection)."""
    with connect(server, seconds) as sock:
        try:
            sock.sendall(data)
        except OSError:
            pass  # refused part-way; what was answered is still there to read
        received = b""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                chunk = sock.recv(65536)
            except socket.timeout:
                return received, False
            except ConnectionResetError:
                return received, True
            if not chunk:
                return received, True
            received += chunk
        return received, False


def status_of(answer):
    return int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/1.1 ") else None


def body_of(answer):
    return json.loads(answer.split(b"\r\n\r\n", 1)[1])


def rss_kib(server):
    with open(f"/proc/{server.pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def timed_state(server):
    started = time.monotonic()
    status, answer, _ = server.get("/api/state")
    return status, time.monotonic() - started


@pytest.fixture(scope="module")
def many_files():
    """Room for a thousand and some sockets in this process."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = min(hard, 4096)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, wanted), hard))
    yield
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


# ---- the request head ----

@pytest.mark.parametrize("lines,message", [
    ([f"X-Padding: {'a' * (HEAD_LIMIT + 100)}"], "larger than 16384 bytes"),
    ([f"X-Line-{n}: {n}" for n in range(HEADER_LINES + 1)], "more than 100 header lines"),
])
def test_an_oversized_head_is_refused_and_the_connection_closed(served, lines, message):
    answer, closed = exchange(served, head(served, lines=lines) + b"\r\n")
    assert status_of(answer) == 431, answer[:200]
    assert message in body_of(answer)["error"]
    assert closed


def test_a_head_just_within_the_limits_is_answered(served):
    lines = [f"X-Line-{n}: {n}" for n in range(HEADER_LINES - 3)]
    answer, _ = exchange(served, head(served, lines=lines + ["Connection: close"]) + b"\r\n")
    assert status_of(answer) == 200


def test_memory_returns_after_a_flood_of_header_lines(fresh):
    server = fresh("--sim")
    assert server.get("/api/state")[0] == 200
    before = rss_kib(server)
    line = b"X-Flood: " + b"f" * 1000 + b"\r\n"
    flood = head(server) + line * 4096  # 4 MiB on each connection

    def attack():
        try:
            with connect(server, 10) as sock:
                sock.sendall(flood)
        except OSError:
            pass  # the server refuses and closes, as it should

    attackers = [threading.Thread(target=attack) for _ in range(12)]
    for attacker in attackers:
        attacker.start()
    for attacker in attackers:
        attacker.join(30)
    assert server.get("/api/state")[0] == 200
    after = rss_kib(server)
    assert after <= before * 1.10, (before, after)


# ---- slow and idle connections ----

def test_idle_and_slow_connections_do_not_block_a_new_request(fresh, many_files):
    server = fresh("--sim")
    idle = []
    slow = []
    try:
        for _ in range(1000):
            idle.append(connect(server))
        # Heads that never end: one header line every half second.
        for _ in range(16):
            sock = connect(server)
            sock.sendall(head(server))
            slow.append(sock)
        stop = threading.Event()

        def trickle():
            n = 0
            while not stop.wait(0.5):
                n += 1
                for sock in slow:
                    try:
                        sock.sendall(f"X-Slow-{n}: {n}\r\n".encode())
                    except OSError:
                        pass

        trickler = threading.Thread(target=trickle)
        trickler.start()
        # They are open, as an attacker leaves them, before the user comes.
        time.sleep(1.5)
        try:
            for _ in range(3):
                status, seconds = timed_state(server)
                assert status == 200 and seconds < 1.0, seconds
        finally:
            stop.set()
            trickler.join()
    finally:
        for sock in idle + slow:
            sock.close()


def seconds_until_closed(sock, limit, trickle=False):
    """How long until the server closes `sock` (None: not within `limit`),
    sending a header line each second when told to."""
    started = time.monotonic()
    sock.settimeout(1.0)
    while time.monotonic() - started < limit:
        try:
            if trickle:
                sock.sendall(b"X-Slow: 1\r\n")
            if sock.recv(4096) == b"":
                return time.monotonic() - started
        except socket.timeout:
            pass
        except OSError:
            return time.monotonic() - started
    return None


def test_slow_heads_and_idle_kept_alive_connections_are_closed(served):
    """The head deadline and the keep-alive idle time, measured together."""
    results = {}
    with connect(served) as slow, connect(served) as kept:
        kept.sendall(head(served) + b"\r\n")
        answer = b""
        while b"\r\n\r\n" not in answer:
            answer += kept.recv(65536)
        assert status_of(answer) == 200
        slow.sendall(head(served))

        def watch(name, sock, limit, trickle):
            results[name] = seconds_until_closed(sock, limit, trickle)

        watchers = [threading.Thread(target=watch, args=("slow", slow, HEAD_SECONDS + 4, True)),
                    threading.Thread(target=watch, args=("kept", kept, IDLE_SECONDS + 4, False))]
        for watcher in watchers:
            watcher.start()
        for watcher in watchers:
            watcher.join()
    assert results["slow"] is not None and HEAD_SECONDS - 1 <= results["slow"], results
    assert results["kept"] is not None and IDLE_SECONDS - 1 <= results["kept"], results


# ---- bodies ----

def chunked(data, size=4096):
    out = b""
    for start in range(0, len(data), size):
        piece = data[start:start + size]
        out += f"{len(piece):x}\r\n".encode() + piece + b"\r\n"
    return out + b"0\r\n\r\n"


@pytest.mark.parametrize("encoding", ["chunked", "sized"])
def test_a_body_past_the_limit_is_refused_in_every_encoding(served, encoding):
    data = b" " * (BODY_LIMIT + 1)
    if encoding == "chunked":
        request = head(served, "/api/settings", ["Transfer-Encoding: chunked"], method="POST")
        request += b"\r\n" + chunked(data)
    else:
        request = head(served, "/api/settings", [f"Content-Length: {len(data)}"], method="POST")
        request += b"\r\n" + data
    answer, closed = exchange(served, request)
    assert status_of(answer) == 413, answer[:200]
    assert "larger than 65536 bytes" in body_of(answer)["error"]
    assert closed


def test_a_chunked_body_within_the_limit_reaches_the_api(served):
    request = head(served, "/api/state", ["Transfer-Encoding: chunked", "Connection: close"],
                   method="POST") + b"\r\n" + chunked(b"{}")
    answer, _ = exchange(served, request)
    assert status_of(answer) == 405  # the API's own answer: the body was read


def test_a_client_that_waits_to_send_its_body_is_told_to_go_on(served):
    with connect(served) as sock:
        sock.sendall(head(served, "/api/state", ["Expect: 100-continue", "Content-Length: 2",
                                                 "Connection: close"], method="POST") + b"\r\n")
        sock.settimeout(5)
        assert sock.recv(4096).startswith(b"HTTP/1.1 100 Continue\r\n\r\n")
        sock.sendall(b"{}")
        answer = b""
        while chunk := sock.recv(65536):
            answer += chunk
    assert status_of(answer) == 405  # the API's own answer: the body was read


# ---- Ctrl-C and a camera that hangs ----

def hang_the_camera(server, seconds):
    assert server.post("/api/sim/stall", {"ms": int(seconds * 1000)})[0] == 202
    # A request that waits for the hung camera while the server is stopped.
    waiting = threading.Thread(target=_quietly, args=(server.get, ACCEL), daemon=True)
    waiting.start()
    time.sleep(0.2)


def _quietly(call, *args):
    try:
        call(*args)
    except OSError:
        pass


def port_is_free(port):
    """Whether a new server can listen on it, as zmractl serve does (its old
    connections may still wait out their TIME_WAIT)."""
    with socket.socket() as sock:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            sock.bind(("127.0.0.1", port))
            sock.listen()
        except OSError:
            return False
    return True


def test_ctrl_c_ends_serve_soon_while_the_camera_hangs(fresh):
    server = fresh("--sim", "--timeout", "30")
    hang_the_camera(server, 20)
    started = time.monotonic()
    server.interrupt()
    server.process.wait(timeout=10)
    assert time.monotonic() - started < 2.0
    status, out, _ = server.stop()
    assert status == 0 and "zmractl serve: stopped" in out
    assert port_is_free(server.port)


def test_a_second_ctrl_c_ends_serve_at_once(fresh):
    server = fresh("--sim", "--timeout", "30")
    hang_the_camera(server, 20)
    started = time.monotonic()
    server.interrupt()
    time.sleep(0.2)
    server.interrupt()
    server.process.wait(timeout=10)
    assert time.monotonic() - started < 0.6
    assert port_is_free(server.port)


def test_state_and_files_never_wait_for_the_camera(fresh):
    server = fresh("--sim", "--timeout", "5")
    assert server.post("/api/sim/stall", {"ms": 4000})[0] == 202
    waiting = [threading.Thread(target=_quietly, args=(server.get, ACCEL), daemon=True)
               for _ in range(40)]
    for thread in waiting:
        thread.start()
    time.sleep(0.3)
    status, seconds = timed_state(server)
    assert status == 200 and seconds < 1.0, seconds
    started = time.monotonic()
    assert server.get("/app.js", token=False)[0] == 200
    assert time.monotonic() - started < 1.0


# ---- the Host header ----

@pytest.mark.parametrize("hosts,status", [
    (["localhost%00.evil.com"], 421),
    (["localhost%00.evil.com:{port}"], 421),
    (["127.0.0.1:{port}\x00.evil.com"], 400),
    (["127.0.0.1:{port}", "evil.example"], 400),
    (["127.0.0.1:{port}", "127.0.0.1:{port}"], 400),
    (["evil.example", "127.0.0.1:{port}"], 400),
])
def test_forged_host_headers_are_refused(served, hosts, status):
    request = f"GET /api/state HTTP/1.1\r\nX-Zmra-Token: {served.token}\r\n"
    for host in hosts:
        request += f"Host: {host.format(port=served.port)}\r\n"
    answer, _ = exchange(served, request.encode() + b"\r\n")
    assert status_of(answer) == status, answer[:200]


# ---- how an answer is written ----

def test_each_answer_is_one_write(tmp_path):
    # strace follows a Linux zmractl; the Wine suite leaves this case out.
    assert not os.environ.get("ZMRACTL_LAUNCHER"), "strace cannot count the writes under a launcher"
    assert shutil.which("strace"), "strace is needed to count the server's writes"
    log = tmp_path / "sends.log"
    server = Served("--sim", launcher=["strace", "-f", "-qq", "-e",
                                       "trace=sendto,sendmsg", "-o", str(log)])
    try:
        with connect(server) as sock:
            requests = 5
            for _ in range(requests):
                sock.sendall(head(server) + b"\r\n")
                answer = b""
                while b"\r\n\r\n" not in answer:
                    answer += sock.recv(65536)
                header, rest = answer.split(b"\r\n\r\n", 1)
                length = int(next(line.split(b":")[1] for line in header.split(b"\r\n")
                                  if line.lower().startswith(b"content-length")))
                while len(rest) < length:
                    rest += sock.recv(65536)
                assert status_of(answer) == 200
        time.sleep(0.2)
        sends = [line for line in log.read_text().splitlines()
                 if SEND_CALL.search(line) and SEND_CALL.search(line).group(2) not in ("1", "2")]
        assert len(sends) == requests, sends
    finally:
        server.stop()
