"""What graphical interfaces send and expect: option names and choices in any
case, emptied text options, no "ponder" part without a ponder move, the
protocol's "debug" and "register", "go mate", the "hashfull" report,
"Move Overhead", and an output that the interface closes."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_harness  # noqa: E402
from uci_harness import Engine, start_without_book  # noqa: E402

SEARCH_TIMEOUT = 120.0
MATE_IN_ONE = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1"
STALEMATE = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"
CASTLING = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"
KQK = "8/8/8/4k3/8/8/8/KQ6 w - - 0 1"
# Mate 13 that the search needs depth 16 for (without tablebases).
DEEP_KQK = "8/8/8/5k2/8/8/1Q6/K7 w - - 0 1"
# Mate 16 by the Gaviota tables, the longest a rook mates in.
KRK_MATE_16 = "8/8/8/8/8/2k5/1R6/K7 w - - 0 1"
MIDDLE_GAME = "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16"
INFO = re.compile(r"info depth (\d+) seldepth \d+ multipv (\d+) score (cp -?\d+|mate -?\d+) "
                  r"(?:lowerbound |upperbound )?time \d+ nodes \d+ nps \d+ tbhits (\d+) pv ")
REPORT = re.compile(r"info nodes \d+ nps \d+ time \d+ hashfull (\d+)$")
FINAL = re.compile(r"info nodes \d+ nps \d+ time (\d+)$")


def infos(lines):
    return [m for m in map(INFO.match, lines) if m]


def multipv_lines(lines):
    return {m.group(2) for m in infos(lines)}


def final_time(lines):
    match = FINAL.match(lines[-2])
    assert match, lines[-2]
    return int(match.group(1))


# Each case: the lines sent (a "go" last, or nothing that searches), and a
# check of every line printed up to "bestmove" (or up to "readyok" when
# nothing searches). One engine per case, with no book and no tablebases
# unless the case names them.
CASES = [
    # Option names and choices in any case.
    ("name in another case",
     ["setoption name multipv value 3", "position startpos", "go depth 3"],
     lambda t, lines: t.assertEqual(multipv_lines(lines), {"1", "2", "3"})),
    ("name in upper case, bare: a check is switched on",
     ["setoption name UCI_CHESS960", "position fen " + CASTLING, "go depth 1 searchmoves e1h1"],
     lambda t, lines: t.assertRegex(lines[-1], r"^bestmove e1h1( |$)")),
    ("check value in another case",
     ["setoption name UCI_Chess960 value True", "position fen " + CASTLING, "go depth 1 searchmoves e1h1"],
     lambda t, lines: t.assertRegex(lines[-1], r"^bestmove e1h1( |$)")),
    ("check value neither true nor false is refused",
     ["setoption name UCI_Chess960 value yes", "position fen " + CASTLING, "go depth 1 searchmoves e1g1"],
     lambda t, lines: t.assertRegex(lines[-1], r"^bestmove e1g1( |$)")),
    ("combo choice in another case is accepted without a word",
     ["setoption name gaviotatbcompression value lzf (CP2)"],
     lambda t, lines: t.assertEqual(lines, [])),
    ("unknown name reported as sent",
     ["setoption name MultiPVs value 3"],
     lambda t, lines: t.assertEqual(lines, ["No such option: MultiPVs"])),
    # "value" with nothing after it, or "<empty>", empties a text option:
    # here the table path, so the tables answer nothing.
    ("text option emptied by no value",
     ["setoption name GaviotaTbPath value /usr/share/gaviotatb/gtb4",
      "setoption name GaviotaTbPath value", "position fen " + KQK, "go depth 3"],
     lambda t, lines: t.assertEqual({m.group(4) for m in infos(lines)}, {"0"})),
    ("text option emptied by <empty>",
     ["setoption name GaviotaTbPath value /usr/share/gaviotatb/gtb4",
      "setoption name GaviotaTbPath value <empty>", "position fen " + KQK, "go depth 3"],
     lambda t, lines: t.assertEqual({m.group(4) for m in infos(lines)}, {"0"})),
    ("the tables found again once the path is back",
     ["setoption name GaviotaTbPath value <empty>",
      "setoption name GaviotaTbPath value /usr/share/gaviotatb/gtb4", "position fen " + KQK, "go depth 3"],
     lambda t, lines: t.assertNotEqual(infos(lines)[-1].group(4), "0")),
    ("a spin keeps its value on no value",
     ["setoption name MultiPV value 2", "setoption name MultiPV value", "position startpos", "go depth 2"],
     lambda t, lines: t.assertEqual(multipv_lines(lines), {"1", "2"})),
    # No " ponder" part without a ponder move.
    ("mating move has no ponder move",
     ["position fen " + MATE_IN_ONE, "go depth 4"],
     lambda t, lines: t.assertEqual(lines[-1], "bestmove a1a8")),
    ("no legal move",
     ["position fen " + STALEMATE, "go depth 4"],
     lambda t, lines: t.assertEqual(lines[-1], "bestmove (none)")),
    ("a ponder move is still given",
     ["position startpos", "go depth 4"],
     lambda t, lines: t.assertRegex(lines[-1], r"^bestmove [a-h][1-8][a-h][1-8] ponder [a-h][1-8][a-h][1-8]$")),
    # Protocol commands accepted silently.
    ("debug and register",
     ["debug on", "debug off", "debug", "register later", "register name Somebody code 1234"],
     lambda t, lines: t.assertEqual(lines, [])),
    # "go mate" ends by another limit given with it.
    ("go mate with a depth limit",
     ["position fen " + DEEP_KQK, "go mate 12 depth 6"],
     # or, on a slow machine, by the mate proof's mate in 10 found first
     lambda t, lines: t.assertTrue(int(infos(lines)[-1].group(1)) == 6 or infos(lines)[-1].group(3) == "mate 10",
                                   infos(lines)[-1].group(0))),
    ("go mate with a node limit",
     ["position startpos", "go nodes 20000 mate 3"],
     lambda t, lines: t.assertRegex(lines[-1], r"^bestmove ")),
    # Once a second the node report carries the table's fill.
    ("hashfull on the once-a-second line",
     ["setoption name Hash value 4", "position fen " + MIDDLE_GAME, "go movetime 2500"],
     lambda t, lines: t.check_hashfull(lines)),
    # "Move Overhead" comes off the clock: all of it here, so the answer is
    # at once; with the default the same clock gives over a second.
    ("Move Overhead takes the whole clock",
     ["setoption name Move Overhead value 1990", "position startpos",
      "go wtime 2000 btime 2000 movestogo 1"],
     lambda t, lines: t.assertLess(final_time(lines), 500)),
    ("default Move Overhead",
     ["position startpos", "go wtime 2000 btime 2000 movestogo 1"],
     lambda t, lines: t.assertGreaterEqual(final_time(lines), 1000)),
    ("Move Overhead out of range is refused",
     ["setoption name Move Overhead value 5001", "position startpos",
      "go wtime 2000 btime 2000 movestogo 1"],
     lambda t, lines: t.assertGreaterEqual(final_time(lines), 1000)),
]


class GuiLines(unittest.TestCase):
    def check_hashfull(self, lines):
        fills = [int(m.group(1)) for m in map(REPORT.match, lines) if m]
        self.assertTrue(fills, lines[-5:])
        self.assertEqual(fills, sorted(fills), "one search only adds to the table")
        self.assertGreater(fills[-1], 0)
        self.assertLessEqual(fills[-1], 1000)
        # The final node count line keeps its form.
        self.assertTrue(FINAL.match(lines[-2]), lines[-2])

    def test_table(self):
        for name, sent, check in CASES:
            with self.subTest(name), start_without_book() as engine:
                for line in sent:
                    engine.send(line)
                if sent[-1].startswith("go"):
                    lines = engine.read_until("bestmove", SEARCH_TIMEOUT)
                else:
                    lines = engine.sync()
                check(self, lines)
                self.assertEqual(engine.sync(), [])


class GoMate(unittest.TestCase):
    def test_answers_once_the_mate_is_found(self):
        with start_without_book([("UseGaviotaTb", "false")]) as engine:
            engine.send("position fen " + DEEP_KQK)
            engine.send("go mate 13")
            lines = engine.read_until("bestmove", SEARCH_TIMEOUT)
            last = infos(lines)[-1]
            # The tables' distance is 10: the mate proof answers that one, the
            # search may first settle on a longer mate within 13.
            kind, moves = last.group(3).split()
            self.assertEqual(kind, "mate")
            self.assertTrue(10 <= int(moves) <= 13, last.group(0))
            if int(moves) > 10:
                self.assertGreaterEqual(int(last.group(1)), 10, "a mate the search needs depth for")
            self.assertRegex(lines[-1], r"^bestmove \S+ ponder \S+$")
            self.assertEqual(engine.sync(), [])

    def test_no_mate_that_short_is_proved(self):
        # The tables prove the shortest mate is 16 moves, so no search of any
        # depth may answer "go mate 12" with a mate: the proof says there is
        # none, on any machine.
        with start_without_book([("GaviotaTbPath", "/usr/share/gaviotatb/gtb4"),
                                 ("GaviotaTbCompression", "LZMA-5-4k (cp4)")]) as engine:
            engine.send("position fen " + KRK_MATE_16)
            engine.send("go depth 1")
            self.assertEqual(infos(engine.read_until("bestmove", SEARCH_TIMEOUT))[-1].group(3), "mate 16")
        with start_without_book([("UseGaviotaTb", "false")]) as engine:
            engine.send("position fen " + KRK_MATE_16)
            engine.send("go mate 12")
            lines = engine.read_until("bestmove", SEARCH_TIMEOUT)
            self.assertEqual(lines[-2], "info string no mate in 12")
            for m in infos(lines):
                kind, number = m.group(3).split()
                self.assertFalse(kind == "mate" and 0 < int(number) <= 12, m.group(0))
            self.assertEqual(engine.sync(), [])

    def test_bare_go_still_answers_at_once(self):
        # "mate 0" asks for nothing: the empty clock governs.
        with start_without_book() as engine:
            engine.send("position startpos")
            engine.send("go mate 0")
            self.assertRegex(engine.read_until("bestmove", SEARCH_TIMEOUT)[-1], r"^bestmove ")


class ClosedOutput(unittest.TestCase):
    """An interface that closes the engine's output: the next write fails and
    the engine ends as "quit" does, with no signal and exit code 0."""

    def finish(self, engine):
        engine.proc.stdout.close()
        try:
            code = engine.proc.wait(SEARCH_TIMEOUT)
        except Exception:
            engine.kill()
            raise
        self.assertEqual(code, 0, "ended by signal %d" % -code if code < 0 else code)

    def test_closed_between_commands(self):
        with Engine() as engine:
            engine.read_line()
            engine.proc.stdout.close()
            engine.send("uci")
            self.assertEqual(engine.proc.wait(SEARCH_TIMEOUT), 0)

    def test_closed_during_an_infinite_search(self):
        with start_without_book() as engine:
            engine.send("position fen " + MIDDLE_GAME)
            engine.send("go infinite")
            engine.read_until("info depth 2", SEARCH_TIMEOUT)
            # The search stops at its next line; it must not spin on.
            self.finish(engine)

    def test_closed_while_a_finished_search_waits(self):
        with start_without_book() as engine:
            engine.send("position startpos")
            engine.send("go depth 2 infinite")
            engine.read_until("info nodes", SEARCH_TIMEOUT)
            engine.proc.stdout.close()
            engine.send("isready")
            self.assertEqual(engine.proc.wait(SEARCH_TIMEOUT), 0)


if __name__ == "__main__":
    uci_harness.main()
