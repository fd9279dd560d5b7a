"""The "eval" command: three lines, the incremental piece-square halves and the
full evaluation for the side to move, on whatever the command board holds."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_harness  # noqa: E402
from uci_harness import Engine  # noqa: E402

BANNER = "Zelvatra 2.0.1 RV GTB Tervik 64bit by Orvandel"
REPLY = re.compile(r"^Incremental mg: (-?\d+)\nIncremental eg: (-?\d+)\nFull eval: (-?\d+)$")


class EvalCommand(unittest.TestCase):
    def setUp(self):
        self.engine = Engine()
        self.engine.expect_line(BANNER)

    def tearDown(self):
        self.engine.__exit__(None, None, None)

    def evaluate(self, *setup):
        for line in setup:
            self.engine.send(line)
        self.engine.send("eval")
        lines = self.engine.sync()
        match = REPLY.match("\n".join(lines))
        self.assertIsNotNone(match, lines)
        return tuple(int(g) for g in match.groups())

    def test_start_position_and_its_flip(self):
        # Only the tempo half of the side to move is left: (24, 11).
        self.assertEqual(self.evaluate(), (24, 11, 24))
        self.assertEqual(self.evaluate("flip"), (-24, -11, 24))
        self.assertEqual(self.evaluate("flip"), (24, 11, 24))

    def test_recognised_endgame_and_positions_after_moves(self):
        # Rook and king against king: Ra1 1258/1281 plus white's tempo half.
        self.assertEqual(self.evaluate("position fen 4k3/8/8/8/8/8/8/R3K3 w - - 0 1"), (1282, 1292, 16350))
        # e2-e4 gains 44 in the middle game; black to move holds the negative tempo half.
        mg, eg, full = self.evaluate("position startpos moves e2e4")
        self.assertEqual((mg, eg), (20, -11))
        self.assertEqual(full % 2, 0)

    def test_weights_wait_for_the_next_search(self):
        fen = "position fen r1b2rk1/pppp1ppp/2n5/4p1NQ/8/3B4/PPPP1PPP/RNB1K2R b KQ - 0 1"
        before = self.evaluate(fen)
        self.assertEqual(self.evaluate("setoption name Mobility (Middle Game) value 0",
                                       "setoption name Space value 200"), before)

    def test_bad_position_leaves_a_board_eval_can_read(self):
        self.evaluate("position fen 8/8/8/8/8/8/8/K6k w - - 0 1")
        self.engine.send("position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -")
        self.engine.sync()
        self.evaluate()
        self.assertEqual(self.engine.close_and_wait(0), [])


if __name__ == "__main__":
    uci_harness.main()
