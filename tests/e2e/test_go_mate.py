""""go mate N" end to end: a mate found is answered with its exact distance
and a line that mates; when there is none that short the engine proves it
and says "info string no mate in N" before a legal bestmove; another limit
reached first says "no mate in N found within the limit"; "stop" ends it as
any search, with nothing said about the proof."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_harness  # noqa: E402
from uci_harness import fen_after, start_without_book as start  # noqa: E402

SEARCH_TIMEOUT = 120.0
SCORE = re.compile(r"info depth \d+ seldepth \d+ multipv 1 score (cp -?\d+|mate -?\d+)"
                   r"(?: lowerbound| upperbound)? time \d+ nodes \d+ nps \d+ tbhits \d+ pv (.*)$")
BESTMOVE = re.compile(r"bestmove (\S+)(?: ponder \S+)?$")

BACK_RANK = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1"
BLACK_BACK_RANK = "r5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1"
# 1. Nf6+ gxf6 2. Bxf7 mate.
MATE_IN_TWO = "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1"
# Mate in three by the Gaviota tables.
KQK_MATE_3 = "8/8/8/8/8/Q7/8/4K2k w - - 0 1"
# Mate in five by the Gaviota tables; the proof finds it before the main
# search, which sees a mate in seven first.
KQK_MATE_5 = "1K1k4/8/8/8/Q7/8/8/8 w - - 0 1"
# 1. Nf7+ Kg8 2. Nh6+ Kh8 3. Qg8+ Rxg8 4. Nf7 mate, nothing shorter.
SMOTHERED_4 = "5r1k/6pp/8/6N1/2Q5/8/8/6K1 w - - 0 1"
MIDDLE_GAME = "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16"
STALEMATE = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"
MATED = "R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 1 1"

# (position, go, expected): "mate K" for a mate found, "no mate" for a proof.
CASES = [
    (BACK_RANK, "go mate 1", "mate 1"),
    (BLACK_BACK_RANK, "go mate 2", "mate 1"),
    (MATE_IN_TWO, "go mate 2", "mate 2"),
    (MATE_IN_TWO, "go mate 5", "mate 2"),
    (KQK_MATE_3, "go mate 3", "mate 3"),
    (SMOTHERED_4, "go mate 4", "mate 4"),
    (KQK_MATE_5, "go mate 5", "mate 5"),
    # Proofs in positions with a longer mate.
    (MATE_IN_TWO, "go mate 1", "no mate"),
    (KQK_MATE_3, "go mate 2", "no mate"),
    (SMOTHERED_4, "go mate 3", "no mate"),
    # And with none.
    (MIDDLE_GAME, "go mate 1", "no mate"),
    (MIDDLE_GAME, "go mate 2", "no mate"),
    ("position startpos", "go mate 3", "no mate"),
    # Within other limits the proof still answers when it is done first.
    (SMOTHERED_4, "go mate 2 depth 16", "no mate"),
    (MATE_IN_TWO, "go mate 3 movetime 60000", "mate 2"),
    # Nothing to move: no mate, however long the question.
    (STALEMATE, "go mate 3", "no mate"),
    (MATED, "go mate 2147483647", "no mate"),
]


def position_command(position):
    return position if position.startswith("position") else "position fen " + position


def n_of(go):
    tokens = go.split()
    return int(tokens[tokens.index("mate") + 1])


class GoMate(unittest.TestCase):
    def check_mate(self, engine, position, lines, expected):
        scores = [m for m in map(SCORE.match, lines) if m]
        self.assertEqual(scores[-1].group(1), expected, lines[-4:])
        pv = scores[-1].group(2).split()
        self.assertEqual(len(pv), 2 * int(expected.split()[1]) - 1, pv)
        self.assertEqual(BESTMOVE.match(lines[-1]).group(1), pv[0])
        self.assertFalse([l for l in lines if l.startswith("info string")], lines[-3:])
        # The line mates: nothing is left to move, and the side to move is in check.
        engine.send(position_command(position) + " moves " + " ".join(pv))
        engine.send("go depth 1")
        after = engine.read_until("bestmove", SEARCH_TIMEOUT)
        self.assertEqual(after[0], "info depth 1 score mate 0", " ".join(pv))

    def check_no_mate(self, engine, position, lines, n):
        self.assertEqual(lines[-2], "info string no mate in %d" % n, lines[-4:])
        for m in map(SCORE.match, lines):
            if m and m.group(1).startswith("mate "):
                self.assertFalse(0 < int(m.group(1).split()[1]) <= n, m.group(0))
        best = BESTMOVE.match(lines[-1]).group(1)
        if position in (STALEMATE, MATED):
            self.assertEqual(best, "(none)")
        else:
            command = position_command(position)
            self.assertNotEqual(fen_after(engine, command, [best]), fen_after(engine, command, []), best)

    def test_table(self):
        for position, go, expected in CASES:
            with self.subTest(position=position, go=go), start() as engine:
                engine.send(position_command(position))
                engine.send(go)
                lines = engine.read_until("bestmove", SEARCH_TIMEOUT)
                if expected == "no mate":
                    self.check_no_mate(engine, position, lines, n_of(go))
                else:
                    self.check_mate(engine, position, lines, expected)
                self.assertEqual(engine.sync(), [])

    def test_another_limit_first_is_no_proof(self):
        # Five full-width moves of a middle game take far longer than these limits.
        for go in ("go mate 5 movetime 50", "go nodes 20000 mate 5", "go mate 5 depth 3",
                   "go mate 5 wtime 500 btime 500", "go mate 2147483647 movetime 50"):
            with self.subTest(go=go), start() as engine:
                engine.send("position fen " + MIDDLE_GAME)
                engine.send(go)
                lines = engine.read_until("bestmove", SEARCH_TIMEOUT)
                self.assertEqual(lines[-2], "info string no mate in %d found within the limit" % n_of(go))
                self.assertRegex(lines[-1], r"^bestmove [a-h][1-8][a-h][1-8]")

    def test_stop_ends_it_as_any_search(self):
        with start() as engine:
            engine.send("position fen " + MIDDLE_GAME)
            engine.send("go mate 6")
            time.sleep(0.5)
            lines = engine.sync()
            self.assertFalse([l for l in lines if l.startswith(("bestmove", "info string"))], lines[-3:])
            engine.send("stop")
            lines = engine.read_until("bestmove", SEARCH_TIMEOUT)
            self.assertFalse([l for l in lines if l.startswith("info string")], lines[-3:])
            self.assertRegex(lines[-1], r"^bestmove [a-h][1-8][a-h][1-8]")

    def test_infinite_waits_for_stop_then_tells_the_proof(self):
        with start() as engine:
            engine.send("position fen " + MIDDLE_GAME)
            engine.send("go mate 1 infinite")
            time.sleep(0.5)
            self.assertFalse([l for l in engine.sync() if l.startswith(("bestmove", "info string"))])
            engine.send("stop")
            lines = engine.read_until("bestmove", SEARCH_TIMEOUT)
            self.assertEqual(lines[-2], "info string no mate in 1")


if __name__ == "__main__":
    uci_harness.main()
