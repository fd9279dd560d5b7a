#!/usr/bin/env python3
"""Search speed of the working tree against an older commit.

Builds the older commit (Release, engine only) from `git archive` into
<build>/speed/<sha>, with its own `make engine` where it has one (then
profile-guided like `make build`), else with CMake alone; then runs both binaries on the same fixed-depth searches
of ten middlegame positions (Hash 128, one thread), interleaved: every
position is searched by both binaries in turn, the order alternating, each
search in a fresh process so that every run starts from the same empty table.
Only "go" to "bestmove" is timed, by the wall clock and by the processor time
of the engine's threads. Prints both speeds and their ratio (overall, as the
median of the back-to-back pairs, and on each search's fastest run), whether
the node counts agree, then the resident size of both binaries after a search
at the default "Hash" and at 1024 MB. Exits with 1 when the counts differ.

Usage: tools/speed_bench.py OLD_COMMIT [--new build/zelvatra] [--rounds 10]
           [--depth 12] [--build-dir build] [--jobs 4] [--cpu N]
"""

import argparse
import os
import select
import statistics
import subprocess
import sys
import tarfile
import tempfile
import time

POSITIONS = [
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "rq3rk1/ppp2ppp/1bnpb3/3N2B1/3NP3/7P/PPPQ1PP1/2KR3R w - - 7 14",
    "r1bq1r1k/1pp1n1pp/1p1p4/4p2Q/4Pp2/1BNP4/PPP2PPP/3R1RK1 w - - 2 14",
    "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15",
    "r1bbk1nr/pp3p1p/2n5/1N4p1/2Np1B2/8/PPP2PPP/2KR1B1R w kq - 0 13",
    "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
    "4r1k1/r1q2ppp/ppp2n2/4P3/5Rb1/1N1BQ3/PPP3PP/R5K1 w - - 1 17",
    "r1bq1r1k/b1p1npp1/p2p3p/1p6/3PP3/1B2NN2/PP3PPP/R2Q1RK1 w - - 1 16",
    "3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 6 22",
]

TIMEOUT = 300.0


class Engine:
    """One engine process, read line by line with a deadline."""

    cpus = None  # processor set every engine is bound to, if any

    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, bufsize=0)
        if Engine.cpus:
            os.sched_setaffinity(self.proc.pid, Engine.cpus)
        self.buffer = b""

    def send(self, line):
        self.proc.stdin.write(line.encode() + b"\n")

    def read_until(self, prefix):
        """Lines up to and including the first one starting with prefix."""
        deadline = time.monotonic() + TIMEOUT
        lines = []
        while True:
            while b"\n" in self.buffer:
                raw, self.buffer = self.buffer.split(b"\n", 1)
                line = raw.decode(errors="replace").rstrip("\r")
                lines.append(line)
                if line.startswith(prefix):
                    return lines
            remaining = deadline - time.monotonic()
            ready = select.select([self.proc.stdout], [], [], max(remaining, 0))[0]
            chunk = os.read(self.proc.stdout.fileno(), 65536) if ready else b""
            if not chunk:
                self.proc.kill()
                sys.exit("engine gave no '%s' line in time or ended" % prefix)
            self.buffer += chunk

    def setup(self, hash_mb):
        self.send("uci")
        self.read_until("uciok")
        self.send("setoption name Threads value 1")
        self.send("setoption name OwnBook value false")
        if hash_mb is not None:
            self.send("setoption name Hash value %d" % hash_mb)

    def cpu_seconds(self):
        """Processor time of all the engine's threads so far."""
        total = 0
        task_dir = "/proc/%d/task" % self.proc.pid
        for task in os.listdir(task_dir):
            try:
                with open(os.path.join(task_dir, task, "schedstat")) as f:
                    total += int(f.read().split()[0])
            except OSError:
                pass
        return total * 1e-9

    def search(self, fen, depth):
        """(nodes, wall seconds, processor seconds) of one fixed-depth search."""
        self.send("position fen " + fen)
        self.send("isready")
        self.read_until("readyok")
        cpu_start = self.cpu_seconds()
        start = time.perf_counter()
        self.send("go depth %d" % depth)
        lines = self.read_until("bestmove")
        seconds = time.perf_counter() - start
        cpu = self.cpu_seconds() - cpu_start
        totals = [l for l in lines if l.startswith("info nodes ")]
        if not totals:
            sys.exit("no node total before bestmove")
        return int(totals[-1].split()[2]), seconds, cpu

    def memory_kb(self):
        """Resident size and the share of it in huge pages, in kB."""
        rss = huge = 0
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
        try:
            with open("/proc/%d/smaps_rollup" % self.proc.pid) as f:
                for line in f:
                    if line.startswith("AnonHugePages:"):
                        huge = int(line.split()[1])
        except OSError:
            pass
        return rss, huge

    def quit(self):
        self.send("quit")
        self.proc.stdin.close()
        self.proc.wait(timeout=TIMEOUT)


REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def git(*args):
    return subprocess.run(["git", "-C", REPOSITORY, *args], check=True, capture_output=True,
                          text=True).stdout.strip()


def build_commit(commit, build_dir, jobs):
    sha = git("rev-parse", "--verify", commit + "^{commit}")
    root = os.path.join(build_dir, "speed", sha[:12])
    binary = os.path.join(root, "build", "zelvatra")
    if os.path.exists(binary):
        return sha, binary
    source = os.path.join(root, "src")
    os.makedirs(source, exist_ok=True)
    with tempfile.TemporaryFile() as archive:
        subprocess.run(["git", "-C", REPOSITORY, "archive", "--format=tar", sha], check=True, stdout=archive)
        archive.seek(0)
        with tarfile.open(fileobj=archive) as tar:
            if hasattr(tarfile, "data_filter"):
                tar.extractall(source, filter="data")
            else:
                tar.extractall(source)
    print("building %s in %s" % (sha[:12], root), flush=True)
    quiet = {"stdout": subprocess.DEVNULL}
    build = os.path.abspath(os.path.join(root, "build"))
    has_engine_target = subprocess.run(["make", "-C", source, "-n", "engine"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL).returncode == 0
    if has_engine_target:
        subprocess.run(["make", "-C", source, "engine", "BUILD=" + build, "JOBS=%d" % jobs], check=True, **quiet)
    else:
        subprocess.run(["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release"], check=True, **quiet)
        subprocess.run(["cmake", "--build", build, "--target", "zelvatra", "-j", str(jobs)], check=True, **quiet)
    return sha, binary


def load_average():
    try:
        return " ".join(open("/proc/loadavg").read().split()[:3])
    except OSError:
        return "?"


def run_speed(binaries, rounds, depth):
    """Totals per binary and the speed ratio new/old of every back-to-back pair."""
    nodes = {name: [None] * len(POSITIONS) for name in binaries}
    seconds = {name: 0.0 for name in binaries}
    cpu = {name: 0.0 for name in binaries}
    totals = {name: 0 for name in binaries}
    pair_ratios = []
    fastest = {name: [None] * len(POSITIONS) for name in binaries}
    stable = True
    names = list(binaries)
    for r in range(rounds):
        for i, fen in enumerate(POSITIONS):
            order = names if (r + i) % 2 == 0 else names[::-1]
            speed = {}
            for name in order:
                engine = Engine(binaries[name])
                engine.setup(128)
                n, s, c = engine.search(fen, depth)
                engine.quit()
                if nodes[name][i] is None:
                    nodes[name][i] = n
                elif nodes[name][i] != n:
                    stable = False
                seconds[name] += s
                cpu[name] += c
                totals[name] += n
                speed[name] = n / s
                if fastest[name][i] is None or s < fastest[name][i]:
                    fastest[name][i] = s
            pair_ratios.append(speed["new"] / speed["old"])
        line = "  ".join("%s %.0f" % (name, totals[name] / seconds[name]) for name in names)
        print("after round %d/%d: nodes/s %s  (load %s)" % (r + 1, rounds, line, load_average()), flush=True)
    speed = {name: totals[name] / seconds[name] for name in names}
    cpu_speed = {name: totals[name] / cpu[name] if cpu[name] > 0 else 0.0 for name in names}
    best = {name: sum(nodes[name]) / sum(fastest[name]) for name in names}
    return nodes, speed, cpu_speed, best, sorted(pair_ratios), stable


def run_memory(binaries, depth):
    print("\nresident size after go depth %d (MB; of it in huge pages)" % depth)
    for hash_mb in (None, 1024):
        for name, path in binaries.items():
            engine = Engine(path)
            engine.setup(hash_mb)
            engine.search(POSITIONS[0], depth)
            rss, huge = engine.memory_kb()
            engine.quit()
            label = "default Hash" if hash_mb is None else "Hash %d" % hash_mb
            print("  %-4s %-13s %7.1f MB  (%.1f MB huge)" % (name, label, rss / 1024, huge / 1024))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("old", help="older commit to compare against")
    parser.add_argument("--new", default="build/zelvatra", help="binary of the working tree")
    parser.add_argument("--build-dir", default="build", help="where the older commit is built")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--depth", type=int, default=12)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--cpu", type=int, help="bind every engine to this processor")
    args = parser.parse_args()
    if args.cpu is not None:
        Engine.cpus = {args.cpu}

    if not os.access(args.new, os.X_OK):
        sys.exit("no engine binary at %s" % args.new)
    sha, old_binary = build_commit(args.old, args.build_dir, args.jobs)
    binaries = {"old": old_binary, "new": args.new}
    print("old: %s (%s)\nnew: %s" % (sha[:12], git("log", "-1", "--format=%s", sha)[:60], args.new))
    print("%d positions, go depth %d, Hash 128, Threads 1, %d rounds interleaved; load %s\n"
          % (len(POSITIONS), args.depth, args.rounds, load_average()), flush=True)

    nodes, speed, cpu_speed, best, pairs, stable = run_speed(binaries, args.rounds, args.depth)
    print("\nold %.0f nodes/s, new %.0f nodes/s, ratio new/old %.3f" % (speed["old"], speed["new"],
                                                                        speed["new"] / speed["old"]))
    print("pairs run back to back: median ratio %.3f, middle half %.3f to %.3f" % (
        statistics.median(pairs), pairs[len(pairs) // 4], pairs[(3 * len(pairs)) // 4]))
    print("fastest run of each search: old %.0f, new %.0f nodes/s, ratio %.3f" % (
        best["old"], best["new"], best["new"] / best["old"]))
    if cpu_speed["old"] > 0:
        print("per processor second: old %.0f, new %.0f, ratio %.3f" % (
            cpu_speed["old"], cpu_speed["new"], cpu_speed["new"] / cpu_speed["old"]))
    same = nodes["old"] == nodes["new"]
    print("node counts: %s (old %d, new %d in total)%s" % (
        "agree" if same else "DIFFER", sum(nodes["old"]), sum(nodes["new"]), "" if stable else "; NOT repeatable"))
    if not same:
        for i, (a, b) in enumerate(zip(nodes["old"], nodes["new"])):
            if a != b:
                print("  position %d: old %d, new %d" % (i + 1, a, b))
    run_memory(binaries, 8)
    print("load at the end: %s" % load_average())
    return 0 if same and stable else 1


if __name__ == "__main__":
    sys.exit(main())
