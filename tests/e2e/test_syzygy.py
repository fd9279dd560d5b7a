"""Syzygy tables through UCI, on the project's copies of a few 3- and
4-piece tables (and Gaviota's 4-piece KQKR and KRKP): the line the path
prints, won KQKR and KRKP endings played out with each of the engine's moves
one of fathom's winning moves, several threads agreeing with one, the mate
distance Gaviota adds, reopens of the tables (searching right after each,
and leaving standard error empty) and tablebase paths too long for any
library."""

import fcntl
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_harness  # noqa: E402
from uci_harness import start_without_book  # noqa: E402

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
SYZYGY = os.path.normpath(os.path.join(DATA, "syzygy"))
GAVIOTA = os.path.normpath(os.path.join(DATA, "gaviota"))
FATHOM = "/usr/games/fathom"
FOUND = "info string Found 8 Syzygy tables, up to 4 pieces"
TIMEOUT = 120.0

KQKR = "3k4/3r4/8/8/8/8/8/1K3Q2 w - - 0 1"
KRKP = "8/8/8/8/3k4/8/2p5/K6R w - - 0 1"
# fathom's winning moves, for machines without the command.
WINNING = {KQKR: None, KRKP: {"Ka2", "Kb2", "Rc1", "Re1", "Rf1", "Rg1", "Rh4"}}

SCORE = re.compile(r"^info depth \d+ .*score (cp|mate) (-?\d+)")


def start(threads=1, gaviota=False):
    options = [("Threads", str(threads)), ("SyzygyPath", SYZYGY)]
    if gaviota:
        options.append(("GaviotaTbPath", GAVIOTA))
    engine = start_without_book(options)
    said = engine.sync()
    assert said == [FOUND], said
    return engine


def board_of(fen):
    rows = fen.split()[0].split("/")
    board = {}
    for r, row in enumerate(rows):
        f = 0
        for ch in row:
            if ch.isdigit():
                f += int(ch)
            else:
                board["abcdefgh"[f] + str(8 - r)] = ch
                f += 1
    return board


def san(fen, move):
    """Short algebraic name of a coordinate move, for endings with at most one
    piece of each kind a side (no disambiguation, no castling)."""
    board = board_of(fen)
    piece, to = board[move[:2]], move[2:4]
    capture = to in board
    if piece in "Pp":
        capture = capture or move[0] != move[2]
        text = (move[0] + "x" + to) if capture else to
        return text + ("=" + move[4].upper() if len(move) > 4 else "")
    return piece.upper() + ("x" if capture else "") + to


def fathom_winning(fen):
    if not os.access(FATHOM, os.X_OK):
        return WINNING.get(fen)
    out = subprocess.run([FATHOM, "--path=" + SYZYGY, fen], capture_output=True, text=True, timeout=60).stdout
    found = re.search(r'^\[WinningMoves "(.*)"\]$', out, re.M)
    return {m.strip() for m in found.group(1).split(",") if m.strip()}


def current_fen(engine):
    engine.send("d")
    for line in engine.read_until("Fen is: "):
        if line.startswith("Fen is: "):
            return line[len("Fen is: "):] + " 0 1"


def think(engine, moves, start_fen, go):
    """Sets the position, returns its FEN, the search's lines and its move."""
    engine.send("position fen %s moves %s" % (start_fen, " ".join(moves)) if moves
                else "position fen " + start_fen)
    fen = current_fen(engine) if moves else start_fen
    engine.send(go)
    lines = engine.read_until("bestmove", TIMEOUT)
    return fen, lines, lines[-1].split()[1]


class Conversion(unittest.TestCase):
    def play_out(self, start_fen, plies=12, threads=1):
        with start(threads) as engine:
            moves = []
            for ply in range(plies):
                fen, lines, best = think(engine, moves, start_fen, "go depth 10")
                if ply % 2 == 0:
                    winning = fathom_winning(fen)
                    if winning is not None:
                        self.assertIn(san(fen, best), winning, (fen, best))
                    if ply == 0:
                        kind, value = SCORE.match([l for l in lines if SCORE.match(l)][-1]).groups()
                        # A table win: above every evaluation, below every mate.
                        self.assertEqual(kind, "cp", lines[-3:])
                        self.assertGreater(int(value), 14000)
                moves.append(best)
            return moves

    def test_kqkr(self):
        self.play_out(KQKR)

    def test_krkp(self):
        self.play_out(KRKP)

    def test_threads_agree_with_one_thread(self):
        for fen in (KQKR, KRKP):
            answers = []
            for threads in (1, 4):
                with start(threads) as engine:
                    _, lines, best = think(engine, [], fen, "go depth 12")
                    kind, value = SCORE.match([l for l in lines if SCORE.match(l)][-1]).groups()
                    answers.append((kind, int(value) > 14000))
                    winning = fathom_winning(fen)
                    if winning is not None:
                        self.assertIn(san(fen, best), winning, (fen, threads))
            self.assertEqual(answers[0], answers[1], fen)


class WithGaviota(unittest.TestCase):
    def test_the_exact_mate_distance_decides(self):
        with start(gaviota=True) as engine:
            _, lines, best = think(engine, [], KQKR, "go depth 30")
            score = SCORE.match(lines[0])
            self.assertEqual(score.groups()[0], "mate", lines[0])
            self.assertGreater(int(score.groups()[1]), 0)
            # Answered at once, at depth 1.
            self.assertTrue(lines[0].startswith("info depth 1 "), lines[0])
            winning = fathom_winning(KQKR)
            if winning is not None:
                self.assertIn(san(KQKR, best), winning)


    def test_tree_probes_with_threads(self):
        """Five pieces: the tree reaches Gaviota's KQKR and KRKP tables after
        a capture; one thread and four find the same mate side and probe."""
        tbhits = re.compile(r" tbhits (\d+) ")
        for fen in ("3k4/3r4/8/8/8/8/5p2/1K3Q2 w - - 0 1", "3k4/8/8/8/3p4/8/2p5/K6R w - - 0 1"):
            kinds = []
            for threads in (1, 4):
                with start_without_book([("Threads", str(threads)), ("GaviotaTbPath", GAVIOTA)]) as engine:
                    _, lines, best = think(engine, [], fen, "go depth 12")
                    last = [l for l in lines if SCORE.match(l)][-1]
                    kind, value = SCORE.match(last).groups()
                    self.assertEqual(kind, "mate", (fen, threads, last))
                    self.assertGreater(int(value), 0, (fen, threads, last))
                    self.assertGreater(int(tbhits.search(last).group(1)), 0)
                    # The hits, summed over the threads, only grow.
                    hits = [int(tbhits.search(l).group(1)) for l in lines if tbhits.search(l)]
                    self.assertEqual(hits, sorted(hits), (fen, threads))
                    kinds.append(kind)
            self.assertEqual(kinds[0], kinds[1])


KRK = "8/8/8/8/8/2k5/1R6/K7 w - - 0 1"
KQK = "8/8/8/8/8/2k5/8/KQ6 w - - 0 1"
TBHITS = re.compile(r" tbhits (\d+) ")


def syzygy_alone(threads=1, path=SYZYGY):
    """An engine with Syzygy tables only; the lines setting the path gave."""
    engine = start_without_book([("Threads", str(threads)), ("UseGaviotaTb", "false")])
    engine.sync()
    engine.send("setoption name SyzygyPath value " + path)
    return engine, engine.sync()


class DamagedTables(unittest.TestCase):
    """A damaged or misnamed file in a copy of the set is named and left out
    alone; the search goes on without it (its table's results are then the
    search's own)."""

    def test_damaged_files_are_left_out_alone(self):
        cases = [
            ("KRvK.rtbw", "KQvK.rtbw", "holds other pieces than its name says", KRK),
            ("KQvKR.rtbw", None, "is damaged: its header, index and length disagree", KQKR),
            ("KRvKP.rtbw", "magic", "is damaged: its header, index and length disagree", KRKP),
        ]
        for name, source, fault, fen in cases:
            with self.subTest(name=name), tempfile.TemporaryDirectory() as folder:
                for table in os.listdir(SYZYGY):
                    shutil.copy(os.path.join(SYZYGY, table), folder)
                data = bytearray(open(os.path.join(SYZYGY, name), "rb").read())
                if source == "magic":
                    kept = 4
                elif source is None:
                    kept = 64
                else:
                    data, kept = bytearray(open(os.path.join(SYZYGY, source), "rb").read()), len(data)
                generator = random.Random(name)
                data[kept:] = bytes(generator.randrange(256) for _ in range(len(data) - kept))
                with open(os.path.join(folder, name), "wb") as out:
                    out.write(data)
                engine, said = syzygy_alone(path=folder)
                with engine:
                    line = "info string Syzygy file %s %s; " % (folder + uci_harness.ENGINE_SEP + name, fault)
                    alone = [line + "left out", "info string Found 7 Syzygy tables, up to 4 pieces"]
                    # Where no link can be made, the whole folder is left out.
                    whole = [line + folder + " left out", "info string Found no Syzygy tables"]
                    self.assertIn(said, [alone, whole] if uci_harness.WINDOWS else [alone])
                    _, lines, best = think(engine, [], fen, "go depth 10")
                    self.assertTrue(lines[-1].startswith("bestmove ") and best != "(none)", lines[-3:])
                    engine.send("quit")
                    engine.close_and_wait()


class TbHits(unittest.TestCase):
    def test_the_root_ranking_counts(self):
        """Syzygy alone picks the moves of a KRK or KQK root: its probes
        show in every line's tbhits."""
        for fen in (KRK, KQK):
            engine, said = syzygy_alone()
            with engine:
                self.assertEqual(said, [FOUND])
                _, lines, _ = think(engine, [], fen, "go depth 6")
                hits = [int(TBHITS.search(line).group(1)) for line in lines if TBHITS.search(line)]
                self.assertTrue(hits, lines)
                self.assertGreater(min(hits), 0, (fen, lines[:3]))


class Reopen(unittest.TestCase):
    def test_searches_at_four_threads_right_after_each_reopen(self):
        """The tables reopened before each search under two spellings of one
        folder, as a GUI changing SyzygyPath does; the fuller loop is
        tools/syzygy_reopen.py."""
        fen = "8/8/8/8/1k6/8/1PK5/1R5r w - - 0 1"
        spellings = [SYZYGY, SYZYGY + "/."]
        engine, said = syzygy_alone(threads=4)
        with engine:
            self.assertEqual(said, [FOUND])
            for round_ in range(100):
                engine.send("setoption name SyzygyPath value " + spellings[(round_ + 1) % 2])
                engine.send("ucinewgame")
                engine.send("position fen " + fen)
                engine.send("go movetime 30")
                lines = engine.read_until("bestmove", TIMEOUT)
                self.assertEqual(lines[0], FOUND, round_)
            engine.send("quit")
            engine.close_and_wait()

    def test_reopens_leave_an_unread_error_pipe_empty(self):
        """200 reopens with standard error on a pipe nobody reads, as some
        GUIs leave it: a line there for each table closed would fill the pipe
        and stall the engine in its next reopen. The pipe is cut to one page,
        so that the 8 tables here would fill it within some 20 rounds."""
        fen = "8/8/8/8/1k6/8/1PK5/1R5r w - - 0 1"
        spellings = [SYZYGY, SYZYGY + "/."]
        engine, said = syzygy_alone()
        with engine:
            self.assertEqual(said, [FOUND])
            fcntl.fcntl(engine.proc.stderr.fileno(), getattr(fcntl, "F_SETPIPE_SZ", 1031), 4096)
            for round_ in range(200):
                engine.send("setoption name SyzygyPath value " + spellings[(round_ + 1) % 2])
                engine.send("position fen " + fen)
                engine.send("go depth 3")
                try:
                    lines, stalled = engine.read_until("bestmove"), None
                except uci_harness.EngineError as error:
                    lines, stalled = None, str(error)
                self.assertIsNone(stalled, "round %d (standard error full?)" % (round_ + 1))
                self.assertEqual(lines[0], FOUND, round_)
            self.assertEqual(engine.read_errors(), b"")
            engine.send("quit")
            engine.close_and_wait()


class LongPaths(unittest.TestCase):
    def test_paths_too_long_for_any_library(self):
        with start() as engine:
            syzygy = "/" + "s" * 9999
            engine.send("setoption name SyzygyPath value " + syzygy)
            self.assertEqual(engine.sync(), ["info string Syzygy folder %s cannot be read; left out" % syzygy,
                                             "info string Found no Syzygy tables"])
            gaviota = "/" + "g" * 4999
            engine.send("setoption name GaviotaTbPath value " + gaviota)
            self.assertEqual(engine.sync(),
                             ["info string Tablebase folder %s cannot be read; left out" % gaviota])
            _, lines, best = think(engine, [], KQKR, "go depth 4")
            self.assertTrue(lines[-1].startswith("bestmove "))
            engine.send("quit")
            engine.close_and_wait()


if __name__ == "__main__":
    uci_harness.main()
