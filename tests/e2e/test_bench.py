"""`zelvatra bench`: the exact report on standard error, a node count that is
the same on every run, perft totals, a positions file, the other limit
types, and the errors. Each run works in its own temporary directory, where
the benchmark writes its search log."""

import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_harness  # noqa: E402
from uci_harness import Engine  # noqa: E402

TIMEOUT = 120.0
FOOTER = (r"===============================\nTotal time \(ms\) : (\d+)\n"
          r"Nodes searched  : (\d+)\nNodes/second    : (\d+)\n\nPress any key to exit\n")
BUILT_IN = 17


def header(i, n):
    return "\nBench position: %d/%d\n\n" % (i, n)


class Bench(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def run_bench(self, *args, send=None):
        """Runs the benchmark with its input held open (the end of input
        would count as "quit"); answers the closing prompt. `send` is written
        at once. Returns (exit code, stdout, stderr)."""
        out_path = os.path.join(self.dir, "stdout.txt")
        err_path = os.path.join(self.dir, "stderr.txt")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            proc = subprocess.Popen([uci_harness.ENGINE, "bench", *args], stdin=subprocess.PIPE,
                                    stdout=out, stderr=err, cwd=self.dir)
            try:
                if send:
                    proc.stdin.write(send)
                    proc.stdin.flush()
                deadline = time.monotonic() + TIMEOUT
                while proc.poll() is None:
                    with open(err_path, "rb") as f:
                        if b"Press any key to exit\n" in f.read():
                            break
                    if time.monotonic() > deadline:
                        self.fail("bench did not finish within %.0f s" % TIMEOUT)
                    time.sleep(0.05)
                if proc.poll() is None:
                    proc.stdin.write(b"x\n")
                proc.stdin.close()
                code = proc.wait(timeout=TIMEOUT)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
        with open(out_path, encoding="utf-8") as f:
            stdout = f.read()
        with open(err_path, encoding="utf-8") as f:
            stderr = f.read()
        return code, stdout, stderr

    def search_report(self, stderr, n):
        """Checks a searching run's standard error line by line; returns the node total."""
        body = "".join(header(i, n) for i in range(1, n + 1))
        self.assertTrue(stderr.startswith(body), stderr[:400])
        match = re.fullmatch(FOOTER, stderr[len(body):])
        self.assertIsNotNone(match, stderr[len(body):])
        return int(match.group(2))

    def test_depth_limited_count_is_reproducible(self):
        counts = []
        for _ in range(2):
            code, stdout, stderr = self.run_bench("16", "1", "3")
            self.assertEqual(code, 0)
            counts.append(self.search_report(stderr, BUILT_IN))
            bestmoves = [l for l in stdout.splitlines() if l.startswith("bestmove ")]
            self.assertEqual(len(bestmoves), BUILT_IN)
            depths = {int(m.group(1)) for m in re.finditer(r"^info depth (\d+)", stdout, re.M)}
            self.assertEqual(max(depths), 3)
        self.assertGreater(counts[0], 0)
        self.assertEqual(counts[0], counts[1])

        # The search log of both runs, appended to bench.txt.
        with open(os.path.join(self.dir, "bench.txt"), encoding="ascii") as f:
            log = f.read()
        self.assertEqual(log.count("Searching: "), 2 * BUILT_IN)
        self.assertTrue(log.startswith(
            "Searching: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"
            "infinite: 0 ponder: 0 time: 0 increment: 0 moves to go: 0\n"), log[:200])
        self.assertEqual(log.count("\nBest move: "), 2 * BUILT_IN)

    def test_closed_input_does_not_end_the_run(self):
        # Nobody need type during a benchmark: only "quit" ends it early. The
        # searches are long enough for the input to be polled.
        self.write("one.epd", b"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n")
        args = ["16", "1", "200000", "one.epd", "nodes"]
        _, _, stderr = self.run_bench(*args)
        expected = self.search_report(stderr, 1)
        self.assertGreaterEqual(expected, 200000)
        done = subprocess.run([uci_harness.ENGINE, "bench", *args], stdin=subprocess.DEVNULL,
                              capture_output=True, cwd=self.dir, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(self.search_report(done.stderr.decode(), 1), expected)
        self.assertEqual(done.stdout.decode().count("bestmove "), 1)

    def test_perft_totals(self):
        code, stdout, stderr = self.run_bench("16", "1", "3", "default", "perft")
        self.assertEqual(code, 0)
        self.assertNotIn("bestmove", stdout)
        parts = re.findall(r"\nBench position: (\d+)/17\n\n\nPerft 3 result \(nodes searched\): (\d+)\n\n",
                           stderr)
        self.assertEqual([int(i) for i, _ in parts], list(range(1, BUILT_IN + 1)))
        counts = [int(c) for _, c in parts]
        # Published counts of the first three positions.
        self.assertEqual(counts[:3], [8902, 97862, 2812])
        match = re.search(FOOTER + r"\Z", stderr)
        self.assertIsNotNone(match, stderr[-300:])
        self.assertEqual(int(match.group(2)), sum(counts))

    def test_positions_file(self):
        # Empty lines are skipped, CR LF endings accepted, the last line needs
        # no line break, and a bad FEN is reported and adds nothing.
        self.write("positions.epd",
                   b"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -\n\n"
                   b"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -\r\n"
                   b"\n4k3/8/8/8/8/8/4P3/4K3 w - - 0 1")
        code, stdout, stderr = self.run_bench("16", "1", "2", "positions.epd", "perft")
        self.assertEqual(code, 0)
        self.assertIn("Error in FEN string: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -\n", stdout)
        self.assertEqual(re.findall(r"Bench position: (\d+/\d+)", stderr), ["1/3", "2/3", "3/3"])
        counts = [int(c) for c in re.findall(r"result \(nodes searched\): (\d+)", stderr)]
        self.assertEqual(counts, [191, 30])
        self.assertIn("Nodes searched  : 221\n", stderr)

    def test_node_limit_and_multipv(self):
        self.write("two.epd", b"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n"
                              b"8/k7/8/4Kn2/8/P7/8/1n6 b - - 0 1\n")
        results = []
        for _ in range(2):
            code, stdout, stderr = self.run_bench("16", "1", "20000", "two.epd", "nodes", "3")
            self.assertEqual(code, 0)
            results.append(self.search_report(stderr, 2))
            self.assertEqual(stdout.count("bestmove "), 2)
            self.assertRegex(stdout, r"(?m)^info depth \d+ seldepth \d+ multipv 3 ")
        self.assertGreater(results[0], 0)
        self.assertEqual(results[0], results[1])

    def test_time_limit(self):
        self.write("one.epd", b"8/k7/8/4Kn2/8/P7/8/1n6 b - - 0 1\n")
        code, stdout, stderr = self.run_bench("16", "1", "1", "one.epd", "time")
        self.assertEqual(code, 0)
        self.assertGreater(self.search_report(stderr, 1), 0)
        self.assertEqual(stdout.count("bestmove "), 1)

    def test_quit_during_search_ends_the_run(self):
        # Each position would take a minute; "quit" ends the first one and
        # the report counts none of its nodes.
        code, stdout, stderr = self.run_bench("16", "1", "60", "default", "time", send=b"quit\n")
        self.assertEqual(code, 0)
        self.assertTrue(stderr.startswith(header(1, BUILT_IN) + "==="), stderr[:200])
        self.assertIn("Nodes searched  : 0\n", stderr)
        self.assertEqual(stdout.count("bestmove "), 1)

    def test_out_of_range_options_and_threads(self):
        # Hash 10000 is refused (the option keeps its value); two threads search.
        code, stdout, stderr = self.run_bench("10000", "2", "3", "default", "depth")
        self.assertEqual(code, 0)
        self.assertGreater(self.search_report(stderr, BUILT_IN), 0)
        self.assertEqual(stdout.count("bestmove "), BUILT_IN)

    def test_missing_positions_file(self):
        for name in ("no_such_file.epd", "."):
            code, stdout, stderr = self.run_bench("16", "1", "3", name)
            self.assertEqual(code, 1)
            self.assertEqual(stderr, "Unable to open positions file %s\n" % name)
            self.assertEqual(stdout, "")


if __name__ == "__main__":
    uci_harness.main()
