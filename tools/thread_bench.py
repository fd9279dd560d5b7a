#!/usr/bin/env python3
"""Thread scaling and responsiveness of the engine, optionally against an
older binary, from one interleaved run.

  tools/thread_bench.py build/zelvatra [other binaries...] [options]

Speed: fixed-depth searches over middlegame positions at each thread count
(default 1 2 4 8 15), every search on a cleared hash table. Rounds are
interleaved (every binary and thread count once per round, in a rotating
order) so that a change of machine load hits all of them alike. Printed per
thread count: the time-to-depth speed-up and the nodes-per-second ratio
against one thread of the same binary, alone and with a second engine
process of the same kind searching at the same time (a shared machine),
the seconds per search, and each thread's idle share of the search time
(engines that print "info string idle" after "debug on").

--busy runs the speed part on a busy machine instead: as many one-thread
load processes as there are processors spin for the whole part (started and
stopped by the benchmark), and the two-engine runs are left out.

Timing: "go movetime 300" at 1, 8 and 15 threads (--timing-threads; the wall time from "go"
to "bestmove"), and how fast "stop" and "isready" are answered during
"go infinite".

Wall-clock figures depend on what else runs on the machine: the load
average is printed with each part. Standard library only.
"""

import argparse
import os
import random
import select
import statistics
import subprocess
import sys
import threading
import time

POSITIONS = [
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "r1bq1r1k/1pp1n1pp/1p1p4/4p2Q/4Pp2/1BNP4/PPP2PPP/3R1RK1 w - - 2 14",
    "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15",
    "r1bbk1nr/pp3p1p/2n5/1N4p1/2Np1B2/8/PPP2PPP/2KR1B1R w kq - 0 13",
    "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
    "2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11",
    "r1bq1r1k/b1p1npp1/p2p3p/1p6/3PP3/1B2NN2/PP3PPP/R2Q1RK1 w - - 1 16",
    "3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 6 22",
    "r1q2rk1/2p1bppp/2Pp4/p6b/Q1PNp3/4B3/PP1R1PPP/2K4R w - - 2 18",
    "3q2k1/pb3p1p/4pbp1/2r5/PpN2N2/1P2P2P/5PP1/Q2R2K1 b - - 4 26",
]
TIMING_FEN = POSITIONS[4]
SEARCH_TIMEOUT = 60.0  # per search; a search still running then is stopped and counted as timed out


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class Load:
    """One spinning one-thread process per processor, while in use."""

    def __enter__(self):
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                      for _ in range(os.cpu_count() or 1)]
        time.sleep(1)
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.kill()
        for p in self.procs:
            p.wait()


EXTRA_OPTIONS = []


class Engine:
    def __init__(self, path, threads, hash_mb):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, bufsize=0)
        self.buffer = b""
        self.read_line(10)  # banner
        self.send("debug on")  # idle shares before each "bestmove"
        for name, value in [("OwnBook", "false"), ("Threads", threads), ("Hash", hash_mb),
                            ("Ponder", "false")] + EXTRA_OPTIONS:
            self.send("setoption name %s value %s" % (name, value))
        self.sync()

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())

    def read_line(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                return None
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise RuntimeError("engine ended")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def read_until(self, prefix, timeout=SEARCH_TIMEOUT):
        """(lines, seconds until the last one); lines is None on a timeout."""
        start = time.monotonic()
        lines = []
        while True:
            left = timeout - (time.monotonic() - start)
            # A flood of lines must not hold off the timeout.
            line = self.read_line(left) if left > 0 else None
            if line is None:
                return None, time.monotonic() - start
            lines.append(line)
            if line.startswith(prefix):
                return lines, time.monotonic() - start

    def sync(self):
        self.send("isready")
        self.read_until("readyok", 30)

    def quit(self):
        try:
            self.send("quit")
            self.proc.stdin.close()
            self.proc.wait(10)
        except (BrokenPipeError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()


def fixed_depth(engine, fen, depth):
    """(seconds, nodes, timed out, idle shares per thread) of one search on a
    cleared table."""
    engine.send("setoption name Clear Hash")
    engine.send("position fen " + fen)
    engine.send("go depth 1")  # clears the table outside the measured search
    engine.read_until("bestmove")
    start = time.monotonic()
    engine.send("go depth %d" % depth)
    lines, _ = engine.read_until("bestmove")
    seconds = time.monotonic() - start
    if lines is None:
        engine.send("stop")
        lines, _ = engine.read_until("bestmove", 30)
        seconds = time.monotonic() - start
    nodes = 0
    idle = []
    for line in lines or []:
        if line.startswith("info nodes "):
            nodes = int(line.split()[2])
        elif line.startswith("info string idle"):
            idle = [int(v) / 100.0 for v in line.split()[3:]]
    return seconds, nodes, lines is None or seconds > SEARCH_TIMEOUT, idle


def search_list(engine, depth, fens, out):
    for fen in fens:
        out.append(fixed_depth(engine, fen, depth))


class Totals:
    def __init__(self):
        self.seconds = 0.0
        self.nodes = 0
        self.searches = 0
        self.timeouts = 0
        self.idle_seconds = []  # per thread, idle share times search time

    def add(self, results):
        for seconds, nodes, timed_out, idle in results:
            self.seconds += seconds
            self.nodes += nodes
            self.searches += 1
            self.timeouts += timed_out
            self.idle_seconds += [0.0] * (len(idle) - len(self.idle_seconds))
            for t, share in enumerate(idle):
                self.idle_seconds[t] += share * seconds

    def idle(self):
        """Idle share per thread over all searches, in percent."""
        return [100 * v / self.seconds for v in self.idle_seconds] if self.seconds else []

    def nps(self):
        return self.nodes / self.seconds if self.seconds else 0.0


def speed(args, binaries):
    fens = POSITIONS[: args.positions]
    alone = {(b, t): Totals() for b in binaries for t in args.threads}
    shared = {(b, t): Totals() for b in binaries for t in args.threads}
    configs = [(b, t) for t in args.threads for b in binaries]
    print("speed: depth %d, %d positions, %d rounds, hash %s MB%s; load before %s"
          % (args.depth, len(fens), args.rounds, args.hash,
             ", busy machine (%d load processes)" % (os.cpu_count() or 1) if args.busy else "", load()), flush=True)
    for r in range(args.rounds):
        order = configs[r % len(configs):] + configs[: r % len(configs)]
        if r % 2:
            order.reverse()
        for binary, threads in order:
            engine = Engine(binary, threads, args.hash)
            results = []
            search_list(engine, args.depth, fens, results)
            engine.quit()
            alone[(binary, threads)].add(results)
            if args.no_shared:
                continue
            engines = [Engine(binary, threads, args.hash) for _ in range(2)]
            outs = [[], []]
            finished = [threading.Event(), threading.Event()]
            both_finished = threading.Event()

            def run(i):
                search_list(engines[i], args.depth, fens, outs[i])
                finished[i].set()
                # Keeps the machine busy until the other engine has finished too.
                engines[i].send("go infinite")
                both_finished.wait()
                engines[i].send("stop")
                engines[i].read_until("bestmove")

            workers = [threading.Thread(target=run, args=(i,)) for i in range(2)]
            for w in workers:
                w.start()
            for f in finished:
                f.wait()
            both_finished.set()
            for w in workers:
                w.join()
            for e in engines:
                e.quit()
            for out in outs:
                shared[(binary, threads)].add(out)
        print("  round %d done, load %s" % (r + 1, load()), flush=True)

    def table(title, totals):
        print("\n%s (ratios against one thread alone of the same binary)" % title)
        head = "threads"
        for b in binaries:
            head += " | %-26s" % os.path.basename(b)
        print(head)
        print("       " + " | time-to-depth  nps ratio  " * len(binaries))
        for t in args.threads:
            row = "%7s" % t
            for b in binaries:
                base = alone[(b, args.threads[0])]
                cur = totals[(b, t)]
                ttd = base.seconds / cur.seconds * (cur.searches / base.searches) if cur.seconds else 0
                ratio = cur.nps() / base.nps() if base.nps() else 0
                note = " (%d timed out)" % cur.timeouts if cur.timeouts else ""
                row += " | %8.2f  %12.2f%s   " % (ttd, ratio, note)
            print(row)

    table("busy machine" if args.busy else "alone", alone)
    if not args.no_shared:
        table("two engines at once, each", shared)
    print("\nseconds per search; idle share per thread in %% (mean, then threads 0, 1, ...)%s"
          % (", busy machine" if args.busy else ""))
    for t in args.threads:
        for b in binaries:
            cur = alone[(b, t)]
            idle = cur.idle()
            print("%7s %-20s %7.2f s  %7.2f Mnps  idle %s" % (
                t, os.path.basename(b)[:20], cur.seconds / max(1, cur.searches), cur.nps() / 1e6,
                ("%3.0f%%: " % statistics.mean(idle) + " ".join("%.0f" % v for v in idle)) if t > 1 and idle
                else "-"))
    print("\none thread alone: " + ", ".join(
        "%s %.1f s, %.2f Mnps" % (os.path.basename(b), alone[(b, args.threads[0])].seconds / args.rounds,
                                  alone[(b, args.threads[0])].nps() / 1e6) for b in binaries))
    print("load after %s" % load(), flush=True)


def timing(args, binaries):
    counts = args.timing_threads
    print("\ntiming: go movetime 300 x %d, stop/isready x %d; load before %s"
          % (args.movetime_runs, args.stop_runs, load()), flush=True)
    engines = {(b, t): Engine(b, t, 16) for b in binaries for t in counts}
    movetime = {k: [] for k in engines}
    stop = {k: [] for k in engines}
    ready = {k: [] for k in engines}
    for e in engines.values():
        e.send("position fen " + TIMING_FEN)
    for _ in range(args.movetime_runs):
        for key, e in engines.items():
            # The clock starts before the line is written: with every core
            # busy this process may be descheduled right after writing it.
            start = time.monotonic()
            e.send("go movetime 300")
            e.read_until("bestmove")
            movetime[key].append((time.monotonic() - start) * 1000)
    rng = random.Random(1)
    for _ in range(args.stop_runs):
        for key, e in engines.items():
            e.send("go infinite")
            time.sleep(rng.uniform(0.1, 0.4))
            start = time.monotonic()
            e.send("isready")
            e.read_until("readyok")
            ready[key].append((time.monotonic() - start) * 1000)
            time.sleep(rng.uniform(0.0, 0.1))
            start = time.monotonic()
            e.send("stop")
            e.read_until("bestmove")
            stop[key].append((time.monotonic() - start) * 1000)
    for e in engines.values():
        e.quit()

    def summary(values):
        return "%5.0f %5.0f %5.0f" % (min(values), statistics.median(values), max(values))

    # The engine's clock counts whole milliseconds: a search may end up to 1 ms early.
    print("binary               threads | movetime 300 ms: min med max  in 300-330 | stop ms: min med max"
          " | isready ms: min med max")
    for (b, t) in engines:
        inside = sum(299 <= v <= 330 for v in movetime[(b, t)])
        print("%-20s %7d | %s %6d/%-3d | %s | %s" % (os.path.basename(b)[:20], t, summary(movetime[(b, t)]).rjust(21),
                                                    inside, len(movetime[(b, t)]), summary(stop[(b, t)]),
                                                    summary(ready[(b, t)])))
    print("load after %s" % load(), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binaries", nargs="+")
    parser.add_argument("--depth", type=int, default=14)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--positions", type=int, default=len(POSITIONS))
    parser.add_argument("--threads", default="1,2,4,8,15")
    parser.add_argument("--hash", default="128")
    parser.add_argument("--no-shared", action="store_true", help="skip the runs with two engines at once")
    parser.add_argument("--movetime-runs", type=int, default=20)
    parser.add_argument("--stop-runs", type=int, default=10)
    parser.add_argument("--timing-threads", default="1,8,15", help="thread counts of the timing part")
    parser.add_argument("--only", choices=("speed", "timing"))
    parser.add_argument("--busy", action="store_true",
                        help="speed part with one spinning load process per processor (no two-engine runs)")
    parser.add_argument("--option", action="append", default=[], help="Name=Value for every engine")
    args = parser.parse_args()
    EXTRA_OPTIONS.extend(tuple(o.split("=", 1)) for o in args.option)
    if args.busy:
        args.no_shared = True
    args.threads = [int(t) for t in args.threads.split(",")]
    args.timing_threads = [int(t) for t in args.timing_threads.split(",")]
    binaries = [os.path.abspath(b) for b in args.binaries]
    if len({os.path.basename(b) for b in binaries}) < len(binaries):
        print("note: binaries share a file name; the columns follow the order %s" % binaries)
    if args.only != "timing":
        if args.busy:
            with Load():
                speed(args, binaries)
        else:
            speed(args, binaries)
    if args.only != "speed":
        timing(args, binaries)


if __name__ == "__main__":
    main()
