"""The "position" and "perft" commands through standard input and output: a
GUI-style session, published perft counts (standard and Chess960), the exact
perft reply, a long perft ended by "quit", "stop" or the end of input, move
lists with tokens that are no legal move, and castling letters naming no rook."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_harness  # noqa: E402
from uci_harness import Engine  # noqa: E402

BANNER = "Zelvatra 2.0.1 RV GTB Tervik 64bit by Orvandel"
START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"


class Session(unittest.TestCase):
    def setUp(self):
        self.engine = Engine()
        self.engine.expect_line(BANNER)
        self.engine.send("setoption name Threads value 1")

    def tearDown(self):
        self.engine.__exit__(None, None, None)

    def command(self, line):
        self.engine.send(line)
        return self.engine.sync()

    def fen(self):
        lines = [l for l in self.command("d") if l.startswith("Fen is: ")]
        self.assertEqual(len(lines), 1)
        return lines[0][len("Fen is: "):]

    def perft(self, plies):
        """Sends "perft"; checks the reply's shape and arithmetic; returns the count."""
        lines = self.command("perft %d" % plies)
        self.assertEqual(len(lines), 4, lines)
        self.assertEqual(lines[0], "")
        nodes = re.fullmatch(r"Nodes (\d+)", lines[1])
        ms = re.fullmatch(r"Time \(ms\) (\d+)", lines[2])
        speed = re.fullmatch(r"Nodes/second (\d+)", lines[3])
        self.assertTrue(nodes and ms and speed, lines)
        count, elapsed = int(nodes.group(1)), int(ms.group(1))
        # Zero milliseconds are counted as one.
        expected = min(int(count / (max(elapsed, 1) * 0.001)), 2**31 - 1)
        self.assertEqual(int(speed.group(1)), expected, lines)
        return count

    def test_gui_session(self):
        self.assertEqual(self.command("uci")[-1], "uciok")
        self.assertEqual(self.command("ucinewgame"), [])
        self.assertEqual(self.command("position startpos moves e2e4 e7e5 g1f3"), [])
        self.assertEqual(self.fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq -")
        self.assertEqual(self.command("position startpos"), [])
        self.assertEqual(self.perft(5), 4865609)
        self.assertEqual(self.fen(), START)
        self.command("position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1")
        self.assertEqual(self.fen(), "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq -")

    def test_published_counts(self):
        cases = [
            ("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", False, 3, 97862),
            ("8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", False, 4, 43238),
            ("bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", True, 3, 12189),
            ("b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 0 9", True, 3, 10471),
        ]
        for fen, chess960, plies, count in cases:
            self.command("setoption name UCI_Chess960 value %s" % ("true" if chess960 else "false"))
            self.command("position fen " + fen)
            self.assertEqual(self.perft(plies), count, fen)

    def test_mate_counts_nothing_and_small_depths_count_moves(self):
        self.command("position startpos moves f2f3 e7e5 g2g4 d8h4")
        self.assertEqual(self.perft(3), 0)
        self.command("position startpos")
        for plies in (0, 1):
            self.assertEqual(self.perft(plies), 20)

    def test_perft_without_a_number_is_silent(self):
        for line in ("perft", "perft abc", "perft -", "perft   "):
            self.assertEqual(self.command(line), [], line)

    def test_long_perft_ends_at_quit_or_the_end_of_input(self):
        for ending in ("quit", "end of input"):
            with Engine() as engine:
                engine.expect_line(BANNER)
                engine.send("setoption name Threads value 1")
                engine.send("perft 9")
                time.sleep(0.2)
                if ending == "quit":
                    engine.send("quit")
                self.assertEqual(engine.close_and_wait(0), [], ending)

    def test_stop_ends_a_long_perft_and_other_lines_wait_for_it(self):
        self.engine.send("perft 9")
        time.sleep(0.2)
        self.assertEqual(self.command("stop"), [])
        self.assertEqual(self.perft(1), 20)
        # Lines sent during a count are carried out after it, in order.
        self.engine.send("perft 4")
        self.engine.send("position startpos moves e2e4")
        self.engine.send("perft 1")
        lines = self.engine.sync()
        self.assertEqual([l for l in lines if l.startswith("Nodes ")], ["Nodes 197281", "Nodes 20"], lines)
        self.assertEqual(self.fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -")

    def test_illegal_tokens_end_the_move_list(self):
        after_e4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -"
        cases = [
            (b"position startpos moves e2e4 e2e5 d7d5", after_e4),
            (b"position startpos moves zz99 e2e4", START),
            (b"position startpos moves e2", START),
            (b"position startpos moves e2e4 e7e8q", after_e4),
            (b"position startpos moves e2e4 \xff\xfe\x00\x01 e7e5", after_e4),
            (b"position startpos moves e2e4 i9i9 e7e5", after_e4),
        ]
        for line, fen in cases:
            self.engine.send(line)
            self.assertEqual(self.engine.sync(), [], line)
            self.assertEqual(self.fen(), fen, line)
        # The board is sound afterwards: it still counts correctly.
        self.command("position startpos moves e2e4 e7e5 e1e3 d2d4")
        self.assertEqual(self.perft(1), 29)

    def test_castling_letters_without_a_rook_are_dropped(self):
        board = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R"
        self.command("position fen %s w BCDEFG - 0 1" % board)
        printed = self.fen()
        self.assertEqual(printed, board + " w - -")
        key = self.command("key")
        self.assertEqual(self.perft(1), 46)
        # The printed FEN is the same position.
        self.command("position fen " + printed)
        self.assertEqual(self.command("key"), key)
        self.assertEqual(self.perft(1), 46)

    def test_bad_fen_keeps_the_position(self):
        self.command("position startpos moves e2e4")
        self.assertEqual(self.command("position fen 8/8/8/8/8/8/8/8 w - - moves e7e5"),
                         ["Error in FEN string: 8/8/8/8/8/8/8/8 w - - "])
        self.assertEqual(self.fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -")


if __name__ == "__main__":
    uci_harness.main()
