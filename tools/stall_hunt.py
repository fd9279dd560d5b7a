#!/usr/bin/env python3
"""Hunts for threaded searches that never end.

Runs many short fixed-depth searches over varied thread settings (Threads,
Maximum Number of Threads per Split Point, Use Sleeping Threads, Minimum
Split Depth), positions and depths, several engines side by side, each with a
fresh hash before every search. A search that gives no "bestmove" within the
timeout counts as a stall: the engine's thread stacks and the pool's thread
and split-node states are saved (gdb, when installed), then the engine is
killed and restarted.

    tools/stall_hunt.py build/zelvatra --runs 2000 --jobs 4

Prints the number of stalls in the number of searches, per setting as well,
and exits with 1 when there was any stall.
"""

import argparse
import os
import random
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

POSITIONS = [
    "startpos",
    "fen r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
    "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "fen r1b1kb1r/pp1n1ppp/2q1p3/2ppP3/3P4/2PB1N2/PP3PPP/R1BQK2R w KQkq - 0 9",
    "fen 2r2rk1/pp2qppp/2n1pn2/3p4/3P4/2PBPN2/P1Q2PPP/R4RK1 b - - 3 14",
    "fen 8/5pk1/6p1/3P4/2p1P2P/2P2KP1/8/8 w - - 0 40",
]

# Prints each thread's state and its open split nodes. 16 threads, up to 8
# split nodes each; only the fields that tell who waits for whom.
GDB_STATE = r"""
set pagination off
set print pretty off
set $pool = &zelvatra::detail::the_pool
printf "active_threads %d use_sleeping %d all_exit %d\n", $pool->active_threads._M_i, $pool->use_sleeping._M_base._M_i, $pool->all_exit._M_base._M_i
set $t = 0
while $t < 16
  set $th = &$pool->threads[$t]
  printf "thread %d state %d active_nodes %d current_node %p\n", $t, $th->thread_state._M_i, $th->active_nodes._M_i, $th->current_node._M_b._M_p
  set $n = 0
  while $n < $th->active_nodes._M_i
    set $s = &$th->split_nodes[$n]
    printf "  node %p master %d parent %p depth %d ply %d cut %d best %d beta %d moves %d joined", $s, $s->master, $s->parent, $s->depth, $s->ply, $s->cut_flag._M_base._M_i, $s->best_value, $s->beta, $s->move_count
    set $j = 0
    while $j < 16
      printf " %d", $s->joined[$j]._M_i
      set $j = $j + 1
    end
    printf "\n"
    set $n = $n + 1
  end
  set $t = $t + 1
end
printf "signals abort %d iteration %d\n", zelvatra::detail::the_search_signals.abort.word_._M_base._M_i, zelvatra::detail::the_search_signals.iteration.word_._M_i
"""


def dump_engine(pid, path):
    """Saves the stacks and pool state of a stalled engine to path."""
    if not shutil.which("gdb"):
        with open(path, "w") as out:
            out.write("gdb not installed\n")
        return
    with tempfile.NamedTemporaryFile("w", suffix=".gdb", delete=False) as script:
        script.write(GDB_STATE)
    try:
        args = ["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt", "-x", script.name]
        result = subprocess.run(args, capture_output=True, text=True, timeout=120)
        with open(path, "w") as out:
            out.write(result.stdout)
            out.write(result.stderr)
    except (OSError, subprocess.SubprocessError) as error:
        with open(path, "w") as out:
            out.write("gdb failed: %s\n" % error)
    finally:
        os.unlink(script.name)


class Engine:
    def __init__(self, path, stderr_path):
        # Standard error keeps what a sanitizer build reports.
        with open(stderr_path, "ab") as err:
            self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=err, bufsize=0)
        self.buffer = b""

    def send(self, line):
        self.proc.stdin.write(line.encode() + b"\n")

    def wait_for(self, prefix, timeout):
        """The first line starting with prefix (None after the timeout), and
        how many lines came before it: a deadlock is silent, a search that
        repeats itself for ever is not."""
        deadline = time.monotonic() + timeout
        prefix = prefix.encode()
        lines = 0
        while True:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                if line.startswith(prefix):
                    return line.decode(), lines
                lines += 1
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None, lines
            ready, _, _ = select.select([self.proc.stdout], [], [], remaining)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    return None, lines
                self.buffer += chunk

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def settings(rng, args):
    return {
        "Threads": rng.randint(args.min_threads, args.max_threads),
        "Minimum Split Depth": args.split_depth,
        "Maximum Number of Threads per Split Point": rng.randint(args.min_per_node, args.max_per_node),
        "Use Sleeping Threads": rng.choice(args.sleeping),
    }


def worker(index, args, results, lock):
    rng = random.Random(args.seed * 1000 + index)
    engine = None
    searches = 0
    stderr_path = os.path.join(args.out, "stderr-%d.txt" % index)
    if os.path.exists(stderr_path):
        os.unlink(stderr_path)
    while True:
        with lock:
            if results["started"] >= args.runs:
                break
            results["started"] += 1
        if engine is None or searches % 50 == 0:
            if engine:
                engine.kill()
            engine = Engine(args.engine, stderr_path)
            engine.send("setoption name OwnBook value false")
        searches += 1
        options = settings(rng, args)
        position = rng.choice(args.positions)
        depth = rng.randint(args.min_depth, args.max_depth)
        for name, value in options.items():
            engine.send("setoption name %s value %s" % (name, value))
        engine.send("setoption name Clear Hash")
        engine.send("ucinewgame")
        engine.send("position " + position)
        engine.send("go depth %d" % depth)
        begin = time.monotonic()
        # Sometimes "stop" arrives in the middle, while helpers are at work.
        if rng.random() < args.stop_chance:
            time.sleep(rng.choice((0, 0.001, 0.003, 0.01, 0.03, 0.1)))
            engine.send("stop")
        line, printed = engine.wait_for("bestmove", args.timeout)
        elapsed = time.monotonic() - begin
        key = "T%d S%d M%d %s" % (options["Threads"], options["Minimum Split Depth"],
                                  options["Maximum Number of Threads per Split Point"],
                                  "sleep" if options["Use Sleeping Threads"] == "true" else "spin")
        with lock:
            results["done"] += 1
            results["per_key"].setdefault(key, [0, 0])[0] += 1
            results["slowest"] = max(results["slowest"], elapsed)
        if line is None:
            alive = engine.proc.poll() is None
            path = os.path.join(args.out, "stall-%d-%d.txt" % (index, results["done"]))
            if alive:
                dump_engine(engine.proc.pid, path)
            with lock:
                results["stalls"] += 1
                results["per_key"][key][1] += 1
                print("STALL (%s, %s, depth %d, %s, %d lines printed): %s"
                      % (key, position[:30], depth, "alive" if alive else "engine died", printed, path),
                      flush=True)
            engine.kill()
            engine = None
            searches = 0
        elif args.verbose:
            print("%s depth %d %.2f s" % (key, depth, elapsed), flush=True)
    if engine:
        engine.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("engine")
    parser.add_argument("--runs", type=int, default=500)
    parser.add_argument("--jobs", type=int, default=3, help="engines searching side by side")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds a search may take")
    parser.add_argument("--min-threads", type=int, default=2)
    parser.add_argument("--max-threads", type=int, default=8)
    parser.add_argument("--split-depth", type=int, default=4)
    parser.add_argument("--min-per-node", type=int, default=4)
    parser.add_argument("--max-per-node", type=int, default=8)
    parser.add_argument("--sleeping", nargs="+", default=["true", "false"], choices=["true", "false"])
    parser.add_argument("--min-depth", type=int, default=8)
    parser.add_argument("--max-depth", type=int, default=12)
    parser.add_argument("--stop-chance", type=float, default=0.0,
                        help="share of searches sent a \"stop\" after a random short pause")
    parser.add_argument("--positions", type=int, nargs="+", choices=range(len(POSITIONS)),
                        help="numbers of the built-in positions to use (default all)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", default=os.path.join(tempfile.gettempdir(), "zelvatra-stalls"),
                        help="directory for the stacks of stalled engines and their standard error")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    args.positions = [POSITIONS[i] for i in args.positions] if args.positions else POSITIONS
    os.makedirs(args.out, exist_ok=True)

    results = {"started": 0, "done": 0, "stalls": 0, "slowest": 0.0, "per_key": {}}
    lock = threading.Lock()
    begin = time.monotonic()
    threads = [threading.Thread(target=worker, args=(i, args, results, lock)) for i in range(args.jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for key in sorted(results["per_key"]):
        runs, stalls = results["per_key"][key]
        if stalls:
            print("  %-20s %d stalls in %d" % (key, stalls, runs))
    print("%d stalls in %d searches (slowest finished search %.1f s, %.0f s in all, load %.1f)"
          % (results["stalls"], results["done"], results["slowest"], time.monotonic() - begin,
             os.getloadavg()[0]))
    reports = 0
    for i in range(args.jobs):
        with open(os.path.join(args.out, "stderr-%d.txt" % i), errors="replace") as err:
            reports += err.read().count("WARNING: ThreadSanitizer")
    if reports:
        print("%d thread-sanitizer reports in %s/stderr-*.txt" % (reports, args.out))
    return 1 if results["stalls"] or reports else 0


if __name__ == "__main__":
    sys.exit(main())
