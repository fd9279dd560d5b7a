#!/usr/bin/env python3
"""bench speed of Windows builds under Wine against the Linux build, in
alternating runs so that all see the same machine load; prints each run, the
medians, their ratios to the first engine's and the size of each .exe.

  tools/windows_speed.py [--rounds N] [--bench "ARGS"] LINUX_ENGINE WINDOWS_EXE...
"""

import argparse
import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def bench(command):
    done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, timeout=600)
    nodes = re.search(r"^Nodes searched\s*: (\d+)", done.stderr, re.M)
    speed = re.search(r"^Nodes/second\s*: (\d+)", done.stderr, re.M)
    if done.returncode != 0 or not nodes or not speed:
        sys.exit("%s failed:\n%s" % (" ".join(command), done.stderr))
    return int(nodes.group(1)), int(speed.group(1))


def command_of(engine, bench_args):
    if engine.endswith(".exe"):
        return [os.path.join(HERE, "wine_run.sh"), engine, "bench", *bench_args]
    return [engine, "bench", *bench_args]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--bench", default="", help="bench arguments, space-separated")
    parser.add_argument("engines", nargs="+", help="the Linux engine first, then .exe files")
    args = parser.parse_args()
    bench_args = args.bench.split()
    speeds = {engine: [] for engine in args.engines}
    for round_number in range(args.rounds):
        # Each round starts with another build, so that none always runs first.
        shift = round_number % len(args.engines)
        for engine in args.engines[shift:] + args.engines[:shift]:
            nodes, speed = bench(command_of(engine, bench_args))
            speeds[engine].append(speed)
            print("round %d %s: nodes %d, nodes/s %d" % (round_number + 1, engine, nodes, speed), flush=True)
    base = statistics.median(speeds[args.engines[0]])
    for engine in args.engines:
        median = statistics.median(speeds[engine])
        size = " (%d bytes)" % os.path.getsize(engine) if engine.endswith(".exe") else ""
        print("median nodes/s %d, %.3f of the first (%+.1f%%): %s%s"
              % (median, median / base, (median / base - 1) * 100, engine, size))


if __name__ == "__main__":
    main()
