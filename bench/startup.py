#!/usr/bin/env python3
"""Exec to the first frame: the client's start-up probe (its window at the
spinner, on main's own path) against an empty GTK 4 window, in paired,
interleaved rounds whose order alternates. Each program prints the monotonic
time of its first frame; the clock starts just before exec, so what each
does after that frame (exiting) is not counted.

Prints median and interquartile range of each, and of the per-round ratio.
With --instructions, also the instructions each runs to its exit under
callgrind, which the machine's load does not change.

  bench/startup.py PROBE EMPTY [--rounds 30] [--instructions]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def first_frame_ms(argv, env):
    start = time.monotonic_ns()
    out = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=60).stdout
    for line in out.splitlines():
        if line.startswith("first-frame "):
            return (int(line.split()[1]) * 1000 - start) / 1e6
    raise RuntimeError(f"{argv[0]} printed no first frame")


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return statistics.median(values), q[0], q[2]


def instructions(argv, env):
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *argv], env=env,
                       capture_output=True, check=True, timeout=600)
        with open(out) as f:
            for line in f:
                if line.startswith("totals:") or line.startswith("summary:"):
                    return int(line.split()[1])
    raise RuntimeError("callgrind gave no total")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("probe")
    parser.add_argument("empty")
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--warmup", type=int, default=3)
    parser.add_argument("--instructions", action="store_true")
    args = parser.parse_args()
    # The same quiet environment as the tests: no accessibility bus under Xvfb.
    env = dict(os.environ, GTK_A11Y="none", NO_AT_BRIDGE="1", GSK_RENDERER=os.environ.get("GSK_RENDERER", "cairo"))
    contenders = {"empty GTK 4 window": [args.empty], "client (spinner)": [args.probe]}
    for _ in range(args.warmup):
        for argv in contenders.values():
            first_frame_ms(argv, env)
    times = {name: [] for name in contenders}
    for round_ in range(args.rounds):
        names = list(contenders) if round_ % 2 == 0 else list(reversed(contenders))
        for name in names:
            times[name].append(first_frame_ms(contenders[name], env))
    print(f"exec -> first frame, {args.rounds} paired rounds: median [IQR]")
    for name, values in times.items():
        median, low, high = quartiles(values)
        print(f"  {name:20} {median:7.1f} ms [{low:.1f} .. {high:.1f}]")
    ratios = [c / e for c, e in zip(times["client (spinner)"], times["empty GTK 4 window"])]
    median, low, high = quartiles(ratios)
    print(f"  ratio client / empty  x{median:.3f} [{low:.3f} .. {high:.3f}]")
    if args.instructions:
        counts = {name: instructions(argv, env) for name, argv in contenders.items()}
        for name, count in counts.items():
            print(f"  {name:20} {count / 1e6:7.1f} M instructions to exit")
        print(f"  instructions client / empty  x{counts['client (spinner)'] / counts['empty GTK 4 window']:.3f}")


if __name__ == "__main__":
    sys.exit(main())
