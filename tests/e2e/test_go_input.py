"""The go command's own reading and the input read while a search runs or
waits: malformed and unknown go tokens, search moves ended by junk, lines that
arrive in pieces or with "\\r\\n", lines kept during a search
for the command loop, and lines after "stop" that belong to it; floods of
input that must not hold up the search's limits, the cap on the lines kept,
and lines too long to take."""

import os
import re
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_harness  # noqa: E402
from uci_harness import Engine, start_without_book  # noqa: E402

BESTMOVE = re.compile(r"bestmove (\S+)(?: ponder (\S+))?$")
SEARCH_TIMEOUT = 120.0
MIDDLE_GAME = "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16"


def start():
    return start_without_book([("Threads", "1")])


def search(engine, position, go):
    engine.send(position)
    engine.send(go)
    return engine.read_until("bestmove", SEARCH_TIMEOUT)


def depths(lines):
    return {int(line.split()[2]) for line in lines if line.startswith("info depth ")}


def best_of(lines):
    match = BESTMOVE.match(lines[-1])
    assert match, lines[-1]
    return match.group(1)


def fen(engine):
    engine.send("d")
    lines = engine.read_until("Fen is: ")
    engine.sync()
    return lines[-1]


class GoTokens(unittest.TestCase):
    def test_malformed_number_ends_the_line(self):
        with start() as engine:
            # "many" is no number: the later depth 9 is never read.
            self.assertEqual(max(depths(search(engine, "position startpos", "go depth 3 nodes many depth 9"))), 3)
            # Text glued to the digits is the next token.
            self.assertEqual(max(depths(search(engine, "position startpos", "go depth 2abc"))), 2)
            self.assertEqual(engine.sync(), [])

    def test_unknown_tokens_are_skipped(self):
        with start() as engine:
            lines = search(engine, "position startpos", "go mate 7 Depth 9 depth 2 whatever")
            self.assertEqual(max(depths(lines)), 2)

    def test_search_moves_end_at_junk_and_an_empty_list_restricts_nothing(self):
        with start() as engine:
            lines = search(engine, "position startpos", "go depth 3 searchmoves h2h3 a2a3 junk b2b3")
            self.assertIn(best_of(lines), {"h2h3", "a2a3"})
            for line in lines:
                if " pv " in line:
                    self.assertIn(line.split(" pv ")[1].split()[0], {"h2h3", "a2a3"}, line)
            lines = search(engine, "position startpos", "go depth 2 searchmoves")
            self.assertNotEqual(best_of(lines), "(none)")
            # Only an illegal move: the list is empty, not a list of nothing.
            # Without limits the search runs on an empty clock and answers at once.
            lines = search(engine, "position startpos", "go searchmoves e2e5")
            self.assertRegex(lines[-1], r"^bestmove [a-h][1-8][a-h][1-8] ponder ")


class InputDuringTheSearch(unittest.TestCase):
    def begin_infinite(self, engine):
        engine.send("position fen " + MIDDLE_GAME)
        engine.send("go infinite")
        engine.read_until("info depth 2", SEARCH_TIMEOUT)

    def test_stop_arriving_in_pieces(self):
        with start() as engine:
            self.begin_infinite(engine)
            for piece in (b"s", b"to", b"p"):
                engine.send_raw(piece)
                time.sleep(0.2)  # the search polls between the pieces
            engine.send_raw(b"\n")
            self.assertTrue(BESTMOVE.match(engine.read_until("bestmove", SEARCH_TIMEOUT)[-1]))
            self.assertEqual(engine.sync(), [])

    def test_carriage_return_line_ends(self):
        with start() as engine:
            self.begin_infinite(engine)
            engine.send_raw(b"isready\r\n")
            lines = engine.read_until("readyok", SEARCH_TIMEOUT)
            self.assertFalse([l for l in lines if l.startswith("bestmove")], lines)
            engine.send_raw(b"stop\r\n")
            engine.read_until("bestmove", SEARCH_TIMEOUT)

    def test_other_lines_during_a_search_run_after_it_in_order(self):
        with start() as engine:
            engine.send("position startpos")
            engine.send("go infinite")
            engine.read_until("info depth 2", SEARCH_TIMEOUT)
            for line in ("setoption name multipv value 2", "position startpos moves e2e4", "Stop",
                         "go depth 2"):
                engine.send(line)
            # Kept, not run: the search goes on and prints nothing for them.
            lines = engine.sync()
            self.assertFalse([l for l in lines if l.startswith(("bestmove", "Unknown", "No such"))], lines)
            engine.send("stop")
            first = best_of(engine.read_until("bestmove", SEARCH_TIMEOUT))
            self.assertIn(first[1], "12", "the stopped search was white's: " + first)
            # Then the kept lines, in order: the option, the position, the
            # unknown word, and a search that uses them.
            engine.expect_line("Unknown command: Stop")
            lines = engine.read_until("bestmove", SEARCH_TIMEOUT)
            self.assertTrue([l for l in lines if " multipv 2 " in l], lines)
            self.assertIn(best_of(lines)[1], "78", "a reply to 1.e4 leaves from black's side")
            self.assertEqual(engine.sync(), [])

    def test_lines_after_stop_reach_the_command_loop(self):
        with start() as engine:
            self.begin_infinite(engine)
            # One write: the search reads only its "stop", the loop the rest.
            engine.send_raw(b"stop\nposition startpos moves e2e4\ngo depth 1\n")
            engine.read_until("bestmove", SEARCH_TIMEOUT)
            reply = best_of(engine.read_until("bestmove", SEARCH_TIMEOUT))
            self.assertIn(reply[1], "78", "a reply to 1.e4 leaves from black's side: " + reply)

    def test_line_started_as_the_search_ends_goes_to_the_command_loop(self):
        with start() as engine:
            engine.send("position startpos")
            engine.send("go movetime 300")
            engine.send_raw(b"isre")  # the search's poll takes these
            engine.read_until("bestmove", SEARCH_TIMEOUT)
            engine.send_raw(b"ady\n")
            engine.expect_line("readyok")


class InputWhileWaiting(unittest.TestCase):
    """A finished infinite or ponder search waits for "stop" or "ponderhit"."""

    def begin_waiting(self, engine, go):
        engine.send("position startpos")
        engine.send(go)
        engine.read_until("info nodes", SEARCH_TIMEOUT)

    def test_quit_while_waiting_prints_bestmove_and_exits(self):
        for go in ("go depth 2 infinite", "go ponder depth 2"):
            with self.subTest(go=go), start() as engine:
                self.begin_waiting(engine, go)
                engine.send("isready")
                engine.expect_line("readyok")
                engine.send("quit")
                try:
                    engine.send("isready")  # never answered: the engine has ended
                except uci_harness.EngineError:
                    pass  # or has already closed its input
                rest = engine.close_and_wait(0)
                self.assertEqual(len(rest), 1, rest)
                self.assertTrue(BESTMOVE.match(rest[0]), rest)

    def test_end_of_input_while_waiting(self):
        with start() as engine:
            self.begin_waiting(engine, "go depth 2 infinite")
            rest = engine.close_and_wait(0)
            self.assertEqual(len(rest), 1, rest)
            self.assertTrue(BESTMOVE.match(rest[0]), rest)

    def test_other_lines_while_waiting_run_after_it(self):
        with start() as engine:
            self.begin_waiting(engine, "go depth 2 infinite")
            engine.send("position startpos moves e2e4")
            engine.send("debug on")
            engine.send("go depth 1")
            engine.send("isready")
            self.assertEqual(engine.read_line(), "readyok")
            engine.send("stop")
            self.assertIn(best_of(engine.read_until("bestmove"))[1], "12")
            self.assertIn(best_of(engine.read_until("bestmove"))[1], "78")
            self.assertEqual(fen(engine), "Fen is: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -")
            self.assertEqual(engine.sync(), [])

class Flood:
    """Writes data from a thread, as a front end that never stops sending
    would, while the test reads the engine's output. finish() lets the
    thread end with a marker line and reads up to its reply: the thread
    never waits on a reader that waits for it."""

    MARKER = "flood-end"

    def __init__(self, engine, data):
        self.engine = engine
        self.search_over = threading.Event()

        def write():
            try:
                engine.send_raw(data)
                # A line sent during the search would be kept, or dropped.
                self.search_over.wait(SEARCH_TIMEOUT)
                engine.send(self.MARKER)
            except uci_harness.EngineError:
                pass
        self.writer = threading.Thread(target=write, daemon=True)
        self.writer.start()

    def finish(self, counted=b"readyok"):
        """(lines equal to counted, the other lines) up to the marker's reply."""
        self.search_over.set()
        result = self.engine.read_until_counting("Unknown command: " + self.MARKER, counted, SEARCH_TIMEOUT)
        self.writer.join(SEARCH_TIMEOUT)
        return result


def memory_kb(engine, field):
    """A field of the engine's /proc status (Linux): VmRSS now, VmHWM its peak."""
    with open("/proc/%d/status" % engine.proc.pid) as status:
        for row in status:
            if row.startswith(field + ":"):
                return int(row.split()[1])
    raise AssertionError(field)


MAX_LINE = 1 << 20
MAX_KEPT_LINES = 5000
MAX_KEPT_BYTES = 4 << 20
# Lines of a flood that the engine keeps (and after the cap drops), and
# lines it answers during the search.
SETOPTION = b"setoption name Hash value 16\n"


class Floods(unittest.TestCase):
    def test_limits_hold_however_much_input_keeps_coming(self):
        # (search, flood line, flood bytes, line after the flood, least and
        # most seconds to bestmove): the bounds are the limit and several
        # times it; the timed search's budget at 1 s on the clock is some
        # 20 ms, and "stop" behind the flood is read within a few hundred.
        cases = [
            ("go wtime 1000 btime 1000", SETOPTION, 180000 * len(SETOPTION), b"", 0.0, 1.0),
            ("go movetime 500", SETOPTION, 5 << 20, b"", 0.5, 2.5),
            ("go movetime 500", b"isready\n", 5 << 20, b"", 0.5, 2.5),
            ("go infinite", SETOPTION, 5 << 20, b"stop\n", 0.0, 5.0),
        ]
        for go, line, size, after, least, most in cases:
            with self.subTest(go=go, line=line), start() as engine:
                engine.send("position startpos")
                engine.sync()
                count = size // len(line)
                began = time.monotonic()
                writer = Flood(engine, go.encode() + b"\n" + line * count + after)
                ready_during, lines = engine.read_until_counting("bestmove", b"readyok", SEARCH_TIMEOUT)
                took = time.monotonic() - began
                self.assertTrue(BESTMOVE.match(lines[-1]), lines[-1])
                # The engine counts whole milliseconds from its own start
                # stamp, so it may end up to a millisecond before the limit.
                self.assertGreaterEqual(took, least - 0.002)
                self.assertLess(took, most, lines[-3:])
                ready_after, rest = writer.finish()
                notices = [l for l in lines + rest if l.startswith("info string")]
                self.assertLessEqual(len(notices), 1, notices)
                if line == b"isready\n":
                    self.assertGreater(ready_during, 0, "answered during the search")
                    self.assertEqual(ready_during + ready_after, count, "each answered once")
                    self.assertEqual(notices, [])

    def test_kept_lines_are_capped_in_order_with_one_notice(self):
        # (bytes per line, lines sent during the search, lines kept): the
        # count cap, then the byte cap.
        cases = [(20, MAX_KEPT_LINES + 1000, MAX_KEPT_LINES), (2000, 3000, MAX_KEPT_BYTES // 2000)]
        for length, sent, kept in cases:
            with self.subTest(length=length), start() as engine:
                engine.send("position startpos")
                engine.send("go infinite")
                engine.read_until("info depth 2", SEARCH_TIMEOUT)
                lines = [(b"junk %d " % i).ljust(length, b"x") for i in range(sent)]
                # Every line comes before "stop", so the search reads them all.
                writer = Flood(engine, b"\n".join(lines) + b"\nstop\n")
                before = engine.read_until("bestmove", SEARCH_TIMEOUT)
                notices = [l for l in before if l.startswith("info string")]
                self.assertEqual(len(notices), 1, notices)
                self.assertIn("dropped", notices[0])
                _, rest = writer.finish()
                echoed = [l[len("Unknown command: "):] for l in rest if l.startswith("Unknown command: junk")]
                self.assertEqual(echoed, [l.decode() for l in lines[:kept]], "the first lines, in order")

    @unittest.skipIf(uci_harness.WINDOWS, "reads the engine's memory from /proc")
    def test_memory_stays_bounded_during_an_endless_flood(self):
        with start() as engine:
            engine.send("position startpos")
            engine.send("go infinite")
            engine.read_until("info depth 2", SEARCH_TIMEOUT)
            resident = memory_kb(engine, "VmRSS")
            # Unbounded, 30 MB of these lines held some 90 MB.
            writer = Flood(engine, SETOPTION * ((30 << 20) // len(SETOPTION)) + b"stop\n")
            engine.read_until("bestmove", SEARCH_TIMEOUT)
            writer.finish()
            self.assertLess(memory_kb(engine, "VmHWM") - resident, 40 << 10)

    def test_absurd_lines_are_refused_with_one_notice(self):
        # (line, whether it is taken): the longest line taken, one byte more,
        # and 100 MB, which was held whole and echoed back.
        cases = [
            (b"isready".ljust(MAX_LINE, b" "), True),
            (b"isready".ljust(MAX_LINE + 1, b" "), False),
            (b"x" * (100 << 20), False),
        ]
        for searching in (False, True):
            for line, taken in cases:
                with self.subTest(searching=searching, length=len(line)), start() as engine:
                    engine.send("position startpos")
                    if searching:
                        engine.send("go infinite")
                        engine.read_until("info depth 2", SEARCH_TIMEOUT)
                    else:
                        engine.sync()
                    writer = Flood(engine, line + b"\nisready\n" + (b"stop\n" if searching else b""))
                    ready, rest = writer.finish()
                    self.assertEqual(ready, 2 if taken else 1)
                    notices = [l for l in rest if l.startswith("info string")]
                    expected = [] if taken else ["info string Input line longer than %d bytes ignored" % MAX_LINE]
                    self.assertEqual(notices, expected)
                    self.assertFalse([l for l in rest if len(l) > 1000], "nothing echoed")
                    self.assertEqual(len([l for l in rest if BESTMOVE.match(l)]), int(searching))


if __name__ == "__main__":
    uci_harness.main()
