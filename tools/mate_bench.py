#!/usr/bin/env python3
"""Solving times of "go mate N" on problems with and without such a mate.

    tools/mate_bench.py ENGINE [--old OLD_ENGINE] [--limit SECONDS] [--gaviota DIR]

Each case is a position, N and the known answer: the distance of the
shortest mate, or none within N. The ending cases' distances come from the
Gaviota tables (--gaviota DIR checks them again with the engine's own root
probe); the composed ones carry their solution beside them. Every case is
also run with colours exchanged (the board mirrored), so that Black mates
as often as White. Searches run on one thread, without book or tablebases;
a search that has not answered after --limit seconds gets "stop". With
--old, an older engine is timed beside on the mates (it cannot prove "no
mate": it searches until "stop").
"""

import argparse
import os
import select
import subprocess
import sys
import time

# (name, FEN, N, expected distance or 0 for no mate within N)
COMPOSED = [
    # 1. Ra8 mate.
    ("back rank", "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 1, 1),
    # 1. Nf6+ gxf6 2. Bxf7 mate.
    ("knight and bishop", "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 2, 2),
    ("knight and bishop, one short", "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 1, 0),
    # 1. Rb7 K any 2. Ra8 mate.
    ("rook ladder", "6k1/8/8/8/8/8/8/RR4K1 w - - 0 1", 2, 2),
    # 1. Nf7+ Kg8 2. Nh6+ Kh8 3. Qg8+ Rxg8 4. Nf7 mate.
    ("smothered", "5r1k/6pp/8/6N1/2Q5/8/8/6K1 w - - 0 1", 4, 4),
    ("smothered, one short", "5r1k/6pp/8/6N1/2Q5/8/8/6K1 w - - 0 1", 3, 0),
    ("smothered, two short", "5r1k/6pp/8/6N1/2Q5/8/8/6K1 w - - 0 1", 2, 0),
    ("smothered, asked for five", "5r1k/6pp/8/6N1/2Q5/8/8/6K1 w - - 0 1", 5, 4),
    # No mate in the opening or in a quiet middle game.
    ("start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 3, 0),
    ("start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 4, 0),
    ("start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5, 0),
    ("middle game", "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16", 2, 0),
    ("middle game", "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16", 3, 0),
    ("middle game", "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16", 4, 0),
    ("middle game", "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16", 5, 0),
]

# Distances by the Gaviota tables (0: a draw).
ENDINGS = [
    ("KRK", "k7/8/2K5/8/3R4/8/8/8 w - - 0 1", 2, 2),
    ("KQK", "8/8/8/8/8/Q7/8/4K2k w - - 0 1", 3, 3),
    ("KQK", "8/2Q5/8/8/8/8/3K4/5k2 w - - 0 1", 4, 4),
    ("KQK", "1K1k4/8/8/8/Q7/8/8/8 w - - 0 1", 5, 5),
    ("KRK", "8/k7/8/8/8/2K5/8/1R6 w - - 0 1", 5, 5),
    ("KRKN", "1R6/k1K5/8/5n2/8/8/8/8 w - - 0 1", 3, 3),
    ("KRKN", "8/3R3n/8/8/1K6/8/k7/8 w - - 0 1", 5, 5),
    ("KQKR", "8/8/1r6/5K2/8/k7/8/6Q1 w - - 0 1", 5, 5),
    ("KQKR", "3k4/r7/8/8/Q7/3K4/8/8 w - - 0 1", 5, 5),
    ("KQK mate 5, asked for 4", "1K1k4/8/8/8/Q7/8/8/8 w - - 0 1", 4, 0),
    ("KRK mate 8", "1K6/4R3/8/8/8/8/8/k7 w - - 0 1", 5, 0),
    ("KRK mate 10", "8/8/2K5/7R/8/2k5/8/8 w - - 0 1", 5, 0),
    ("KQKR mate 9", "2Q3r1/5K2/8/8/5k2/8/8/8 w - - 0 1", 5, 0),
    ("KQKR mate 10", "r2k4/8/6Q1/8/8/8/2K5/8 w - - 0 1", 5, 0),
    ("KRKR draw", "8/8/3k4/8/1r6/8/3K4/6R1 w - - 0 1", 5, 0),
]


def mirrored(fen):
    """Colours exchanged: ranks reversed, cases swapped, the other side to move."""
    fields = fen.split()
    board = "/".join(reversed(fields[0].split("/"))).swapcase()
    side = "b" if fields[1] == "w" else "w"
    castling = "".join(sorted(fields[2].swapcase(), key="KQkq".find)) if fields[2] != "-" else "-"
    ep = fields[3] if fields[3] == "-" else fields[3][0] + ("6" if fields[3][1] == "3" else "3")
    return " ".join([board, side, castling, ep] + fields[4:])


class Engine:
    def __init__(self, path, options):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.buffer = b""
        self.readline()
        for name, value in options:
            self.send("setoption name %s value %s" % (name, value))

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())

    def readline(self, timeout=None):
        """The next line, or None when none came within timeout seconds."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while b"\n" not in self.buffer:
            wait = None if deadline is None else max(deadline - time.monotonic(), 0)
            if not select.select([self.proc.stdout], [], [], wait)[0]:
                return None
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise RuntimeError("the engine ended")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def sync(self):
        self.send("isready")
        while self.readline() != "readyok":
            pass

    def close(self):
        self.send("quit")
        self.proc.wait()


def solve(engine, fen, n, limit):
    """(seconds, answer): answer is "mate K", "none" (proved), "none?" (not
    proved within the limit) or "stopped"."""
    # Each case from an empty table, so that none profits from the one before.
    engine.send("setoption name Clear Hash")
    engine.send("ucinewgame")
    engine.send("position fen " + fen)
    engine.sync()
    start = time.monotonic()
    engine.send("go mate %d" % n)
    score, note, stopped = None, None, False
    while True:
        line = engine.readline(start + limit - time.monotonic() if not stopped else None)
        if line is None:
            engine.send("stop")
            stopped = True
            continue
        if " score " in line:
            score = line.split(" score ")[1].split()[:2]
        if line.startswith("info string no mate"):
            note = line
        if line.startswith("bestmove"):
            seconds = time.monotonic() - start
            break
    if note == "info string no mate in %d" % n:
        return seconds, "none"
    if score and score[0] == "mate" and 0 < int(score[1]) <= n:
        return seconds, "mate " + score[1]
    return seconds, "stopped" if stopped else "none?"


def tablebase_distance(engine, fen):
    engine.send("position fen " + fen)
    engine.send("go depth 1")
    score = None
    while True:
        line = engine.readline()
        if " score " in line:
            score = line.split(" score ")[1].split()[:2]
        if line.startswith("bestmove"):
            return int(score[1]) if score[0] == "mate" else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("engine")
    parser.add_argument("--old", help="an older engine to time beside")
    parser.add_argument("--limit", type=float, default=60.0, help="seconds before a search gets stop")
    parser.add_argument("--gaviota", help="folder of Gaviota tables: check the endings' distances first")
    args = parser.parse_args()

    options = [("Threads", 1), ("OwnBook", "false"), ("UseGaviotaTb", "false")]
    cases = []
    for name, fen, n, expected in COMPOSED + ENDINGS:
        cases.append((name, fen, n, expected))
        cases.append((name + " (mirrored)", mirrored(fen), n, expected))

    if args.gaviota:
        checker = Engine(args.engine, [("OwnBook", "false"), ("GaviotaTbPath", args.gaviota)])
        for name, fen, n, expected in ENDINGS:
            distance = tablebase_distance(checker, fen)
            if (expected and distance != expected) or (not expected and 0 < distance <= n):
                print("tables disagree: %s %s: %d" % (name, fen, distance))
                return 1
        checker.close()
        print("tables agree on all %d endings" % len(ENDINGS))

    engines = [("new", Engine(args.engine, options))]
    if args.old:
        engines.append(("old", Engine(args.old, options)))
    print("%-34s %2s %8s" % ("case", "N", "expected") + "".join("  %-18s" % label for label, _ in engines))
    wrong = 0
    for name, fen, n, expected in cases:
        row = "%-34s %2d %8s" % (name[:34], n, "mate %d" % expected if expected else "none")
        for label, engine in engines:
            if label == "old" and not expected:
                row += "  %-18s" % "(runs until stop)"
                continue
            seconds, answer = solve(engine, fen, n, args.limit)
            if label == "new" and answer != ("mate %d" % expected if expected else "none"):
                wrong += 1
                answer += " WRONG"
            row += "  %7.3f s %-8s" % (seconds, answer)
        print(row, flush=True)
    for _, engine in engines:
        engine.close()
    print("%d wrong" % wrong)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
