#!/usr/bin/env python3
"""Searches with several threads while "SyzygyPath" keeps reopening the tables.

Each engine runs rounds of: "SyzygyPath" set to one of two spellings of the
same folder in turn (so the library closes and reopens its tables),
"ucinewgame", a rook ending that reaches the tables after a few captures,
and "go movetime". A round waits for "bestmove" only, as a GUI does, so the
next "setoption" follows the search's last line at once. Standard error goes
to a pipe that is never read, as some GUIs leave it: output there piles up
until the pipe is full and the engine stalls. An engine that dies
or gives no "bestmove" within the timeout counts as a failure; its signal and
last lines are printed and it is restarted for its remaining rounds.

    tools/syzygy_reopen.py build/zelvatra --threads 4 --rounds 1000 --jobs 3

Prints failures, rounds run and engines started, and exits with 1 on any
failure.
"""

import argparse
import os
import select
import signal
import subprocess
import sys
import threading
import time

DEFAULT_TABLES = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data",
                                               "syzygy"))
FEN = "8/8/8/8/1k6/8/1PK5/1R5r w - - 0 1"


class Engine:
    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, bufsize=0)
        self.buffer = b""
        self.last = []

    def send(self, text):
        self.proc.stdin.write(text.encode() + b"\n")

    def wait_for(self, prefix, timeout):
        """True once a line starting with prefix came; False on end or timeout."""
        deadline = time.monotonic() + timeout
        while True:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                text = line.decode(errors="replace")
                self.last = (self.last + [text])[-5:]
                if text.startswith(prefix):
                    return True
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return False
            ready, _, _ = select.select([self.proc.stdout], [], [], remaining)
            if not ready:
                return False
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                return False
            self.buffer += chunk

    def close(self):
        try:
            self.send("quit")
        except OSError:
            pass
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stderr.close()


def start(path, threads, spellings):
    engine = Engine(path)
    engine.send("uci")
    for name, value in (("Threads", threads), ("UseGaviotaTb", "false"), ("OwnBook", "false"),
                        ("SyzygyPath", spellings[1])):
        engine.send("setoption name %s value %s" % (name, value))
    engine.send("isready")
    return engine if engine.wait_for("readyok", 30) else None


def run_job(args, spellings, report):
    engine = start(args.engine, args.threads, spellings)
    rounds = starts = failures = 0
    starts += 1
    while rounds < args.rounds:
        ok = engine is not None
        if ok:
            try:
                engine.send("setoption name SyzygyPath value " + spellings[rounds % 2])
                engine.send("ucinewgame")
                engine.send("position fen " + FEN)
                engine.send("go movetime %d" % args.movetime)
                ok = engine.wait_for("bestmove", args.timeout)
            except OSError:
                ok = False
        rounds += 1
        if ok:
            continue
        failures += 1
        code = engine.proc.poll() if engine else None
        if engine:
            engine.proc.kill()
            engine.proc.wait()
            engine.proc.stderr.close()
        if engine and code is None:
            why = "no bestmove within %g s" % args.timeout
        elif engine:
            why = "died, %s" % (("signal " + signal.Signals(-code).name) if code < 0 else "exit %d" % code)
        else:
            why = "did not start"
        report(["round %d: %s; last lines: %s" % (rounds, why, engine.last if engine else [])])
        engine = start(args.engine, args.threads, spellings)
        starts += 1
    if engine:
        engine.close()
    return rounds, starts, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("engine")
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=1000, help="rounds per engine")
    parser.add_argument("--jobs", type=int, default=1, help="engines side by side")
    parser.add_argument("--movetime", type=int, default=30)
    parser.add_argument("--timeout", type=float, default=30.0)
    parser.add_argument("--tables", default=DEFAULT_TABLES)
    args = parser.parse_args()

    folder = os.path.abspath(args.tables)
    # Two texts for one folder: the library sees a new path each time.
    spellings = [folder, folder + "/."]
    lock = threading.Lock()

    def report(lines):
        with lock:
            for line in lines:
                print(line, flush=True)

    totals = []
    workers = [threading.Thread(target=lambda: totals.append(run_job(args, spellings, report)))
               for _ in range(args.jobs)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    rounds = sum(t[0] for t in totals)
    starts = sum(t[1] for t in totals)
    failures = sum(t[2] for t in totals)
    print("threads %d: %d failures in %d rounds (%d engines started)" % (args.threads, failures, rounds, starts))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
