#!/usr/bin/env python3
"""bench speed of the Windows build under Wine against the Linux build, in
alternating runs so that both see the same machine load; prints each run,
the medians, their ratio and the .exe's size.

  tools/windows_speed.py [--rounds N] LINUX_ENGINE WINDOWS_EXE [bench args...]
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("linux")
    parser.add_argument("exe")
    parser.add_argument("bench_args", nargs="*")
    args = parser.parse_args()
    commands = {
        "linux": [args.linux, "bench", *args.bench_args],
        "windows": [os.path.join(HERE, "wine_run.sh"), args.exe, "bench", *args.bench_args],
    }
    speeds = {name: [] for name in commands}
    for round_number in range(args.rounds):
        # Each round starts with the other build, so neither always runs first.
        order = list(commands) if round_number % 2 == 0 else list(reversed(list(commands)))
        for name in order:
            nodes, speed = bench(commands[name])
            speeds[name].append(speed)
            print("round %d %-7s nodes %d  nodes/s %d" % (round_number + 1, name, nodes, speed), flush=True)
    linux, windows = (statistics.median(speeds[name]) for name in ("linux", "windows"))
    print("median nodes/s: Linux %d, Windows under Wine %d, ratio %.3f (%+.1f%%)"
          % (linux, windows, windows / linux, (windows / linux - 1) * 100))
    print("%s: %d bytes" % (args.exe, os.path.getsize(args.exe)))


if __name__ == "__main__":
    main()
