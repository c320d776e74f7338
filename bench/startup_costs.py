#!/usr/bin/python3
"""Prints what zmractl spends on starting, beside `v4l2-ctl --help` in the
same run, against the targets:

- instructions of the whole process (callgrind), from the dynamic loader's
  first instruction to the exit, and of them the loader's own (mapping the
  shared objects, resolving their symbols and relocating them);
- the median wall time of `--runs` runs, each started from here and waited
  for, so that every row carries the same cost of starting a process
  (the row of /bin/true shows it).

Every command must succeed; the counts and times are reported with their
targets and never asserted.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cost_table import Names, cost_lines  # noqa: E402

LOADER = "ld-linux-x86-64.so"


def commands(zmractl):
    """(label, argv, target instructions or None)."""
    v4l2_ctl = shutil.which("v4l2-ctl")
    if v4l2_ctl is None:
        sys.exit("v4l2-ctl is missing (Debian's v4l-utils)")
    return [
        ("zmractl --version", [zmractl, "--version"], 3_000_000),
        ("zmractl --sim get gain", [zmractl, "--sim", "get", "gain"], 4_000_000),
        ("v4l2-ctl --help", [v4l2_ctl, "--help"], None),
        ("/bin/true (starting a process)", ["/bin/true"], None),
    ]


def instructions(argv, dump):
    """(all, the loader's own) instructions of one run under callgrind."""
    log = dump + ".log"
    with open(log, "w") as err:
        done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + dump,
                               *argv], stdout=subprocess.DEVNULL, stderr=err)
    if done.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed under callgrind (see {log})")
    total = loader = 0
    for ob, callee, _, _, cost in cost_lines(dump, Names(), Names()):
        if callee is None:
            total += cost
            if ob is not None and ob.startswith(LOADER):
                loader += cost
    return total, loader


def wall_ms(argv, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
        if done.returncode != 0:
            sys.exit(f"{' '.join(argv)} exited with {done.returncode}")
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zmractl", required=True)
    parser.add_argument("--out", required=True, help="a directory for the dumps")
    parser.add_argument("--runs", type=int, default=50)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    rows = []
    for index, (label, argv, target) in enumerate(commands(args.zmractl)):
        total, loader = instructions(argv, os.path.join(args.out, f"start.{index}.callgrind"))
        rows.append((label, total, loader, target, wall_ms(argv, args.runs)))

    print(f"Start-up, instructions (callgrind) and median wall time of {args.runs} runs:")
    print("| command | instructions | of which the dynamic loader | target | | wall time |")
    print("|---|---|---|---|---|---|")
    misses = []
    for label, total, loader, target, ms in rows:
        if target is None:
            verdict, shown = "", "-"
        else:
            shown = f"{target / 1e6:.1f} M"
            verdict = "holds" if total <= target else f"misses by {(total - target) / 1e6:.2f} M"
            if total > target:
                misses.append(f"{label}: {total / 1e6:.2f} M instructions (target {shown})")
        print(f"| {label} | {total / 1e6:.2f} M | {loader / 1e6:.2f} M ({100 * loader / total:.0f} %) | "
              f"{shown} | {verdict} | {ms:.2f} ms |")
    for miss in misses:
        print("target missed: " + miss)


if __name__ == "__main__":
    main()
