#!/usr/bin/python3
"""Prints what the control panel (`zmractl serve --sim 1`) spends on a
request, split by who spends it, against its targets:

- library: what runs in libzMRAEAWBCtrl.so and what it calls in the C and
  C++ runtimes (as in the cost table);
- panel: everything else in the server process but the simulated camera
  and the platform layer (libzmra_platform.so): HTTP, JSON, the camera
  service, the worker, and what they call in the runtimes;
- exceptions thrown (calls of __cxa_throw).

The server runs under callgrind; for each request kind its counters are
zeroed, the same request is sent `--requests` times on one kept-alive
connection, and the counters are dumped. Counts are reported with their
targets, never asserted.
"""

import argparse
import glob
import http.client
import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cost_table import LIBRARY, Names, cost_lines  # noqa: E402

PLATFORM = "libzmra_platform.so"
URL_LINE = re.compile(r"http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})")

# (label, method, path, body, whole, target): the target is the most that
# the panel's instructions (`whole` False) or the request's, the library's
# included (`whole` True), may be as a multiple of the library's.
CASES = [
    ("POST one control (gain)", "POST", "/api/cameras/sim:1/controls/gain", {"value": 2}, False,
     1.0),
    ("POST one control (exposure)", "POST", "/api/cameras/sim:1/controls/exposure", {"value": 20},
     False, 1.0),
    ("GET /api/controls", "GET", "/api/cameras/sim:1/controls", None, True, 3.0),
]


def split_costs(path):
    """(library, panel, throws) of one dump. A call's inclusive cost goes to
    its caller's side when the callee is a runtime; calls into the library,
    the platform layer or the sim are left to those."""
    library = panel = throws = 0
    for ob, callee, callee_fn, calls, cost in cost_lines(path, Names(), Names()):
        if callee is not None:
            if callee_fn.startswith("__cxa_throw"):
                throws += calls
            # Only calls into the runtimes count, for the caller's side;
            # a thread's start or the program's entry holds the whole.
            if (callee == ob or callee in (LIBRARY, PLATFORM) or ob == PLATFORM
                    or callee_fn.startswith(("__libc_start_main", "start_thread", "clone"))):
                continue
            if ob == LIBRARY:
                library += cost
            elif is_runtime(callee) and not is_runtime(ob):
                panel += cost
            continue
        if ob == LIBRARY:
            library += cost
        elif ob != PLATFORM and not is_runtime(ob):
            panel += cost
    return library, panel, throws


def is_runtime(name):
    return name is not None and name.startswith(("libc.so", "libstdc++", "libm.so", "libgcc_s",
                                                 "ld-linux", "libpthread"))


def request(connection, token, method, path, body):
    headers = {"X-Zmra-Token": token}
    data = None
    if body is not None:
        data = json.dumps(body).encode()
        headers["Content-Type"] = "application/json"
    connection.request(method, path, body=data, headers=headers)
    response = connection.getresponse()
    answer = response.read()
    if response.status != 200:
        sys.exit(f"{method} {path}: {response.status} {answer[:200]!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zmractl", required=True)
    parser.add_argument("--out", required=True, help="a directory for the dumps")
    parser.add_argument("--requests", type=int, default=20)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    prefix = os.path.join(args.out, "panel.callgrind")
    for old in glob.glob(prefix + "*"):
        os.remove(old)

    server = subprocess.Popen(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + prefix,
                               args.zmractl, "serve", "--port", "0", "--sim", "1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        match = URL_LINE.search(server.stdout.readline())
        if not match:
            sys.exit("zmractl serve printed no address")
        port, token = int(match.group(1)), match.group(2)
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        rows = []
        for label, method, path, body, whole, target in CASES:
            for _ in range(2):  # first uses size what later ones reuse
                request(connection, token, method, path, body)
            before = set(glob.glob(prefix + ".*"))
            subprocess.run(["callgrind_control", "-z", str(server.pid)], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(args.requests):
                request(connection, token, method, path, body)
            subprocess.run(["callgrind_control", "-d", str(server.pid)], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            dump = None
            for _ in range(100):
                new = set(glob.glob(prefix + ".*")) - before
                if new:
                    dump = max(new, key=lambda p: int(p.rsplit(".", 1)[1].split("-")[0]))
                    break
                time.sleep(0.1)
            if dump is None:
                sys.exit("callgrind wrote no dump")
            library, panel, throws = split_costs(dump)
            n = args.requests
            rows.append((label, library / n, panel / n, throws / n, whole, target))
        connection.close()
    finally:
        server.terminate()
        server.wait(timeout=60)

    print("zmractl serve --sim 1, instructions per request (callgrind):")
    print("| request | library Ir | panel Ir (HTTP, JSON, service) | measure | ratio | target | "
          "exceptions |")
    print("|---|---|---|---|---|---|---|")
    misses = []
    for label, library, panel, throws, whole, target in rows:
        measured = library + panel if whole else panel
        measure = "request / library" if whole else "panel / library"
        ratio = measured / library if library else float("inf")
        print(f"| {label} | {library:.0f} | {panel:.0f} | {measure} | {ratio:.2f} | {target} | "
              f"{throws:.1f} |")
        if ratio > target:
            misses.append(f"{label}: {measure} is {ratio:.2f} (target {target})")
        if throws > 0:
            misses.append(f"{label}: {throws:.1f} exceptions per request (target none)")
    for miss in misses:
        print("target missed: " + miss)


if __name__ == "__main__":
    main()
