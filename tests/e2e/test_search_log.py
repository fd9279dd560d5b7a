"""The search log through UCI: written only with "Use Search Log", appended
search after search, with the header, one line per first-line update in SAN
and the footer that matches the search's own figures."""

import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_harness  # noqa: E402
from uci_harness import Engine  # noqa: E402

BANNER = "Zelvatra 2.0.1 RV GTB Tervik 64bit by Orvandel"
LINE = re.compile(r"^([ \d]\d)  ([ <>])([ +\-#.\d]{7})([ :\d]{8}) ([ \d]{8} |[ \d]{7}[KM] )(\S.*)$")


class SearchLog(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self._dir.name, "log.txt")
        self.engine = Engine()
        self.engine.expect_line(BANNER)
        self.engine.send("setoption name OwnBook value false")
        self.engine.send("setoption name Threads value 1")
        self.engine.send("setoption name Search Log Filename value " + self.path)

    def tearDown(self):
        self.engine.__exit__(None, None, None)
        self._dir.cleanup()

    def search(self, position, go):
        self.engine.send("position " + position)
        self.engine.send(go)
        return self.engine.read_until("bestmove ")

    def read_log(self):
        with open(self.path, encoding="ascii") as f:
            return f.read()

    def test_off_by_default(self):
        self.search("startpos", "go depth 3")
        self.assertFalse(os.path.exists(self.path))

    def test_one_search(self):
        self.engine.send("setoption name Use Search Log value true")
        lines = self.search("startpos moves e2e4", "go depth 5 wtime 12000 btime 11000 winc 100 binc 200 movestogo 7")
        log = self.read_log()
        head = ("Searching: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -\n"
                "infinite: 0 ponder: 0 time: 11000 increment: 200 moves to go: 7\n")
        self.assertTrue(log.startswith(head), log[:200])
        body, footer = log[len(head):].split("\n\n")
        iterations = []
        for line in body.split("\n"):
            if line.startswith(" " * 30):
                continue  # continuation of a wrapped variation
            match = LINE.match(line)
            self.assertIsNotNone(match, line)
            self.assertLessEqual(len(line), 80)
            iterations.append(int(match.group(1)))
        self.assertEqual(iterations, sorted(iterations))
        self.assertEqual(iterations[-1], 5)

        nodes = re.search(r"^info nodes (\d+) ", "\n".join(lines), re.M).group(1)
        match = re.fullmatch(r"Nodes: (\d+)\nNodes/second: (\d+)\nBest move: (\S+)\nPonder move: (\S+)\n", footer)
        self.assertIsNotNone(match, footer)
        self.assertEqual(match.group(1), nodes)
        # The best move in SAN names the destination of "bestmove".
        bestmove = lines[-1].split()[1]
        self.assertRegex(match.group(3), r"^([NBRQK]?[a-h]?[1-8]?x?[a-h][1-8](=[NBRQ])?|O-O|O-O-O)[+#]?$")
        if not match.group(3).startswith("O-O"):
            self.assertIn(bestmove[2:4], match.group(3))

    def test_searches_append(self):
        self.engine.send("setoption name Use Search Log value true")
        self.search("startpos", "go depth 2")
        self.search("startpos", "go depth 3")
        log = self.read_log()
        self.assertEqual(log.count("Searching: "), 2)
        self.assertEqual(log.count("\nBest move: "), 2)
        # A position without moves: header and footer only.
        self.search("fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "go depth 3")
        log = self.read_log()
        self.assertTrue(log.endswith(
            "Searching: 7k/5Q2/6K1/8/8/8/8/8 b - -\n"
            "infinite: 0 ponder: 0 time: 0 increment: 0 moves to go: 0\n"
            "\nNodes: 0\nNodes/second: 0\nBest move: (none)\nPonder move: (none)\n"), log[-300:])


if __name__ == "__main__":
    uci_harness.main()
