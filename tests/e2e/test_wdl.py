"""UCI_ShowWDL end to end: off, the info lines are those of an engine
without the option; on, every scored line carries "wdl W D L" after the
score and its bound, three permille figures that sum to 1000, from the side
to move's view, certain for mates and for roots the tables settle."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_harness  # noqa: E402
from uci_harness import start_without_book as start  # noqa: E402

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
SYZYGY = os.path.normpath(os.path.join(DATA, "syzygy"))
GAVIOTA = os.path.normpath(os.path.join(DATA, "gaviota"))
TIMEOUT = 120.0

SCORED = re.compile(r"^info depth \d+ .*score (cp -?\d+|mate -?\d+)( lowerbound| upperbound)?"
                    r" wdl (\d+) (\d+) (\d+)( (time|nodes) .*)?$")
WDL = re.compile(r" wdl \d+ \d+ \d+")

MIDDLE_GAME = "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16"
# A tactical middlegame whose search fails high and low on its way.
SHARP = "r1b1kb1r/pp1n1ppp/2p1pn2/q7/2BP4/2N1PN2/PP3PPP/R2QK2R w KQkq - 0 8"


def search(engine, position, go):
    engine.send(position)
    engine.send(go)
    return engine.read_until("bestmove", TIMEOUT)


def comparable(lines):
    """The lines without times, speeds and the lines the clock alone brings."""
    return [re.sub(r" (time|nps) -?\d+", "", line) for line in lines
            if not line.startswith("info currmove") and not re.match(r"info nodes \d+ .*hashfull", line)]


def figures(line):
    m = SCORED.match(line)
    assert m, line
    return m.group(1), tuple(int(m.group(k)) for k in (3, 4, 5))


def scored(lines):
    return [line for line in lines if " score " in line]


class Off(unittest.TestCase):
    def test_lines_as_without_the_option_and_the_search_unchanged_by_it(self):
        def run(options):
            with start([("Threads", "1"), ("MultiPV", "2")] + options) as engine:
                return [comparable(search(engine, "position fen " + fen, "go depth 9"))
                        for fen in (MIDDLE_GAME, SHARP)]

        absent = run([])
        off = run([("UCI_ShowWDL", "false")])
        on = run([("UCI_ShowWDL", "true")])
        self.assertEqual(off, absent)
        for lines in absent:
            self.assertFalse([line for line in lines if " wdl " in line])
        # On, the same lines with the figures put in: the search does not change.
        self.assertEqual([[WDL.sub("", line) for line in lines] for lines in on], absent)
        self.assertTrue(any(" lowerbound" in line or " upperbound" in line for lines in on for line in lines))
        for lines in on:
            self.assertTrue(scored(lines))
            for line in scored(lines):
                self.assertEqual(sum(figures(line)[1]), 1000, line)

    def test_setoption_turns_it_on_and_off_between_searches(self):
        with start([("Threads", "1")]) as engine:
            for value, shown in (("true", True), ("false", False), ("on", False), ("TRUE", True)):
                engine.send("setoption name UCI_ShowWDL value " + value)
                lines = scored(search(engine, "position startpos", "go depth 3"))
                self.assertTrue(lines)
                self.assertEqual({" wdl " in line for line in lines}, {shown}, (value, lines))


class On(unittest.TestCase):
    def test_certain_outcomes(self):
        # Every scored line of the search, from the side to move's view.
        cases = [
            ("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", [], "mate 1", (1000, 0, 0)),
            ("k7/8/1K6/8/8/8/8/7R b - - 0 1", [], "mate -1", (0, 0, 1000)),
            # Gaviota settles the root: a rook-pawn draw, a pawn's loss to a rook.
            ("k7/8/8/8/8/8/P7/7K w - - 0 1", [("GaviotaTbPath", GAVIOTA)], "cp 0", (0, 1000, 0)),
            ("8/8/8/8/3k4/8/2p5/K6R b - - 0 1", [("GaviotaTbPath", GAVIOTA)], "mate -18", (0, 0, 1000)),
            # Syzygy alone: its win, loss and draw stand for every score.
            ("8/8/8/8/3k4/8/2p5/K6R w - - 0 1", [("SyzygyPath", SYZYGY)], "cp 14646", (1000, 0, 0)),
            ("8/8/8/8/3k4/8/2p5/K6R b - - 0 1", [("SyzygyPath", SYZYGY)], "cp -14646", (0, 0, 1000)),
            ("k7/8/8/8/8/8/P7/7K w - - 0 1", [("SyzygyPath", SYZYGY)], "cp 0", (0, 1000, 0)),
        ]
        for fen, options, score, expected in cases:
            with self.subTest(fen=fen, options=options), \
                    start([("Threads", "1"), ("UCI_ShowWDL", "true")] + options) as engine:
                engine.sync()
                lines = scored(search(engine, "position fen " + fen, "go depth 6"))
                self.assertTrue(lines)
                for line in lines:
                    self.assertEqual(figures(line), (score, expected), line)

    def test_no_legal_move_at_the_root(self):
        for fen, first in (("R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 1 1", "info depth 1 score mate 0 wdl 0 0 1000"),
                           ("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "info depth 1 score cp 0 wdl 0 1000 0")):
            with self.subTest(fen=fen), start([("UCI_ShowWDL", "true")]) as engine:
                lines = search(engine, "position fen " + fen, "go depth 5")
                self.assertEqual(lines[0], first)
                self.assertEqual(lines[-1], "bestmove (none)")

    def test_the_side_to_move_view(self):
        # The side a piece up wins more than it loses when it is to move, and
        # loses more than it wins when the other side is; the same with the
        # colours exchanged.
        ahead = [
            "r1bqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR %s KQkq - 0 1",
            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/R1BQKBNR %s KQkq - 0 1",
            "4k3/8/3p4/8/8/3P4/3R4/4K3 %s - - 0 1",
            "3rk3/8/3p4/8/8/3P4/8/4K3 %s - - 0 1",
        ]
        white_ahead = [True, False, True, False]
        with start([("Threads", "1"), ("UCI_ShowWDL", "true")]) as engine:
            for fen, white in zip(ahead, white_ahead):
                for side in "wb":
                    lines = scored(search(engine, "position fen " + fen % side, "go depth 7"))
                    win, draw, loss = figures(lines[-1])[1]
                    to_move_ahead = (side == "w") == white
                    with self.subTest(fen=fen % side):
                        if to_move_ahead:
                            self.assertGreater(win, loss + 300, lines[-1])
                        else:
                            self.assertGreater(loss, win + 300, lines[-1])
                        self.assertEqual(win + draw + loss, 1000)


if __name__ == "__main__":
    uci_harness.main()
