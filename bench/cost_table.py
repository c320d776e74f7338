#!/usr/bin/python3
"""Prints the cost table of the library's exports from the probe's counts,
its callgrind dumps and Google Benchmark's wall times, and says whether
every target holds.

Instructions are split by object: the library's own are those executed in
libzMRAEAWBCtrl.so, plus what it calls in the C and C++ runtimes (memset,
memcpy and the like); calls into the simulated camera (the probe program)
and the platform layer (libzmra_platform.so) are left out. The bare
replay's are counted the same way in libzmra_bare_replay.so.
"""

import argparse
import glob
import json
import os
import re
import sys

# Objects by file name; a versioned shared object (libzMRAEAWBCtrl.so.1)
# counts as its unversioned name.
EXCLUDED = ("libzmra_platform.so", "zmra_bench_probe")
LIBRARY = "libzMRAEAWBCtrl.so"
BARE = "libzmra_bare_replay.so"


def object_name(path):
    name = os.path.basename(path)
    return re.sub(r"(\.so)(\.\d+)+$", r"\1", name)

# The library's own instructions against the bare replay's, as (with the
# module lock, without it): at most twice the replay with the lock and 1.5
# times without it for the exports built on the register channels and for
# the standard properties, 1.3 times for the enumeration. The flash exports
# are not register-level and have no target; their ratio is shown all the
# same.
RATIO_TARGETS = {"EnumDevice": (1.3, 1.3), "ReadFlash": None, "WriteFlash": None}
RATIO_TARGET = (2.0, 1.5)
# keep's reaction to a plug, writes apart, in milliseconds (Linux).
PLUG_TARGET_MS = 100.0

# Taking and releasing a lock: the C library's mutexes, and the library's
# own thread lock (platform/thread_lock.h).
LOCK_FUNCTIONS = ("pthread_mutex_", "zmra::ThreadLock::")

NAME = re.compile(r"^\((\d+)\)(?: (.*))?$")


class Names:
    """Callgrind's compressed names: "(id) name" once, then "(id)"."""

    def __init__(self):
        self.by_id = {}

    def read(self, text):
        m = NAME.match(text.strip())
        if not m:
            return text.strip()
        if m.group(2) is not None:
            self.by_id[m.group(1)] = m.group(2)
        return self.by_id.get(m.group(1), text)


def cost_lines(path, objects, functions):
    """The cost lines of one callgrind dump, as (object, callee, callee
    function, calls, cost): for the inclusive cost of a call, the object
    called (the caller's own when the dump names none), its function and the
    number of calls; for an object's own instructions, None, "" and 0."""
    ob = None
    callee_ob = None
    callee_fn = ""
    calls = None  # the count of the call whose cost line comes next
    with open(path) as dump:
        for line in dump:
            if line.startswith("ob="):
                ob = object_name(objects.read(line[3:]))
            elif line.startswith("cob="):
                callee_ob = object_name(objects.read(line[4:]))
            elif line.startswith("fn="):
                functions.read(line[3:])
            elif line.startswith("cfn="):
                callee_fn = functions.read(line[4:])
            elif line.startswith("calls="):
                calls = int(line.split("=", 1)[1].split()[0])
            elif line[:1].isdigit() or line[:1] in "+-*":
                fields = line.split()
                cost = int(fields[1]) if len(fields) > 1 else 0
                if calls is not None:
                    yield ob, callee_ob or ob, callee_fn, calls, cost
                    calls = None
                    callee_ob = None
                else:
                    yield ob, None, "", 0, cost


def own_cost(path, target, objects, functions):
    """Instructions of `target`'s own code in one dump, and how many of
    them went to taking and releasing locks."""
    total = 0
    locking = 0
    for ob, callee, callee_fn, _, cost in cost_lines(path, objects, functions):
        if ob != target:
            continue
        if callee is None:
            total += cost
        elif callee != target and not callee.startswith(EXCLUDED):
            total += cost
            if callee_fn.startswith(LOCK_FUNCTIONS):
                locking += cost
        elif callee == target and callee_fn.startswith(LOCK_FUNCTIONS):
            # The library's own lock: its instructions are already in the
            # object's own, and only counted here as the lock's share.
            locking += cost
    return total, locking


def trigger(path):
    with open(path) as dump:
        for line in dump:
            if line.startswith("desc: Trigger: Client Request: "):
                return line.split("Client Request: ", 1)[1].strip()
            if line.startswith("events:"):
                break
    return None


def read_dumps(prefix):
    objects = Names()
    functions = Names()
    costs = {}
    paths = sorted(glob.glob(prefix + ".*"), key=lambda p: int(p.rsplit(".", 1)[1]))
    for path in paths:
        name = trigger(path)
        if not name:
            continue
        side, export = name.split(" ", 1)
        costs[(side, export)] = own_cost(path, LIBRARY if side == "library" else BARE, objects,
                                         functions)
    return costs


def read_wall(path):
    medians = {}
    if not path:
        return medians
    with open(path) as report:
        for run in json.load(report)["benchmarks"]:
            if run.get("aggregate_name", "median") != "median":
                continue
            scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[run["time_unit"]]
            medians[run["run_name"]] = run["real_time"] * scale
    return medians


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--callgrind", required=True, help="prefix of the dump files")
    parser.add_argument("--wall")
    parser.add_argument("--python", help="python_costs.py's figures: a Python column")
    parser.add_argument("--plug", help="zmra_bench_plug's report: from a plug to the profile applied")
    args = parser.parse_args()

    costs = read_dumps(args.callgrind)
    wall = read_wall(args.wall)
    python = {}
    if args.python:
        with open(args.python) as figures:
            python = json.load(figures)
    failures = []
    misses = []

    header = ("| export | library Ir | of which lock | bare Ir | ratio | without lock | target (with / without lock) | "
              "allocations | requests | QueryInterface | Release | same wire | library ns | bare ns | Python Ir |")
    print(header)
    print("|" + "---|" * 15)
    with open(args.probe) as probe:
        for line in probe:
            row = json.loads(line)
            name, calls = row["export"], row["calls"]
            lib, bare = row["library"], row["bare"]
            lib_ir = costs[("library", name)][0] / calls
            lock_ir = costs[("library", name)][1] / calls
            bare_ir = costs[("bare", name)][0] / calls
            ratio = lib_ir / bare_ir if bare_ir else float("inf")
            unlocked = (lib_ir - lock_ir) / bare_ir if bare_ir else float("inf")
            target = RATIO_TARGETS.get(name, RATIO_TARGET)
            own_allocations = lib["allocations"] - bare["allocations"]
            if lib_ir == 0 or bare_ir == 0:
                failures.append(f"{name}: the profile holds no instructions of the library "
                                "or of the replay")
            if target is not None and ratio > target[0]:
                misses.append(f"{name}: {ratio:.2f}x the bare replay with the module lock "
                              f"(target {target[0]}x; the lock is {lock_ir:.0f} instructions)")
            if target is not None and unlocked > target[1]:
                misses.append(f"{name}: {unlocked:.2f}x the bare replay without the module lock "
                              f"(target {target[1]}x)")
            if own_allocations != 0:
                failures.append(f"{name}: {own_allocations} allocations per call")
            for key in ("requests", "queryInterface", "release", "addRef"):
                if lib[key] != bare[key]:
                    failures.append(f"{name}: {lib[key]} {key} against the minimum {bare[key]}")
            if not row["sameWire"]:
                failures.append(f"{name}: the requests differ from the bare replay's")
            if lib["result"] != row["expected"] or bare["result"] != row["expected"]:
                failures.append(f"{name}: answered {lib['result']} / {bare['result']}")
            ns = lambda side: f"{wall[side + '/' + name]:.0f}" if side + "/" + name in wall else "-"
            print(f"| {name} | {lib_ir:.0f} | {lock_ir:.0f} | {bare_ir:.0f} | {ratio:.2f} | "
                  f"{unlocked:.2f} | {' / '.join(map(str, target)) if target else '-'} | "
                  f"{own_allocations} | {lib['requests']}/{bare['requests']} | "
                  f"{lib['queryInterface']}/{bare['queryInterface']} | "
                  f"{lib['release']}/{bare['release']} | {'yes' if row['sameWire'] else 'NO'} | "
                  f"{ns('library')} | {ns('bare')} | "
                  f"{python[name]['python'] if name in python else '-'} |")

    age = re.compile(r"^scaling/GetAccMeterValue/after:(\d+)")
    scaling = sorted((int(age.match(k).group(1)), v) for k, v in wall.items() if age.match(k))
    if scaling:
        print()
        print("GetAccMeterValue, wall time per call by the calls made before:")
        print("  " + ", ".join(f"after {n}: {ns:.0f} ns" for n, ns in scaling))
        first = scaling[0][1]
        growth = max(ns for _, ns in scaling) / first
        verdict = "flat" if growth <= 1.5 else "GROWS with the age of the camera"
        print(f"  largest / first: {growth:.2f}: {verdict}")

    if args.plug:
        plug = read_wall(args.plug)
        reaction = next((ns for name, ns in plug.items() if name.startswith("PlugToApplied")), None)
        print()
        if reaction is None:
            failures.append("the plug benchmark reported no time")
        else:
            ms = reaction / 1e6
            verdict = "holds" if ms < PLUG_TARGET_MS else "MISSED"
            print(f"keep, from a plug to the profile applied (simulated camera: the kernel's "
                  f"file notification, the listing, the profile; its writes apart): "
                  f"{ms:.3f} ms median; target < {PLUG_TARGET_MS:.0f} ms: {verdict}")
            if ms >= PLUG_TARGET_MS:
                misses.append(f"plug to applied: {ms:.1f} ms (target {PLUG_TARGET_MS:.0f} ms)")

    for miss in misses:
        print("target missed: " + miss)
    for failure in failures:
        print("FAILED: " + failure)
    if not misses and not failures:
        print("every target holds")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
