"""Book moves through UCI, from small PolyGlot files written here: the move
of largest weight, a weighted choice, castling, a change of "Book File",
a missing file, and the cases where the book is not asked at all."""

import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_harness  # noqa: E402
from uci_harness import Engine  # noqa: E402

BANNER = "Zelvatra 2.0.1 RV GTB Tervik 64bit by Orvandel"
START_KEY = 0x463B96181691FC9C
AFTER_E4_KEY = 0x823C9B50FD114196
CLOCK = "go wtime 2000 btime 2000"
RANDOM64_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "book", "random64.inc")


def random64():
    with open(RANDOM64_FILE, encoding="ascii") as f:
        words = [w.rstrip(",") for line in f if not line.startswith("//") for w in line.split()]
    table = [int(w[:-3], 16) for w in words]
    assert len(table) == 781
    return table


def polyglot_key(fen):
    """The format's key of a FEN; the en-passant file only counts when a pawn
    of the side to move can take there."""
    table = random64()
    placement, side, castling, ep = fen.split()[:4]
    key = 0
    board = {}
    for rank_index, row in enumerate(placement.split("/")):
        rank = 7 - rank_index
        f = 0
        for c in row:
            if c.isdigit():
                f += int(c)
                continue
            kind = 2 * "pnbrqk".index(c.lower()) + (1 if c.isupper() else 0)
            key ^= table[64 * kind + 8 * rank + f]
            board[(f, rank)] = c
            f += 1
    for i, right in enumerate("KQkq"):
        if right in castling:
            key ^= table[768 + i]
    if ep != "-":
        f, rank = ord(ep[0]) - ord("a"), int(ep[1]) - 1
        pawn, from_rank = ("P", rank - 1) if side == "w" else ("p", rank + 1)
        if board.get((f - 1, from_rank)) == pawn or board.get((f + 1, from_rank)) == pawn:
            key ^= table[772 + f]
    if side == "w":
        key ^= table[780]
    return key


def book_move(text):
    def square(name):
        return (ord(name[0]) - ord("a")) | ((ord(name[1]) - ord("1")) << 3)
    return square(text[2:4]) | (square(text[0:2]) << 6)


def book_bytes(entries):
    """(key, move text, weight) entries, written sorted by key as the format needs."""
    data = b""
    for key, move, weight in sorted(entries, key=lambda e: e[0]):
        data += struct.pack(">QHHI", key, book_move(move), weight, 0)
    return data


class Book(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self._cwd = os.getcwd()
        # The default "book.bin" is looked for in the working directory.
        os.chdir(self._dir.name)
        self.engine = Engine()
        self.engine.expect_line(BANNER)
        self.engine.send("setoption name Threads value 1")

    def tearDown(self):
        self.engine.__exit__(None, None, None)
        os.chdir(self._cwd)
        self._dir.cleanup()

    def write_book(self, name, entries):
        with open(name, "wb") as f:
            f.write(book_bytes(entries))
        return os.path.abspath(name)

    def send(self, *lines):
        for line in lines:
            self.engine.send(line)

    def go(self, position, go=CLOCK):
        """Lines up to and including "bestmove" for a search of the position."""
        self.send("position " + position, go)
        return self.engine.read_until("bestmove ")

    def assert_book_answer(self, lines, move):
        self.assertEqual(lines, ["bestmove " + move])

    def assert_searched(self, lines):
        self.assertTrue(any(l.startswith("info depth ") for l in lines), lines)

    def test_best_book_move(self):
        path = self.write_book("small.bin", [
            (START_KEY, "e2e4", 1), (START_KEY, "d2d4", 3), (START_KEY, "c2c4", 3),
            (AFTER_E4_KEY, "e7e5", 2), (AFTER_E4_KEY, "c7c5", 5)])
        self.send("setoption name Book File value " + path, "setoption name Best Book Move value true")
        self.assert_book_answer(self.go("startpos"), "d2d4")
        self.assert_book_answer(self.go("startpos moves e2e4"), "c7c5")
        # A position not in the book is searched.
        lines = self.go("startpos moves g1f3")
        self.assert_searched(lines)
        # Only a search governed by the clock asks the book.
        self.assert_searched(self.go("startpos", "go depth 2"))
        self.assert_searched(self.go("startpos", "go movetime 50"))
        self.send("setoption name OwnBook value false")
        self.assert_searched(self.go("startpos", "go wtime 100 btime 100"))

    def test_weighted_choice(self):
        path = self.write_book("weighted.bin", [(START_KEY, "e2e4", 1), (START_KEY, "d2d4", 1),
                                                (START_KEY, "a2a3", 0)])
        self.send("setoption name Book File value " + path)
        seen = set()
        for _ in range(40):
            lines = self.go("startpos")
            self.assertEqual(len(lines), 1, lines)
            seen.add(lines[0])
        self.assertEqual(seen, {"bestmove e2e4", "bestmove d2d4"})

    def test_castling_and_en_passant(self):
        castle_fen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"
        ep_fen = "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3"
        # The engine's key must agree with one computed here from the table.
        self.assertEqual(polyglot_key("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"), START_KEY)
        self.assertEqual(polyglot_key(ep_fen), 0x22A48B5A8E47FF78)
        path = self.write_book("special.bin", [(polyglot_key(castle_fen), "e1a1", 5),
                                               (polyglot_key(castle_fen), "e1h1", 1),
                                               (polyglot_key(ep_fen), "e5f6", 1)])
        self.send("setoption name Book File value " + path, "setoption name Best Book Move value true")
        self.assert_book_answer(self.go("fen " + castle_fen), "e1c1")
        self.assert_book_answer(self.go("startpos moves e2e4 d7d5 e4e5 f7f5"), "e5f6")
        # Chess960 notation writes the king onto its rook.
        self.send("setoption name UCI_Chess960 value true")
        self.assert_book_answer(self.go("fen " + castle_fen), "e1a1")

    def test_illegal_book_move_and_file_change(self):
        path = self.write_book("illegal.bin", [(START_KEY, "e1h1", 5), (START_KEY, "g1f3", 1)])
        self.send("setoption name Book File value " + path, "setoption name Best Book Move value true")
        # e1h1 is no legal move at the start: no book move, a search instead.
        self.assert_searched(self.go("startpos"))
        other = self.write_book("other.bin", [(START_KEY, "b1c3", 1)])
        self.send("setoption name Book File value " + other)
        self.assert_book_answer(self.go("startpos"), "b1c3")

    def test_missing_book_then_created(self):
        self.send("setoption name Book File value later.bin")
        self.assert_searched(self.go("startpos"))
        # A file that failed to open is tried again at the next search.
        self.write_book("later.bin", [(START_KEY, "g1f3", 1)])
        self.assert_book_answer(self.go("startpos"), "g1f3")

    def test_book_move_while_pondering_waits_for_ponderhit(self):
        path = self.write_book("ponder.bin", [(START_KEY, "e2e4", 1)])
        self.send("setoption name Book File value " + path, "position startpos", "go ponder wtime 1000 btime 1000")
        self.engine.send("isready")
        self.engine.expect_line("readyok")
        self.engine.send("ponderhit")
        self.engine.expect_line("bestmove e2e4")


if __name__ == "__main__":
    uci_harness.main()
