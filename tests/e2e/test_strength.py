"""Limited strength ("UCI_LimitStrength", "UCI_Elo") through UCI: off leaves
every search as it was; every level mates in one, takes a hanging queen and
does not stalemate a won ending, with an info line for the move it plays; a
fixed seed ("debug seed N") repeats a level's choices and another seed
changes them; a low level on a fast clock never runs out of time."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_harness  # noqa: E402
from uci_harness import start_without_book as start  # noqa: E402

INFO_LINE = re.compile(r"info depth \d+ seldepth \d+ multipv (\d+) score (?:cp|mate) -?\d+ .* pv ((?:\S+ )+)$")
SEARCH_TIMEOUT = 60.0
CLOCK = "go wtime 60000 btime 60000"

LEVELS = (1200, 1300, 1700, 2100, 2500, 2800, 3000)

# Position, the moves that answer it (every mate in one; the one capture
# that wins the queen).
MUST_PLAY = [
    ("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", {"a1a8"}),
    ("r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", {"a8a1"}),
    ("3r2k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", {"d1d8"}),
    ("k7/8/1K6/8/8/8/7Q/8 w - - 0 1", {"h2h8"}),
    ("4k3/8/8/3q4/5N2/8/8/4K3 w - - 0 1", {"f4d5"}),
    ("rnb1kbnr/pppp1ppp/8/4q3/3P4/8/PPP1PPPP/RNBQKBNR w KQkq - 0 1", {"d4e5"}),
    ("4k3/8/8/8/8/1n6/8/Q3K3 b - - 0 1", {"b3a1"}),
]

# Won endings and the move that stalemates.
NEVER_PLAY = [
    ("k7/8/2K5/8/8/8/7Q/8 w - - 0 1", "h2c7"),
]

# Quiet positions where a level has several moves to choose from.
OPEN_POSITIONS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
    "rnbqkb1r/pppppppp/5n2/8/3P4/8/PPP1PPPP/RNBQKBNR w KQkq - 1 2",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
    "r2q1rk1/pp2bppp/2n1pn2/3p4/3P4/2NBPN2/PP3PPP/R2Q1RK1 w - - 0 10",
    "8/5pk1/6p1/3R4/7P/6P1/r4PK1/8 b - - 0 40",
    "2r3k1/p4ppp/1p2p3/8/3P4/P3P3/5PPP/2R3K1 w - - 0 25",
]


def search(engine, fen, go=CLOCK):
    engine.send("position fen " + fen)
    engine.send(go)
    return engine.read_until("bestmove", SEARCH_TIMEOUT)


def played(lines):
    return lines[-1].split()[1]


def limited(level, seed=None):
    engine = start([("UCI_LimitStrength", "true"), ("UCI_Elo", str(level))])
    if seed is not None:
        engine.send("debug seed %d" % seed)
    return engine


def without_times(lines):
    """The lines of a search with the figures that depend on the clock removed,
    and the lines that the clock brings (the current move, the node count once
    a second into a search on a slow machine)."""
    return [re.sub(r" (time|nps) \d+", "", line) for line in lines
            if "currmove" not in line and not line.startswith("info nodes ")]


class OffChangesNothing(unittest.TestCase):
    def test_node_counts_as_without_the_options(self):
        fens = [OPEN_POSITIONS[0], OPEN_POSITIONS[4], OPEN_POSITIONS[6], MUST_PLAY[4][0]]

        def depth_searches(engine):
            out = []
            for fen in fens:
                engine.send("setoption name Clear Hash")
                out.append(without_times(search(engine, fen, "go depth 9")))
            return out

        with start() as engine:
            expected = depth_searches(engine)
        # A level chosen but not switched on, and one switched off again
        # after a limited search, search as the defaults do.
        with start([("UCI_Elo", "1200")]) as engine:
            self.assertEqual(depth_searches(engine), expected)
        with limited(1200) as engine:
            search(engine, OPEN_POSITIONS[1])
            engine.send("setoption name UCI_LimitStrength value false")
            self.assertEqual(depth_searches(engine), expected)


class EveryLevelPlaysTheObviousMove(unittest.TestCase):
    def test_mate_in_one_hanging_queen_and_no_stalemate(self):
        for level in LEVELS:
            with limited(level) as engine:
                for seed in (1, 2, 3):
                    engine.send("debug seed %d" % seed)
                    for fen, answers in MUST_PLAY:
                        engine.send("ucinewgame")
                        lines = search(engine, fen)
                        move = played(lines)
                        self.assertIn(move, answers, (level, seed, fen))
                        # The last line before the answer is the move played,
                        # with its score: the one the interface shows.
                        info = [m for m in map(INFO_LINE.match, lines) if m]
                        self.assertEqual(info[-1].group(1), "1", (level, fen))
                        self.assertEqual(info[-1].group(2).split()[0], move, (level, seed, fen))
                    for fen, stalemate in NEVER_PLAY:
                        engine.send("ucinewgame")
                        self.assertNotEqual(played(search(engine, fen)), stalemate, (level, seed, fen))


class Seeds(unittest.TestCase):
    def choices(self, level, seed):
        with limited(level, seed) as engine:
            moves = []
            for fen in OPEN_POSITIONS:
                engine.send("ucinewgame")
                moves.append(played(search(engine, fen)))
            return moves

    def test_fixed_seed_repeats_and_other_seed_differs(self):
        for level in (1200, 1800):
            first = self.choices(level, 11)
            self.assertEqual(self.choices(level, 11), first, level)
            self.assertNotEqual(self.choices(level, 12), first, level)

    def test_malformed_seed_is_ignored(self):
        with limited(1200, 11) as engine:
            for line in ("debug seed", "debug seed -4", "debug seed 12x", "debug seed 99999999999999999999999"):
                engine.send(line)
            engine.send("ucinewgame")
            moves = [played(search(engine, fen)) for fen in OPEN_POSITIONS[:3]]
        with limited(1200, 11) as engine:
            engine.send("ucinewgame")
            self.assertEqual([played(search(engine, fen)) for fen in OPEN_POSITIONS[:3]], moves)


class Clock(unittest.TestCase):
    def test_fast_clock_never_runs_out(self):
        # Both sides played by one level on a three-second clock; the time
        # each answer takes, as this side sees it, comes off its clock.
        for level in (1200, 2800, 3000):
            with limited(level) as engine:
                engine.send("ucinewgame")
                moves, clocks = [], [3000.0, 3000.0]
                for ply in range(80):
                    engine.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
                    engine.sync()
                    start_time = time.monotonic()
                    engine.send("go wtime %d btime %d" % (clocks[0], clocks[1]))
                    lines = engine.read_until("bestmove", SEARCH_TIMEOUT)
                    clocks[ply % 2] -= (time.monotonic() - start_time) * 1000
                    self.assertGreater(clocks[ply % 2], 0, (level, ply))
                    move = played(lines)
                    if move == "(none)":
                        break
                    moves.append(move)


if __name__ == "__main__":
    uci_harness.main()
