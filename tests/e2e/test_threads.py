"""Searches on several threads end to end: fixed-depth searches through
split nodes give one legal bestmove with spinning and with sleeping idle
threads; "stop" and "quit" during a threaded search end it cleanly; the
workers survive many searches with changing thread counts; time limits,
"stop" and "isready" are served promptly and node limits count every
thread's nodes; many go/stop/quit cycles never stall."""

import os
import random
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_harness  # noqa: E402
from uci_harness import EngineError, fen_after, start_without_book as start  # noqa: E402

BESTMOVE = re.compile(r"bestmove (\S+)(?: ponder (\S+))?$")
TBHITS = re.compile(r" tbhits (\d+)")
PROJECT_TABLES = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "gaviota"))
SEARCH_TIMEOUT = 120.0

KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
MIDDLE_GAME = "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16"
# Here the root once failed low down to the widest window and repeated that
# pass for ever, on any number of threads: no "bestmove".
FRENCH = "r1b1kb1r/pp1n1ppp/2q1p3/2ppP3/3P4/2PB1N2/PP3PPP/R1BQK2R w KQkq - 0 9"


class ThreadedSearch(unittest.TestCase):
    def search_and_check(self, engine, fen, go):
        position = "position fen " + fen
        engine.send(position)
        engine.send(go)
        try:
            lines = engine.read_until("bestmove", SEARCH_TIMEOUT)
        except EngineError as error:
            raise AssertionError("%s, %s: %s\n%s" % (fen, go, error, thread_stacks(engine))) from None
        self.assertEqual(sum(l.startswith("bestmove") for l in lines), 1)
        match = BESTMOVE.match(lines[-1])
        self.assertTrue(match, lines[-1])
        best = match.group(1)
        self.assertNotEqual(fen_after(engine, position, [best]), fen_after(engine, position, []),
                            "bestmove %s is not legal" % best)
        return lines

    def test_idle_shares_are_printed_only_after_debug_on(self):
        with start([("Parallel Search", "Split Points"), ("Threads", "4"), ("Minimum Split Depth", "4")]) as engine:
            for debug in ("off", "on", "off"):
                with self.subTest(debug=debug):
                    engine.send("debug " + debug)
                    lines = self.search_and_check(engine, MIDDLE_GAME, "go depth 10")
                    idle = [l for l in lines if l.startswith("info string idle")]
                    if debug == "off":
                        self.assertEqual(idle, [])
                        continue
                    self.assertEqual(len(idle), 1, lines)
                    self.assertTrue(lines[-2].startswith("info string idle"), "just before bestmove")
                    shares = [int(v) for v in idle[0].split()[3:]]
                    self.assertEqual(len(shares), 4, idle[0])
                    self.assertTrue(all(0 <= v <= 100 for v in shares), idle[0])

    def test_fixed_depth_on_many_threads_gives_a_legal_move(self):
        cases = [
            [("Threads", "4")],
            [("Threads", "4"), ("Use Sleeping Threads", "true")],
            [("Threads", "16"), ("Minimum Split Depth", "4"),
             ("Maximum Number of Threads per Split Point", "8")],
            [("Threads", "3"), ("Minimum Split Depth", "4"), ("Use Sleeping Threads", "true"),
             ("Maximum Number of Threads per Split Point", "4")],
        ]
        for options in cases:
            with self.subTest(options=options), start([("Parallel Search", "Split Points")] + options) as engine:
                for fen in ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                            KIWIPETE, MIDDLE_GAME):
                    lines = self.search_and_check(engine, fen, "go depth 8")
                    self.assertTrue(any(l.startswith("info depth 8 ") for l in lines))
                self.assertEqual(engine.close_and_wait(0), [])

    def test_fixed_depth_searches_with_early_splits_all_end(self):
        # Three threads splitting from 4 plies on, each position with both
        # idle modes and both extremes of helpers per node, a fresh table
        # each time. The first search without a bestmove ends the test, with
        # the engine's stacks.
        positions = ["rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", MIDDLE_GAME, KIWIPETE, FRENCH]
        cases = [(fen, sleeping, 4 if (i + j) % 2 == 0 else 8)
                 for j, sleeping in enumerate(("false", "true")) for i, fen in enumerate(positions)]
        with start([("Parallel Search", "Split Points"), ("Threads", "3"), ("Minimum Split Depth", "4")]) as engine:
            for fen, sleeping, per_node in cases:
                engine.send("setoption name Use Sleeping Threads value " + sleeping)
                engine.send("setoption name Maximum Number of Threads per Split Point value %d" % per_node)
                engine.send("setoption name Clear Hash")
                self.search_and_check(engine, fen, "go depth 10")
            self.assertEqual(engine.close_and_wait(0), [])

    def test_thread_count_changes_between_searches(self):
        with start([("Parallel Search", "Split Points"), ("Minimum Split Depth", "4")]) as engine:
            for threads in ("8", "1", "2", "16", "5", "1"):
                engine.send("setoption name Threads value " + threads)
                self.search_and_check(engine, KIWIPETE, "go depth 7")
            self.assertEqual(engine.close_and_wait(0), [])

    def test_stop_and_quit_during_a_threaded_search(self):
        for sleeping in ("false", "true"):
            with self.subTest(sleeping=sleeping):
                with start([("Parallel Search", "Split Points"), ("Threads", "6"), ("Use Sleeping Threads", sleeping),
                            ("Minimum Split Depth", "4")]) as engine:
                    engine.send("position fen " + MIDDLE_GAME)
                    engine.send("go infinite")
                    time.sleep(0.5)
                    engine.send("stop")
                    lines = engine.read_until("bestmove", SEARCH_TIMEOUT)
                    self.assertTrue(BESTMOVE.match(lines[-1]), lines[-1])
                    self.assertEqual(engine.sync(), [])

                    engine.send("go infinite")
                    time.sleep(0.5)
                    engine.send("quit")
                    rest = engine.close_and_wait(0)
                    self.assertEqual(sum(l.startswith("bestmove") for l in rest), 1)



# Loose, so that a loaded machine or a thread-sanitizer build passes: the
# engine polls about once a millisecond, and a thread-0 master deaf while it
# waited for its assistants took up to 1.8 s. Under Wine every line also
# passes the relay and Wine's server, and nine Windows threads share the
# machine with the Linux tests.
PROMPT = 1.0 if uci_harness.WINDOWS else 0.25
NODES_LINE = re.compile(r"info nodes (\d+) nps \d+ time -?\d+$")


def thread_stacks(engine):
    """Every thread's stack of a stalled engine, when gdb is at hand."""
    if not shutil.which("gdb") or engine.proc.poll() is not None:
        return "(no thread stacks: gdb missing or the engine has ended)"
    try:
        result = subprocess.run(["gdb", "-p", str(engine.proc.pid), "-batch", "-ex", "thread apply all bt 25"],
                                capture_output=True, text=True, timeout=60)
        return result.stdout[-30000:]
    except (OSError, subprocess.SubprocessError) as error:
        return "(no thread stacks: %s)" % error


class PromptOnManyThreads(unittest.TestCase):
    def eight_threads(self, sleeping, mode="Split Points"):
        return start([("Threads", "8"), ("Use Sleeping Threads", sleeping), ("Parallel Search", mode)])

    def test_movetime_stop_and_isready_are_served_at_once(self):
        for mode, sleeping in (("Split Points", "false"), ("Split Points", "true"), ("Shared Table", "false")):
            with self.subTest(mode=mode, sleeping=sleeping), self.eight_threads(sleeping, mode) as engine:
                engine.send("position fen " + MIDDLE_GAME)
                for _ in range(2):
                    begin = time.monotonic()
                    engine.send("go movetime 300")
                    engine.read_until("bestmove", SEARCH_TIMEOUT)
                    self.assertLess(time.monotonic() - begin, 0.3 + PROMPT)

                engine.send("go infinite")
                time.sleep(0.3)
                begin = time.monotonic()
                engine.send("isready")
                lines = engine.read_until("readyok", SEARCH_TIMEOUT)
                self.assertLess(time.monotonic() - begin, PROMPT)
                self.assertFalse([l for l in lines if l.startswith("bestmove")], lines)
                time.sleep(0.1)
                begin = time.monotonic()
                engine.send("stop")
                engine.read_until("bestmove", SEARCH_TIMEOUT)
                self.assertLess(time.monotonic() - begin, PROMPT)
                self.assertEqual(engine.close_and_wait(0), [])

    def test_node_limit_counts_the_nodes_of_every_thread(self):
        for mode in ("Split Points", "Shared Table"):
            with self.subTest(mode=mode), self.eight_threads("false", mode) as engine:
                for fen in (MIDDLE_GAME, KIWIPETE):
                    engine.send("position fen " + fen)
                    engine.send("go nodes 200000")
                    lines = engine.read_until("bestmove", SEARCH_TIMEOUT)
                    nodes = int(NODES_LINE.match(lines[-2]).group(1))
                    self.assertGreaterEqual(nodes, 200000)
                    self.assertLess(nodes, 3 * 200000)

    def test_go_stop_quit_cycles_give_one_bestmove_each(self):
        rng = random.Random(9)
        engine = None
        try:
            for cycle in range(200):
                if cycle % 25 == 0:
                    engine = self.eight_threads("true" if cycle % 50 else "false", MODES[cycle // 50 % 2])
                    engine.send("position fen " + MIDDLE_GAME)
                engine.send(rng.choice(("go infinite", "go movetime 3", "go depth 6")))
                time.sleep(rng.choice((0, 0, 0.001, 0.003, 0.01, 0.03)))
                if cycle % 25 == 24:
                    engine.send("quit")
                    rest = engine.close_and_wait(0, timeout=10)
                    self.assertEqual(sum(l.startswith("bestmove") for l in rest), 1, (cycle, rest[-3:]))
                    engine.__exit__(None, None, None)
                    continue
                engine.send("stop")
                engine.read_until("bestmove", 10)
                extra = engine.sync()
                self.assertFalse([l for l in extra if l.startswith("bestmove")], (cycle, extra))
        except EngineError as error:
            raise AssertionError("cycle %d: %s\n%s" % (cycle, error, thread_stacks(engine))) from None
        finally:
            if engine:
                engine.kill()


MODES = ("Shared Table", "Split Points")
MATE_IN_TWO = "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1"
INFO = re.compile(r"info depth (\d+) seldepth \d+ multipv (\d+) score (cp -?\d+|mate -?\d+)"
                  r"(?: (?:lower|upper)bound)? time \d+ nodes (\d+) .* pv (.*)$")


def thread_states(pid):
    """The scheduler state letter of every thread but the first."""
    states = []
    for task in sorted(os.listdir("/proc/%d/task" % pid), key=int)[1:]:
        with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
            states.append(f.read().rsplit(")", 1)[1].split()[0])
    return states


def cpu_seconds(pid):
    """User and system time of the whole process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class ParallelModes(unittest.TestCase):
    search_and_check = ThreadedSearch.search_and_check

    def test_limits_hold_in_both_modes_on_any_number_of_threads(self):
        for mode, threads in [(mode, threads) for mode in MODES for threads in ("1", "4", "8")]:
            with self.subTest(mode=mode, threads=threads), \
                    start([("Threads", threads), ("Parallel Search", mode)]) as engine:
                self.check_limits(engine)

    def check_limits(self, engine):
        # depth counts thread 0's iterations.
        lines = self.search_and_check(engine, MIDDLE_GAME, "go depth 7")
        depths = [int(m.group(1)) for m in map(INFO.match, lines) if m]
        self.assertEqual(max(depths), 7)
        # nodes counts every thread's.
        lines = self.search_and_check(engine, KIWIPETE, "go nodes 100000")
        nodes = int(NODES_LINE.match(lines[-2]).group(1))
        self.assertGreaterEqual(nodes, 100000)
        self.assertLess(nodes, 5 * 100000)
        begin = time.monotonic()
        self.search_and_check(engine, MIDDLE_GAME, "go movetime 200")
        self.assertLess(time.monotonic() - begin, 0.2 + 4 * PROMPT)
        # "go mate" ends the search once the mate is proved.
        lines = self.search_and_check(engine, MATE_IN_TWO, "go mate 2")
        self.assertEqual([m.group(3) for m in map(INFO.match, lines) if m][-1], "mate 2")
        self.assertEqual(BESTMOVE.match(lines[-1]).group(1), "d5f6")
        # searchmoves and MultiPV are thread 0's, whatever the helpers search.
        lines = self.search_and_check(engine, MIDDLE_GAME, "go depth 8 searchmoves a2a3 h2h3 g2g4")
        self.assertIn(BESTMOVE.match(lines[-1]).group(1), ("a2a3", "h2h3", "g2g4"))
        engine.send("setoption name MultiPV value 3")
        lines = self.search_and_check(engine, KIWIPETE, "go depth 8")
        last = [m for m in map(INFO.match, lines) if m and m.group(1) == "8" and "bound" not in m.group(0)]
        self.assertEqual(sorted({m.group(2) for m in last}), ["1", "2", "3"])
        self.assertEqual(len({m.group(5).split()[0] for m in last[-3:]}), 3, last[-3:])
        engine.send("setoption name MultiPV value 1")

        engine.send("position fen " + MIDDLE_GAME)
        engine.send("go infinite")
        time.sleep(0.3)
        begin = time.monotonic()
        engine.send("stop")
        engine.read_until("bestmove", SEARCH_TIMEOUT)
        self.assertLess(time.monotonic() - begin, PROMPT)
        engine.send("go ponder wtime 2000 btime 2000")
        time.sleep(0.3)
        self.assertEqual([l for l in engine.sync() if l.startswith("bestmove")], [])
        begin = time.monotonic()
        engine.send("ponderhit")
        engine.read_until("bestmove", SEARCH_TIMEOUT)
        self.assertLess(time.monotonic() - begin, 2.0 + PROMPT)
        self.assertEqual(engine.close_and_wait(0), [])

    @unittest.skipUnless(os.path.exists("/proc/self/stat"), "needs /proc")
    def test_limits_hold_on_more_threads_than_processors(self):
        with start([("Threads", "64"), ("Parallel Search", "Shared Table")]) as engine:
            engine.send("position fen " + MIDDLE_GAME)
            begin = time.monotonic()
            engine.send("go movetime 300")
            engine.read_until("bestmove", SEARCH_TIMEOUT)
            self.assertLess(time.monotonic() - begin, 0.3 + 4 * PROMPT)
            # No helper searches (or spins) on after the answer.
            time.sleep(0.2)
            used = cpu_seconds(engine.proc.pid)
            time.sleep(0.5)
            self.assertLess(cpu_seconds(engine.proc.pid) - used, 0.1)
            self.check_limits(engine)

    def test_split_points_search_on_at_most_sixteen_threads_and_say_so(self):
        capped = "info string Split Points uses at most 16 threads; using 16"
        with start([("Threads", "32"), ("Parallel Search", "Split Points"), ("Minimum Split Depth", "4")]) as engine:
            engine.send("debug on")
            for _ in range(2):
                lines = self.search_and_check(engine, MIDDLE_GAME, "go depth 8")
                self.assertEqual([l for l in lines if l.startswith("info string S")], [capped])
                idle = [l for l in lines if l.startswith("info string idle")]
                self.assertEqual(len(idle[0].split()[3:]), 16, idle)
            engine.send("setoption name Parallel Search value Shared Table")
            lines = self.search_and_check(engine, MIDDLE_GAME, "go depth 8")
            self.assertNotIn(capped, lines)
            idle = [l for l in lines if l.startswith("info string idle")]
            self.assertEqual(len(idle[0].split()[3:]), 32, idle)
            self.assertEqual(engine.close_and_wait(0), [])

    @unittest.skipUnless(os.path.isdir("/proc/self/task"), "needs /proc")
    def test_helpers_sleep_once_the_best_move_is_printed(self):
        for mode in MODES:
            with self.subTest(mode=mode), start([("Threads", "8"), ("Parallel Search", mode),
                                                 ("Use Sleeping Threads", "true")]) as engine:
                engine.send("position fen " + MIDDLE_GAME)
                for go in ("go movetime 200", "go depth 9", "go nodes 300000"):
                    engine.send(go)
                    engine.read_until("bestmove", SEARCH_TIMEOUT)
                    # A thread may still be on its way into the wait; none searches on.
                    for _ in range(50):
                        states = thread_states(engine.proc.pid)
                        if all(s == "S" for s in states):
                            break
                        time.sleep(0.002)
                    self.assertTrue(all(s == "S" for s in states), (go, states))

    def test_clock_search_with_tablebases_on_a_helper(self):
        # A helper decides each tablebase probe against the time budget,
        # which thread 0 changes between iterations: the thread sanitizer's
        # build runs this case. The clock is long enough that the early stop
        # of an obvious move, after a share of the budget, comes after the
        # first probes on a slow machine too (an emulator).
        with start([("Threads", "2"), ("Parallel Search", "Shared Table"),
                    ("GaviotaTbPath", PROJECT_TABLES)]) as engine:
            lines = self.search_and_check(engine, "8/5pk1/8/8/8/8/1PK5/1R5r w - - 0 1",
                                          "go wtime 600000 btime 600000")
            hits = [int(m.group(1)) for m in map(TBHITS.search, lines) if m]
            self.assertGreater(max(hits), 0, lines[-3:])
            self.assertEqual(engine.close_and_wait(0), [])

    def test_one_thread_searches_alike_in_both_modes(self):
        counts = {}
        for mode in MODES:
            with start([("Threads", "1"), ("Parallel Search", mode)]) as engine:
                for fen in (MIDDLE_GAME, KIWIPETE, FRENCH):
                    engine.send("setoption name Clear Hash")
                    lines = self.search_and_check(engine, fen, "go depth 10")
                    counts.setdefault(fen, []).append((lines[-1], NODES_LINE.match(lines[-2]).group(1)))
        for fen, (shared, split) in counts.items():
            self.assertEqual(shared, split, fen)

    def test_crowded_table_never_gives_an_illegal_move(self):
        # Eight threads write the same small table at once; a torn or stale
        # move must be refused where it is read.
        positions = [MIDDLE_GAME, KIWIPETE, FRENCH, MATE_IN_TWO,
                     "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
                     "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"]
        with start([("Threads", "8"), ("Parallel Search", "Shared Table"), ("Hash", "4")]) as engine:
            for i, fen in enumerate(positions * 3):
                self.search_and_check(engine, fen, "go depth %d" % (8 + i % 4))
                self.search_and_check(engine, fen, "go movetime 50")
            self.assertEqual(engine.close_and_wait(0), [])


if __name__ == "__main__":
    uci_harness.main()
