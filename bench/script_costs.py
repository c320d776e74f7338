#!/usr/bin/python3
"""Prints what `zmractl --sim run` spends on a script by its length
(`accel` on every line), against its targets:

- checking: instructions per line (callgrind), from two scripts whose last
  line is a mistake, so that every line is checked and none runs; the
  difference of the two over the difference of their lengths leaves out
  the start-up;
- running: the same for scripts that run, the library's calls included;
- peak memory (/usr/bin/time) and wall time per line by script length.

Counts are reported with their targets and never asserted; the times are
shown only to see that they stay flat.
"""

import argparse
import os
import subprocess
import sys
import time

CHECK_TARGET = 10_000      # instructions per line
MEMORY_TARGET_MB = 64      # at a million lines
MEMORY_TARGET_LINES = 1_000_000
FLAT = 1.5                 # the longest script's time per line over the shortest's


def write_script(path, lines, mistake):
    with open(path, "w") as script:
        script.write("accel\n" * lines)
        if mistake:
            script.write("no-such-command\n")


def instructions(zmractl, script, out):
    dump = out + ".callgrind"
    log = out + ".log"
    with open(log, "w") as err:
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + dump,
                        zmractl, "--sim", "run", script], stdout=subprocess.DEVNULL, stderr=err)
    with open(dump) as profile:
        for line in profile:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    sys.exit(f"no instruction count in {dump} (see {log})")


def per_line(zmractl, directory, lines, mistake):
    counts = []
    for n in (lines, 2 * lines):
        script = os.path.join(directory, f"script-{n}-{int(mistake)}.txt")
        write_script(script, n, mistake)
        counts.append(instructions(zmractl, script, script))
    return (counts[1] - counts[0]) / lines


def peak_and_time(zmractl, directory, lines):
    script = os.path.join(directory, f"script-{lines}.txt")
    write_script(script, lines, False)
    report = script + ".time"
    # Short runs are timed several times and the fastest kept: what is left
    # of the start-up's noise would pass for a cost per line.
    best = None
    for _ in range(5 if lines <= 10_000 else 1):
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, zmractl, "--sim", "run",
                               script], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f"zmractl run of {lines} lines failed: {done.stderr}")
        best = seconds if best is None else min(best, seconds)
    with open(report) as kilobytes:
        return int(kilobytes.read().split()[-1]) / 1024, best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zmractl", required=True)
    parser.add_argument("--out", required=True, help="a directory for the scripts and dumps")
    parser.add_argument("--longest", type=int, default=MEMORY_TARGET_LINES)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    checking = per_line(args.zmractl, args.out, 1000, True)
    running = per_line(args.zmractl, args.out, 1000, False)
    print("zmractl --sim run, a script of accel on every line:")
    verdict = "holds" if checking <= CHECK_TARGET else f"MISSES by {checking - CHECK_TARGET:.0f}"
    print(f"  checking: {checking:.0f} instructions per line (target {CHECK_TARGET}): {verdict}")
    print(f"  checking and running (library and simulated camera included): "
          f"{running:.0f} instructions per line")

    # A 1-line run's time is the start-up, which the times per line leave out.
    _, start_up = peak_and_time(args.zmractl, args.out, 1)
    lengths = [n for n in (1000, 10_000, 100_000, 1_000_000) if n < args.longest] + [args.longest]
    rows = []
    for lines in lengths:
        peak, seconds = peak_and_time(args.zmractl, args.out, lines)
        rows.append((lines, peak, max(seconds - start_up, 0.0) / lines * 1e6))
    print("  by length: " + ", ".join(f"{n} lines: {mb:.0f} MB peak, {us:.2f} us/line"
                                      for n, mb, us in rows))
    longest, peak, _ = rows[-1]
    if longest >= MEMORY_TARGET_LINES:
        verdict = "holds" if peak <= MEMORY_TARGET_MB else f"MISSES by {peak - MEMORY_TARGET_MB:.0f} MB"
        print(f"  peak at {longest} lines: {peak:.0f} MB (target {MEMORY_TARGET_MB} MB): {verdict}")
    else:
        print(f"  peak at {longest} lines: {peak:.0f} MB (the target, {MEMORY_TARGET_MB} MB, is "
              f"for {MEMORY_TARGET_LINES} lines: the full run)")
    shortest, longest_time = rows[0][2], rows[-1][2]
    growth = longest_time / shortest if shortest > 0 else float("inf")
    print(f"  time per line, {rows[-1][0]} lines over {rows[0][0]}: {growth:.2f} (at most {FLAT}): "
          f"{'flat' if growth <= FLAT else 'GROWS with the length of the script'}")


if __name__ == "__main__":
    main()
