"""A cross-built engine searches exactly as the build machine's: `bench`
prints the same node count on both, and with --depth N so does every fixed-
depth search of the speed positions (tools/speed_bench.py), each in a fresh
process (Hash 128, one thread).

Usage: same_search.py REFERENCE_ENGINE CROSS_ENGINE [--depth N]
(the second a launcher that runs the cross-built engine under its emulator).
The two benches run at once, beside the searches."""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import speed_bench  # noqa: E402


def nodes_searched(process):
    _, err = process.communicate(timeout=240)
    if process.returncode != 0:
        sys.exit("%s bench: exit code %d\n%s" % (process.args[0], process.returncode, err))
    found = re.search(r"^Nodes searched\s*: (\d+)\s*$", err, re.MULTILINE)
    if not found:
        sys.exit("%s bench: no node count in\n%s" % (process.args[0], err))
    return int(found.group(1))


def position_nodes(engine_path, fen, depth):
    engine = speed_bench.Engine(engine_path)
    engine.setup(128)
    nodes = engine.search(fen, depth)[0]
    engine.quit()
    return nodes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("reference")
    parser.add_argument("cross")
    parser.add_argument("--depth", type=int)
    args = parser.parse_args()

    # The searches run while the benches do.
    runs = [subprocess.Popen([engine, "bench"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True) for engine in (args.reference, args.cross)]
    differ = False
    if args.depth:
        for fen in speed_bench.POSITIONS:
            counts = [position_nodes(engine, fen, args.depth) for engine in (args.reference, args.cross)]
            print("go depth %d nodes: reference %d, cross-built %d  %s" % (args.depth, counts[0], counts[1], fen),
                  flush=True)
            differ = differ or counts[0] != counts[1]
    reference_nodes, cross_nodes = (nodes_searched(run) for run in runs)
    print("bench nodes: reference %d, cross-built %d" % (reference_nodes, cross_nodes))
    if differ or reference_nodes != cross_nodes:
        sys.exit("the cross-built engine searched a different tree")


if __name__ == "__main__":
    main()
