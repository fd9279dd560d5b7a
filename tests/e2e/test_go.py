"""The "go" command end to end: iterative deepening's info lines, one legal
bestmove, mate and stalemate at the root, MultiPV, searchmoves, "go
infinite" and "go ponder" with "stop" and "ponderhit", "isready" and "quit"
during a search, clock and node limits, and reproducible node counts."""

import os
import re
import struct
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_harness  # noqa: E402
from uci_harness import Engine, fen_after, start_without_book as start  # noqa: E402

INFO_LINE = re.compile(
    r"info depth (\d+) seldepth (\d+) multipv (\d+) score (cp -?\d+|mate -?\d+)"
    r"( lowerbound| upperbound)? time -?\d+ nodes (\d+) nps \d+ tbhits (\d+) pv ((?:\S+ )+)$")
NODES_LINE = re.compile(r"info nodes (\d+) nps \d+ time -?\d+$")
BESTMOVE = re.compile(r"bestmove (\S+)(?: ponder (\S+))?$")
SEARCH_TIMEOUT = 120.0

MIDDLE_GAME = "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16"
MATE_IN_ONE = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1"


def search(engine, position, go):
    """Runs one search to its bestmove line; returns all its lines."""
    engine.send(position)
    engine.send(go)
    return engine.read_until("bestmove", SEARCH_TIMEOUT)


def info_lines(lines):
    return [m for m in (INFO_LINE.match(line) for line in lines) if m]


def bestmove(lines):
    match = BESTMOVE.match(lines[-1])
    assert match, lines[-1]
    return match.group(1), match.group(2)


def assert_legal(test, engine, position, move):
    test.assertNotEqual(fen_after(engine, position, [move]), fen_after(engine, position, []),
                        "bestmove %s is not legal in %s" % (move, position))


class FixedDepth(unittest.TestCase):
    def test_depth_five_reports_every_iteration_then_one_legal_bestmove(self):
        position = "position fen " + MIDDLE_GAME
        with start() as engine:
            lines = search(engine, position, "go depth 5")
            # Every line is one of the known kinds.
            for line in lines[:-1]:
                self.assertTrue(INFO_LINE.match(line) or NODES_LINE.match(line)
                                or re.match(r"info depth \d+$", line)
                                or re.match(r"info currmove \S+ currmovenumber \d+$", line), line)
            markers = [int(line.split()[2]) for line in lines if re.match(r"info depth \d+$", line)]
            self.assertEqual(markers, [1, 2, 3, 4, 5])
            self.assertTrue(NODES_LINE.match(lines[-2]), lines[-2])

            infos = info_lines(lines)
            self.assertEqual([int(m.group(1)) for m in infos],
                             sorted(int(m.group(1)) for m in infos))
            for m in infos:
                pv = m.group(8).split()
                self.assertEqual(int(m.group(2)), len(pv))
                self.assertEqual(m.group(3), "1")
            # Node counts never fall within a search.
            counts = [int(m.group(6)) for m in infos] + [int(NODES_LINE.match(lines[-2]).group(1))]
            self.assertEqual(counts, sorted(counts))

            best, ponder = bestmove(lines)
            last = infos[-1].group(8).split()
            self.assertEqual(best, last[0])
            self.assertEqual(ponder, last[1])
            assert_legal(self, engine, position, best)
            # Exactly one bestmove: nothing else follows it.
            self.assertEqual(engine.sync(), [])
            engine.send("quit")
            self.assertEqual(engine.close_and_wait(), [])

    def test_mate_in_one_is_found_and_scored_mate_1(self):
        with start() as engine:
            lines = search(engine, "position fen " + MATE_IN_ONE, "go depth 4")
            infos = info_lines(lines)
            self.assertEqual(infos[-1].group(4), "mate 1")
            self.assertEqual(bestmove(lines)[0], "a1a8")

    def test_the_side_about_to_be_mated_sees_mate_minus_one(self):
        # Black's only move walks into Rh8 mate.
        with start() as engine:
            lines = search(engine, "position fen k7/8/1K6/8/8/8/8/7R b - - 0 1", "go depth 4")
            self.assertEqual(info_lines(lines)[-1].group(4), "mate -1")
            self.assertEqual(bestmove(lines), ("a8b8", "h1h8"))

    def test_no_legal_move_at_the_root(self):
        for fen, first in (("R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 1 1", "info depth 1 score mate 0"),
                           ("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "info depth 1 score cp 0")):
            with self.subTest(fen=fen), start() as engine:
                lines = search(engine, "position fen " + fen, "go depth 5")
                self.assertEqual(len(lines), 3, lines)
                self.assertEqual(lines[0], first)
                self.assertTrue(re.match(r"info nodes 0 nps 0 time -?\d+$", lines[1]), lines[1])
                self.assertEqual(lines[2], "bestmove (none)")

    def test_same_searches_same_node_counts(self):
        def run_once(engine):
            lines = search(engine, "position fen " + MIDDLE_GAME, "go depth 8")
            # Everything but the times and speeds must repeat exactly, and
            # the lines that the clock alone brings: the current move after
            # a second and the once-a-second node count (a slow build, as
            # under the thread sanitizer, may take a second to depth 8).
            return [re.sub(r" (time|nps) -?\d+", "", line) for line in lines
                    if not line.startswith("info currmove") and not re.match(r"info nodes \d+ .*hashfull", line)]

        def session():
            with start([("Threads", "1")]) as engine:
                first = run_once(engine)
                # The table starts empty again; the history of the first
                # search still orders the root list's quiescence moves.
                engine.send("setoption name Clear Hash")
                second = run_once(engine)
                third = run_once(engine)
            return first, second, third

        a, b = session(), session()
        self.assertEqual(a, b)
        self.assertTrue(a[0][-2].startswith("info nodes "), a[0][-2])
        # A table kept from the same search saves work.
        nodes = [int(run[-2].split()[2]) for run in a]
        self.assertLess(nodes[2], nodes[1])

    def test_every_bound_is_followed_by_its_re_search(self):
        with start([("Threads", "1")]) as engine:
            lines = search(engine, "position fen " + MIDDLE_GAME, "go depth 9")
        # Per iteration: the info lines between two "info depth N" markers.
        iterations, current = [], None
        for line in lines:
            if re.match(r"info depth \d+$", line):
                current = []
                iterations.append(current)
            elif INFO_LINE.match(line):
                current.append(INFO_LINE.match(line))
        bounds = 0
        for infos in iterations:
            for i, m in enumerate(infos):
                if m.group(5):
                    bounds += 1
                    # A fail high or low is searched again in the same
                    # iteration (one thread and a fixed depth: this repeats).
                    self.assertLess(i, len(infos) - 1, m.group(0))
                    self.assertEqual(infos[i + 1].group(1), m.group(1))
        if not bounds:
            self.skipTest("no aspiration failure in this search")

    def test_negative_smooth_scaling_factors_never_deepen_the_null_search(self):
        # Factors this low make every null-move reduction negative; taken as
        # 0, the null search is as deep as its node and both settings search
        # the same tree. A negative reduction would deepen along null-move
        # chains without end.
        def nodes(factors):
            options = [("Threads", "1"), ("Use smooth scaling", "true")]
            options += [(name + " Factor in Centipawns", value) for name, value in factors]
            with start(options) as engine:
                engine.send("position startpos")
                engine.send("go depth 6")
                lines = engine.read_until("bestmove", 30.0)
            return int(NODES_LINE.match(lines[-2]).group(1))

        self.assertEqual(nodes([("Linear", "-500")]),
                         nodes([("Linear", "-500"), ("Constant", "-1500"), ("Log", "-5000")]))

    def test_one_legal_move_under_the_clock_stops_after_iteration_six(self):
        with start() as engine:
            lines = search(engine, "position fen 7k/8/8/8/8/8/6q1/K7 w - - 0 1",
                           "go wtime 60000 btime 60000")
            markers = [int(line.split()[2]) for line in lines if re.match(r"info depth \d+$", line)]
            self.assertEqual(markers[-1], 6)
            self.assertEqual(bestmove(lines)[0], "a1b1")


class MultiPV(unittest.TestCase):
    def test_three_lines_per_update(self):
        position = "position fen " + MIDDLE_GAME
        with start([("MultiPV", "3")]) as engine:
            lines = search(engine, position, "go depth 6")
            infos = info_lines(lines)
            # The first iteration shows its best move alone.
            self.assertEqual(infos[0].group(1), "1")
            self.assertEqual(infos[1].group(1), "2")
            infos = infos[1:]
            self.assertEqual(len(infos) % 3, 0)
            for i in range(0, len(infos), 3):
                group = infos[i:i + 3]
                self.assertEqual([m.group(3) for m in group], ["1", "2", "3"])
                self.assertEqual(len({m.group(1) for m in group}), 1)
            last = infos[-3:]
            self.assertEqual(last[0].group(1), "6")
            firsts = [m.group(8).split()[0] for m in last]
            self.assertEqual(len(set(firsts)), 3)
            # The final update is in score order.
            def cp(m):
                kind, number = m.group(4).split()
                return int(number) if kind == "cp" else (100000 if int(number) > 0 else -100000)
            scores = [cp(m) for m in last]
            self.assertEqual(scores, sorted(scores, reverse=True))
            # The window is never narrowed: no bounds are reported.
            self.assertFalse(any(m.group(5) for m in infos))
            self.assertEqual(bestmove(lines)[0], firsts[0])

    def test_fewer_moves_than_lines(self):
        with start([("MultiPV", "4")]) as engine:
            lines = search(engine, "position fen 7k/8/8/8/8/8/1q6/K7 w - - 0 1", "go depth 3")
            infos = info_lines(lines)
            self.assertTrue(infos)
            self.assertEqual({m.group(3) for m in infos}, {"1"})


class SearchMoves(unittest.TestCase):
    def test_answer_is_among_the_search_moves(self):
        with start() as engine:
            lines = search(engine, "position startpos", "go depth 6 searchmoves a2a3 h2h3")
            self.assertIn(bestmove(lines)[0], ("a2a3", "h2h3"))
            for m in info_lines(lines):
                self.assertIn(m.group(8).split()[0], ("a2a3", "h2h3"))

    def test_search_moves_with_multipv_list_only_those(self):
        with start([("MultiPV", "5")]) as engine:
            lines = search(engine, "position startpos", "go depth 3 searchmoves b1c3 g1f3")
            infos = info_lines(lines)
            self.assertEqual({m.group(3) for m in infos}, {"1", "2"})


class Interaction(unittest.TestCase):
    def assert_no_bestmove_for(self, engine, seconds):
        """Reads for a while and fails on a bestmove line."""
        deadline = time.monotonic() + seconds
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return
            try:
                line = engine.read_line(remaining)
            except uci_harness.EngineError:
                return
            self.assertFalse(line.startswith("bestmove"), line)

    def test_infinite_runs_until_stop(self):
        position = "position fen " + MIDDLE_GAME
        with start() as engine:
            engine.send(position)
            engine.send("go infinite")
            self.assert_no_bestmove_for(engine, 0.5)
            engine.send("stop")
            lines = engine.read_until("bestmove", SEARCH_TIMEOUT)
            best, _ = bestmove(lines)
            assert_legal(self, engine, position, best)

    def test_finished_infinite_search_waits_for_stop(self):
        # A forced mate finishes every iteration quickly; the answer still
        # waits, and "isready" is answered meanwhile.
        with start() as engine:
            engine.send("position fen " + MATE_IN_ONE)
            engine.send("go infinite depth 3")
            engine.read_until("info nodes", SEARCH_TIMEOUT)
            self.assert_no_bestmove_for(engine, 0.3)
            engine.send("isready")
            engine.expect_line("readyok")
            engine.send("stop")
            self.assertEqual(bestmove(engine.read_until("bestmove"))[0], "a1a8")

    def test_isready_during_a_search(self):
        with start() as engine:
            engine.send("position fen " + MIDDLE_GAME)
            engine.send("go infinite")
            engine.send("isready")
            lines = engine.read_until("readyok", SEARCH_TIMEOUT)
            self.assertFalse(any(line.startswith("bestmove") for line in lines))
            engine.send("stop")
            engine.read_until("bestmove", SEARCH_TIMEOUT)
            # The command loop goes on as before.
            self.assertEqual(engine.sync(), [])

    def test_quit_during_a_search(self):
        with start() as engine:
            engine.send("position fen " + MIDDLE_GAME)
            engine.send("go infinite")
            engine.read_until("info depth 3", SEARCH_TIMEOUT)
            engine.send("quit")
            rest = engine.close_and_wait()
            self.assertTrue(rest and BESTMOVE.match(rest[-1]), rest[-3:])

    def test_end_of_input_during_a_search(self):
        with start() as engine:
            engine.send("position fen " + MIDDLE_GAME)
            engine.send("go infinite")
            engine.read_until("info depth 2", SEARCH_TIMEOUT)
            rest = engine.close_and_wait()
            self.assertTrue(rest and BESTMOVE.match(rest[-1]), rest[-3:])

    def test_ponder_then_ponderhit(self):
        with start() as engine:
            engine.send("position startpos moves e2e4")
            engine.send("go ponder wtime 3000 btime 3000")
            # Pondering never ends by itself, whatever the clock says.
            self.assert_no_bestmove_for(engine, 0.5)
            engine.send("ponderhit")
            lines = engine.read_until("bestmove", SEARCH_TIMEOUT)
            best, _ = bestmove(lines)
            assert_legal(self, engine, "position startpos moves e2e4", best)

    def test_finished_ponder_search_waits_for_ponderhit(self):
        with start() as engine:
            engine.send("position startpos")
            engine.send("go ponder depth 3")
            engine.read_until("info nodes", SEARCH_TIMEOUT)
            self.assert_no_bestmove_for(engine, 0.3)
            engine.send("ponderhit")
            engine.read_until("bestmove")

    def test_ponder_then_stop(self):
        with start() as engine:
            engine.send("position startpos")
            engine.send("go ponder wtime 60000 btime 60000")
            engine.read_until("info depth 2", SEARCH_TIMEOUT)
            engine.send("stop")
            engine.read_until("bestmove", SEARCH_TIMEOUT)
            self.assertEqual(engine.sync(), [])


class Limits(unittest.TestCase):
    def test_movetime_ends_the_search(self):
        with start() as engine:
            lines = search(engine, "position fen " + MIDDLE_GAME, "go movetime 200")
            bestmove(lines)

    def test_small_clock_ends_the_search(self):
        with start() as engine:
            lines = search(engine, "position startpos", "go wtime 1000 btime 1000 winc 0 binc 0")
            bestmove(lines)
            lines = search(engine, "position startpos moves e2e4", "go wtime 5000 btime 2000 movestogo 5")
            bestmove(lines)

    def test_nearly_empty_clock_answers_promptly_with_a_legal_move(self):
        # The budget leaves a reserve on the clock; at or below it the answer
        # comes at the first poll. The bound is loose: a timing check only
        # against a search that ignores the clock.
        with start([("Threads", "1")]) as engine:
            for clock in (5, 10, 20, 50):
                for increment in (0, 10):
                    go = "go wtime %d btime %d winc %d binc %d" % (clock, clock, increment, increment)
                    lines = search(engine, "position fen " + MIDDLE_GAME, go)
                    assert_legal(self, engine, "position fen " + MIDDLE_GAME, bestmove(lines)[0])
                    self.assertTrue(NODES_LINE.match(lines[-2]), lines[-2])
                    self.assertLess(int(lines[-2].split()[-1]), 500, go)

    def test_node_limit_is_reproducible_with_one_thread(self):
        totals = []
        for _ in range(2):
            with start([("Threads", "1")]) as engine:
                lines = search(engine, "position fen " + MIDDLE_GAME, "go nodes 20000")
                totals.append(int(NODES_LINE.match(lines[-2]).group(1)))
        # The poll comes every 20001 visits of the main search, whose count
        # leaves out the quiescence nodes, so the total passes the limit.
        self.assertGreaterEqual(totals[0], 20000)
        self.assertEqual(totals[0], totals[1])

    def test_bare_go_searches_with_no_time(self):
        with start() as engine:
            lines = search(engine, "position startpos", "go")
            bestmove(lines)


class SeveralThreads(unittest.TestCase):
    def test_fixed_depth_then_infinite_stop_then_quit(self):
        position = "position fen " + MIDDLE_GAME
        with start([("Threads", "3"), ("Minimum Split Depth", "4")]) as engine:
            lines = search(engine, position, "go depth 10")
            markers = [line for line in lines if re.match(r"info depth \d+$", line)]
            self.assertEqual(markers[-1], "info depth 10")
            assert_legal(self, engine, position, bestmove(lines)[0])

            engine.send(position)
            engine.send("go infinite")
            engine.read_until("info depth 6", SEARCH_TIMEOUT)
            engine.send("stop")
            assert_legal(self, engine, position, bestmove(engine.read_until("bestmove", SEARCH_TIMEOUT))[0])

            engine.send(position)
            engine.send("go infinite")
            engine.read_until("info depth 6", SEARCH_TIMEOUT)
            engine.send("quit")
            rest = engine.close_and_wait()
            self.assertTrue(rest and BESTMOVE.match(rest[-1]), rest[-3:])


START_KEY = 0x463B96181691FC9C  # PolyGlot key of the initial position


def book_move(origin, destination):
    """PolyGlot move bits of two square names."""
    def square(name):
        return ord(name[0]) - ord("a"), int(name[1]) - 1
    (f1, r1), (f2, r2) = square(origin), square(destination)
    return f2 | r2 << 3 | f1 << 6 | r1 << 9


class Book(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self._dir.name, "small.bin")
        entries = [(START_KEY, book_move("e2", "e4"), 1), (START_KEY, book_move("d2", "d4"), 5)]
        with open(self.path, "wb") as f:
            for key, move, weight in entries:
                f.write(struct.pack(">QHHI", key, move, weight, 0))

    def tearDown(self):
        self._dir.cleanup()

    def engine(self, best):
        engine = Engine()
        engine.read_line()
        engine.send("setoption name Threads value 1")
        engine.send("setoption name Book File value " + self.path)
        engine.send("setoption name Best Book Move value " + ("true" if best else "false"))
        return engine

    def test_book_answers_at_once_under_the_clock(self):
        with self.engine(best=True) as engine:
            lines = search(engine, "position startpos", "go wtime 10000 btime 10000")
            self.assertEqual(lines, ["bestmove d2d4"])
        with self.engine(best=False) as engine:
            for _ in range(4):
                lines = search(engine, "position startpos", "go wtime 10000 btime 10000")
                self.assertIn(lines, (["bestmove d2d4"], ["bestmove e2e4"]))

    def test_book_is_left_alone_without_the_clock_or_the_position(self):
        with self.engine(best=True) as engine:
            lines = search(engine, "position startpos", "go depth 2")
            self.assertGreater(len(lines), 1)
            lines = search(engine, "position startpos moves g1f3", "go wtime 1000 btime 1000")
            self.assertGreater(len(lines), 1)
            engine.send("setoption name OwnBook value false")
            lines = search(engine, "position startpos", "go wtime 1000 btime 1000")
            self.assertGreater(len(lines), 1)

    def test_pondering_on_a_book_move_waits_for_ponderhit(self):
        with self.engine(best=True) as engine:
            engine.send("position startpos")
            engine.send("go ponder wtime 10000 btime 10000")
            self.assertEqual(engine.sync(), [])
            engine.send("ponderhit")
            engine.expect_line("bestmove d2d4")


class Chess960(unittest.TestCase):
    def test_castling_is_written_king_takes_rook(self):
        fen = "5k2/8/8/8/8/8/8/4K2R w K - 0 1"
        with start() as engine:
            engine.send("setoption name UCI_Chess960 value true")
            lines = search(engine, "position fen " + fen, "go depth 3 searchmoves e1h1")
            self.assertEqual(bestmove(lines)[0], "e1h1")
            engine.send("setoption name UCI_Chess960 value false")
            lines = search(engine, "position fen " + fen, "go depth 3 searchmoves e1g1")
            self.assertEqual(bestmove(lines)[0], "e1g1")

    def test_standard_notation_castles_from_the_kings_own_square(self):
        fen = "bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w GEge - 0 1"
        with start([("Threads", "1")]) as engine:
            lines = search(engine, "position fen " + fen, "go depth 3 searchmoves f1g1")
            self.assertEqual(bestmove(lines)[0], "f1g1")
            for line in info_lines(lines):
                self.assertEqual(line.group(8).split()[0], "f1g1", line.group(0))
            # The text reads back as the same castling: king g1, rook f1.
            self.assertEqual(fen_after(engine, "position fen " + fen, ["f1g1"]),
                             "bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRRKN b kq -")
            # Black's, from f8, after white's.
            lines = search(engine, "position fen " + fen + " moves f1g1", "go depth 3 searchmoves f8g8")
            self.assertEqual(bestmove(lines)[0], "f8g8")


if __name__ == "__main__":
    uci_harness.main()
