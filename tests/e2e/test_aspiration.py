"""The aspiration window through "go depth": a widening after a fail high or
low belongs to its own iteration, an iteration that does not compute a new
window starts from the last computed one, and the fail-low re-searches always
move on. One thread, so every line repeats exactly."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_harness  # noqa: E402
from uci_harness import start_without_book as start  # noqa: E402

SCORE = re.compile(r"info depth (\d+) seldepth \d+ multipv 1 score (cp -?\d+|mate -?\d+)( lowerbound| upperbound)? ")
# Anything that ends on its own ends well within this; a hang fails.
SEARCH_TIMEOUT = 30.0


def scores_by_iteration(lines):
    """{iteration: ["cp 81 upperbound", "cp 81", ...]} in printed order."""
    found = {}
    for line in lines:
        m = SCORE.match(line)
        if m:
            found.setdefault(int(m.group(1)), []).append(m.group(2) + (m.group(3) or ""))
    return found


def run_depth(fen, depth, options=()):
    with start([("Threads", "1")] + list(options)) as engine:
        engine.send("position fen " + fen)
        engine.send("go depth %d" % depth)
        return engine.read_until("bestmove", SEARCH_TIMEOUT)


class Window(unittest.TestCase):
    def test_iteration_after_a_first_mate_starts_from_the_last_computed_window(self):
        # White mates in four; the search first sees it at iteration 7,
        # whose window was computed around a value of about -17 pawns.
        lines = run_depth("1r2k1r1/pbppnp1p/1b3P2/8/Q7/B1PB1q2/P4PPP/3R2K1 w - - 1 1", 8)
        scores = scores_by_iteration(lines)
        self.assertEqual(scores[6], ["cp -1667"])
        self.assertEqual(scores[7], ["cp -493 lowerbound"] * 7 + ["cp 857 lowerbound"]
                         + ["mate 4 lowerbound"] * 3 + ["mate 4"])
        # A mate is too large to compute a window from: iteration 8 keeps
        # iteration 7's, not the one widened to fit the mate, so it fails
        # high as often before it reaches the mate again.
        self.assertEqual(scores[8], ["mate 4 lowerbound"] * 11 + ["mate 4"])
        self.assertEqual(lines[-1].split()[1], "a4d7")

    def test_re_search_after_a_fail_low_moves_on(self):
        # Iteration 6 fails low, and the widened re-search's best move scores
        # exactly the first window's alpha: that re-search has not failed low.
        fen = ("rnbqk2r/pp1p1ppp/4pn2/2p3B1/1bPP4/2N5/PP2PPPP/R2QKBNR w KQkq - 0 5 "
               "moves g1f3 c5d4 d1d4 b8c6 d4f4 e6e5 g5f6")
        with start([("Threads", "1"), ("Hash", "64")]) as engine:
            engine.send("position fen " + fen)
            engine.send("go depth 10")
            lines = engine.read_until("bestmove", SEARCH_TIMEOUT)
        scores = scores_by_iteration(lines)
        self.assertEqual(scores[6], ["cp 81 upperbound", "cp 81"])
        self.assertEqual(sorted(scores), list(range(1, 11)))
        # The search's own lines: a slow machine (an emulator) adds the
        # current move and node count once the search runs past a second.
        search_lines = [line for line in lines if not line.startswith(("info currmove ", "info nodes "))]
        self.assertLess(len(search_lines), 100)
        for iteration, texts in scores.items():
            # A completed iteration ends on an exact value.
            self.assertFalse(texts[-1].endswith("bound"), (iteration, texts))


if __name__ == "__main__":
    uci_harness.main()
