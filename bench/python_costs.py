#!/usr/bin/python3
"""Prints what a call through the Python package costs beside the same
export called from C, against the package's target:

- library: what runs in libzMRAEAWBCtrl.so and what it calls in the C and
  C++ runtimes (as in the cost table);
- ctypes: _ctypes and libffi, the call and its argument conversion;
- package: everything else but the simulated camera and the platform layer
  (libzmra_platform.so): the interpreter running the package's code, and
  what it calls in the runtimes; less an empty call of the same loop.

Run as `python_costs.py --library L --marks M --out D`: it starts itself
under callgrind, which zeroes and dumps its counters around `--calls`
calls of each export (through libzmra_callgrind_marks.so), and reads the
dumps. Writes a JSON of the figures for the cost table (--json). Counts
are reported with their targets, never asserted.
"""

import argparse
import ctypes
import glob
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from cost_table import LIBRARY, Names, cost_lines, own_cost  # noqa: E402

PLATFORM = "libzmra_platform.so"
LAYERS_TARGET = 2000  # instructions the package's own layers may add to a call
CTYPES = ("_ctypes", "libffi")

# export -> a statement on `camera`, run as a function body.
CASES = {
    "EnableAE": "camera.auto_exposure = True",
    "DisableAE": "camera.auto_exposure = False",
    "EnableAWB": "camera.auto_white_balance = True",
    "DisableAWB": "camera.auto_white_balance = False",
    "GetExposureTime": "camera.exposure_ms",
    "SetExposureTime": "camera.exposure_ms = 20.0",
    "GetGlobalGain": "camera.global_gain",
    "SetGlobalGain": "camera.global_gain = 2.0",
    "GetColorGain": "camera.color_gains",
    "SetColorGain": "camera.color_gains = (1.0, 1.0, 1.0)",
    "GetGPIOValue": "camera.gpio[1]",
    "SetGPIOValue": "camera.gpio[1] = 5",
    "GetAccMeterValue": "camera.accelerometer()",
    "SWUnlock": "camera.unlock()",
    "SWLock": "camera.lock()",
    "GetPUPropVal": "camera.pu[0]",
    "SetPUPropVal": "camera.pu[0] = 10",
    "ReadFlash": "camera.read_flash()",
    "WriteFlash": "camera.write_flash(DATA)",
}
EMPTY = "pass"


def child(args):
    sys.path.insert(0, os.path.join(HERE, "..", "python"))
    os.environ["ZMRA_LIBRARY"] = args.library
    import zmra

    marks = ctypes.CDLL(args.marks)
    marks.zmra_bench_dump.argtypes = [ctypes.c_char_p]
    with zmra.simulated(1), zmra.open(0) as camera:
        scope = {"camera": camera, "DATA": bytes(range(16))}
        for name, statement in [("empty", EMPTY)] + list(CASES.items()):
            exec(f"def call():\n    {statement}\n", scope)
            call = scope["call"]
            for _ in range(5):  # first calls size what later ones reuse
                call()
            marks.zmra_bench_zero()
            for _ in range(args.calls):
                call()
            marks.zmra_bench_dump(f"python {name}".encode())


RUNTIMES = ("libc.so", "libstdc++", "libm.so", "libgcc_s", "ld-linux", "libpthread")
# Calls whose inclusive cost is the whole program (or thread), not a
# runtime's work: the program's entry and a thread's start.
ENTRIES = ("__libc_start_main", "start_thread", "clone")


def split(path):
    """(library, ctypes, other) instructions of one dump. A call into the C
    or C++ runtime counts for its caller's side; the simulated camera and
    the platform layer are left out, and so are the library's runtime calls
    here (own_cost counts them for the library)."""
    library, _ = own_cost(path, LIBRARY, Names(), Names())
    ctypes_ir = other = 0
    for ob, target, callee_fn, _, cost in cost_lines(path, Names(), Names()):
        if target is not None:
            if ob.startswith(CTYPES) and not target.startswith(
                    CTYPES + RUNTIMES + (LIBRARY, PLATFORM)):
                # The interpreter's C API converting ctypes' arguments:
                # ctypes' work, though it runs in the interpreter.
                ctypes_ir += cost
                other -= cost
                continue
            if (not target.startswith(RUNTIMES) or ob.startswith(RUNTIMES)
                    or callee_fn.startswith(ENTRIES)):
                continue
        elif ob.startswith(RUNTIMES):
            continue
        if ob in (LIBRARY, PLATFORM):
            continue
        if ob.startswith(CTYPES):
            ctypes_ir += cost
        else:
            other += cost
    return library, ctypes_ir, other


def read(prefix, calls):
    figures = {}
    for path in glob.glob(prefix + ".*"):
        with open(path) as dump:
            name = next((line.split("Client Request: ", 1)[1].strip() for line in dump
                         if line.startswith("desc: Trigger: Client Request: ")), None)
        if not name or not name.startswith("python "):
            continue
        library, ctypes_ir, other = split(path)
        figures[name.split(" ", 1)[1]] = (library / calls, ctypes_ir / calls, other / calls)
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--marks", required=True)
    parser.add_argument("--out", help="a directory for the dumps")
    parser.add_argument("--json", help="where to write the figures for the cost table")
    parser.add_argument("--calls", type=int, default=200)
    parser.add_argument("--child", action="store_true")
    args = parser.parse_args()
    if args.child:
        child(args)
        return

    os.makedirs(args.out, exist_ok=True)
    prefix = os.path.join(args.out, "python.callgrind")
    for old in glob.glob(prefix + "*"):
        os.remove(old)
    log = os.path.join(args.out, "python.log")
    with open(log, "w") as err:
        done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + prefix,
                               sys.executable, os.path.abspath(__file__), "--child",
                               "--library", args.library, "--marks", args.marks,
                               "--calls", str(args.calls)],
                              stdout=subprocess.DEVNULL, stderr=err,
                              env={k: v for k, v in os.environ.items() if k != "ZMRA_SIM"})
    if done.returncode != 0:
        sys.exit(f"the Python run failed (see {log})")
    figures = read(prefix, args.calls)
    _, empty_ctypes, empty_other = figures.pop("empty")

    print(f"The Python package, instructions per call (callgrind, {args.calls} calls each; "
          "the simulated camera and the platform layer left out):")
    print("| export | C (library) Ir | Python call Ir | Python / C | ctypes Ir | package Ir | "
          f"package target |")
    print("|---|---|---|---|---|---|---|")
    table = {}
    misses = []
    for name in CASES:
        library, ctypes_ir, other = figures[name]
        package = other - empty_other
        ctypes_ir -= empty_ctypes
        whole = library + ctypes_ir + package
        table[name] = {"python": round(whole), "package": round(package), "ctypes": round(ctypes_ir)}
        print(f"| {name} | {library:.0f} | {whole:.0f} | {whole / library:.2f} | {ctypes_ir:.0f} | "
              f"{package:.0f} | {LAYERS_TARGET} |")
        if package > LAYERS_TARGET:
            misses.append(f"{name}: the package adds {package:.0f} instructions "
                          f"(target {LAYERS_TARGET})")
    for miss in misses:
        print("target missed: " + miss)
    if args.json:
        with open(args.json, "w") as out:
            json.dump(table, out)


if __name__ == "__main__":
    main()
