"""The Windows build searches exactly as the Linux build: `bench` prints the
same node count on both. Usage: bench_equal.py LINUX_ENGINE WINDOWS_ENGINE
(the second a launcher that runs the .exe under Wine). Both run at once."""

import re
import subprocess
import sys


def nodes_searched(process):
    _, err = process.communicate(timeout=240)
    if process.returncode != 0:
        sys.exit("%s bench: exit code %d\n%s" % (process.args[0], process.returncode, err))
    found = re.search(r"^Nodes searched\s*: (\d+)\s*$", err, re.MULTILINE)
    if not found:
        sys.exit("%s bench: no node count in\n%s" % (process.args[0], err))
    return int(found.group(1))


def main():
    linux, windows = sys.argv[1], sys.argv[2]
    runs = [subprocess.Popen([engine, "bench"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True) for engine in (linux, windows)]
    linux_nodes, windows_nodes = (nodes_searched(run) for run in runs)
    print("bench nodes: Linux %d, Windows %d" % (linux_nodes, windows_nodes))
    if linux_nodes != windows_nodes:
        sys.exit("the Windows build searched a different tree")


if __name__ == "__main__":
    main()
