#!/usr/bin/python3
"""Prints what a call through the Python package costs beside the same
export called from C, against the package's target:

- library: what runs in libzMRAEAWBCtrl.so and what it calls in the C and
  C++ runtimes, as the cost table counts it for the same export called from
  C (its callgrind run, --probe and --callgrind): called through libffi,
  whose call switches stacks, callgrind files the export's own instructions
  under libffi's function, so the Python run cannot tell them apart;
- ctypes: the plain ctypes call of the export from Python (the function
  as the package binds it, called with Python numbers, byref()
  out-parameters, a ready buffer for the flash read and a bytes object for
  the write), beyond an empty statement and the library;
- package: what the package's statement costs beyond that plain call.

Both sides are the whole program's instructions, the library's included,
outside the platform layer (libzmra_platform.so) and the simulated camera:
the interpreter, _ctypes, libffi and the runtimes they call. The package's
share is a difference of two such totals, and ctypes' the plain call's
total less an empty statement's and the library's, so no instruction has
to be told apart by who asked for it (the interpreter runs ctypes'
argument conversion too, inside the call).

Run as `python_costs.py --library L --marks M --out D`: it starts itself
under callgrind, which zeroes and dumps its counters around `--calls`
calls of each statement (through libzmra_callgrind_marks.so), and reads the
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
from cost_table import LIBRARY, Names, cost_lines, own_cost, read_dumps  # noqa: E402

PLATFORM = "libzmra_platform.so"
LAYERS_TARGET = 2000  # instructions the package's own layers may add to a call
# export -> (a statement on `camera`, the plain ctypes call of the same
# export with the same arguments), each run as a function body. The plain
# call's names are the bound exports and the out-parameters made once.
CASES = {
    "EnableAE": ("camera.auto_exposure = True", "EnableAE()"),
    "DisableAE": ("camera.auto_exposure = False", "DisableAE()"),
    "EnableAWB": ("camera.auto_white_balance = True", "EnableAWB()"),
    "DisableAWB": ("camera.auto_white_balance = False", "DisableAWB()"),
    "GetExposureTime": ("camera.exposure_ms", "GetExposureTime(0, FLOAT)"),
    "SetExposureTime": ("camera.exposure_ms = 20.0", "SetExposureTime(0, 20.0)"),
    "GetGlobalGain": ("camera.global_gain", "GetGlobalGain(0, FLOAT)"),
    "SetGlobalGain": ("camera.global_gain = 2.0", "SetGlobalGain(0, 2.0)"),
    "GetColorGain": ("camera.color_gains", "GetColorGain(0, FLOAT, FLOAT_2, FLOAT_3)"),
    "SetColorGain": ("camera.color_gains = (1.0, 1.0, 1.0)", "SetColorGain(0, 1.0, 1.0, 1.0)"),
    "GetGPIOValue": ("camera.gpio[1]", "GetGPIOValue(1, BYTE)"),
    "SetGPIOValue": ("camera.gpio[1] = 5", "SetGPIOValue(1, 5)"),
    "GetAccMeterValue": ("camera.accelerometer()", "GetAccMeterValue(INT, INT_2, INT_3)"),
    "SWUnlock": ("camera.unlock()", "SWUnlock(GUARD_CODE)"),
    "SWLock": ("camera.lock()", "SWLock(GUARD_CODE)"),
    "GetPUPropVal": ("camera.pu[0]", "GetPUPropVal(0, INT)"),
    "SetPUPropVal": ("camera.pu[0] = 10", "SetPUPropVal(0, 10)"),
    "ReadFlash": ("camera.read_flash()", "ReadFlash(FLASH, 256)"),
    "WriteFlash": ("camera.write_flash(DATA)", "WriteFlash(DATA, 16)"),
}
EMPTY = "pass"


def plain_scope(zmra):
    """The names the plain ctypes calls use: the exports as the package
    binds them, and out-parameters and a flash buffer made once."""
    from zmra._library import library

    scope = dict(library().functions)
    for name, kind in (("FLOAT", ctypes.c_float), ("INT", ctypes.c_int32)):
        scope[name], scope[name + "_2"], scope[name + "_3"] = (ctypes.byref(kind()) for _ in range(3))
    scope["BYTE"] = ctypes.byref(ctypes.c_uint8())
    scope["FLASH"] = (ctypes.c_uint8 * 256)(*range(16))
    scope["GUARD_CODE"] = zmra.DEFAULT_GUARD_CODE
    return scope


def statements():
    """(dump name, statement) for the empty statement, then each export's
    package statement and its plain ctypes call."""
    yield "empty", EMPTY
    for name, (package, plain) in CASES.items():
        yield "package " + name, package
        yield "ctypes " + name, plain


def child(args):
    sys.path.insert(0, os.path.join(HERE, "..", "python"))
    os.environ["ZMRA_LIBRARY"] = args.library
    import zmra

    marks = ctypes.CDLL(args.marks)
    marks.zmra_bench_dump.argtypes = [ctypes.c_char_p]
    with zmra.simulated(1), zmra.open(0) as camera:
        scope = {"camera": camera, "DATA": bytes(range(16)), **plain_scope(zmra)}
        for name, statement in statements():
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
    """(library, outside) instructions of one dump: the library's own (with
    its runtime calls, as own_cost counts them), and everything outside the
    library, the platform layer and the simulated camera. A call into the C
    or C++ runtime counts for its caller's side."""
    library, _ = own_cost(path, LIBRARY, Names(), Names())
    outside = 0
    for ob, target, callee_fn, _, cost in cost_lines(path, Names(), Names()):
        if ob in (LIBRARY, PLATFORM) or ob.startswith(RUNTIMES):
            continue
        if target is not None and (not target.startswith(RUNTIMES) or callee_fn.startswith(ENTRIES)):
            continue
        outside += cost
    return library, outside


def read(prefix, calls):
    """Per dumped statement ("empty", "package GetExposureTime", "ctypes
    GetExposureTime", ...): (library, outside) instructions per call."""
    figures = {}
    for path in glob.glob(prefix + ".*"):
        with open(path) as dump:
            name = next((line.split("Client Request: ", 1)[1].strip() for line in dump
                         if line.startswith("desc: Trigger: Client Request: ")), None)
        if not name or not name.startswith("python "):
            continue
        library, outside = split(path)
        figures[name.split(" ", 1)[1]] = (library / calls, outside / calls)
    return figures


# The plain call must run the library as the package's call does: their
# library shares may differ by this fraction (the simulated camera's state)
# before the comparison says that it does not hold.
SAME_LIBRARY = 0.02


def library_from_c(probe, callgrind):
    """Per export, the library's instructions per call from C."""
    costs = read_dumps(callgrind)
    figures = {}
    with open(probe) as rows:
        for line in rows:
            row = json.loads(line)
            figures[row["export"]] = costs[("library", row["export"])][0] / row["calls"]
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--marks", required=True)
    parser.add_argument("--out", help="a directory for the dumps")
    parser.add_argument("--json", help="where to write the figures for the cost table")
    parser.add_argument("--calls", type=int, default=200)
    parser.add_argument("--probe", help="the C run's rows (zmra_bench_probe's output)")
    parser.add_argument("--callgrind", help="the C run's dumps (their prefix)")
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
    if not args.probe or not args.callgrind:
        sys.exit("--probe and --callgrind name the C run, whose library figures this compares with")
    figures = read(prefix, args.calls)
    empty = sum(figures.pop("empty"))
    c_library = library_from_c(args.probe, args.callgrind)

    print(f"The Python package, instructions per call (callgrind, {args.calls} calls each; "
          "the simulated camera and the platform layer left out; ctypes: the plain ctypes call "
          "beyond C, package: the package's call beyond the plain one):")
    print("| export | C (library) Ir | Python call Ir | Python / C | ctypes Ir | package Ir | "
          "package target |")
    print("|---|---|---|---|---|---|---|")
    table = {}
    notes = []
    for name in CASES:
        package_library, package_outside = figures["package " + name]
        plain_library, plain_outside = figures["ctypes " + name]
        library = c_library[name]
        plain = plain_library + plain_outside
        ctypes_ir = plain - empty - library
        package = package_library + package_outside - plain
        whole = library + ctypes_ir + package
        table[name] = {"python": round(whole), "package": round(package), "ctypes": round(ctypes_ir)}
        print(f"| {name} | {library:.0f} | {whole:.0f} | {whole / library:.2f} | {ctypes_ir:.0f} | "
              f"{package:.0f} | {LAYERS_TARGET} |")
        if package > LAYERS_TARGET:
            notes.append(f"target missed: {name}: the package adds {package:.0f} instructions "
                         f"(target {LAYERS_TARGET})")
        if abs(plain_library - package_library) > SAME_LIBRARY * max(package_library, 1):
            notes.append(f"not comparable: {name}: the plain call ran {plain_library:.0f} "
                         f"instructions in the library, the package's {package_library:.0f}")
    for note in notes:
        print(note)
    if args.json:
        with open(args.json, "w") as out:
            json.dump(table, out)


if __name__ == "__main__":
    main()
