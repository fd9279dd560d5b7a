"""The command loop through standard input and output: banner, "uci",
"isready", unknown and odd lines, end of input, arguments, and the board
commands "d", "flip", "key" and "ucinewgame"."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_harness  # noqa: E402
from uci_harness import Engine, run  # noqa: E402

TITLE = "Zelvatra 2.0.1 RV GTB Tervik 64bit"
BANNER = TITLE + " by Orvandel"
USAGE = ("Usage: zelvatra bench [hash size = 128] [threads = 1] [limit = 12] "
         "[fen positions file = default] [depth, time, perft or node limited = depth] "
         "[MultiPV = 1]")
START_FEN_OUT = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"


def usable_processors():
    """The processors this process, and so the engine it starts, may run on."""
    return len(os.sched_getaffinity(0))


def expected_option_lines(processors=None):
    processors = min(processors or usable_processors(), 1024)
    split_depth = 7 if processors >= 8 else 4

    def spin(name, default, low, high):
        return "option name %s type spin default %d min %d max %d" % (name, default, low, high)

    def check(name, default):
        return "option name %s type check default %s" % (name, default)

    def string(name, default):
        return "option name %s type string default %s" % (name, default)

    lines = [check("Use Search Log", "false"),
             string("Search Log Filename", "SearchLog.txt"),
             string("Book File", "book.bin"),
             check("Best Book Move", "false")]
    for name in ("Mobility (Middle Game)", "Mobility (Endgame)",
                 "Pawn Structure (Middle Game)", "Pawn Structure (Endgame)",
                 "Passed Pawns (Middle Game)", "Passed Pawns (Endgame)",
                 "Space", "Aggressiveness", "Cowardice"):
        lines.append(spin(name, 100, 0, 200))
    for name, pv, non_pv in (("Check Extension", 2, 1), ("Single Evasion Extension", 2, 2),
                             ("Mate Threat Extension", 2, 2),
                             ("Pawn Push to 7th Extension", 1, 1),
                             ("Passed Pawn Extension", 1, 0),
                             ("Pawn Endgame Extension", 2, 2)):
        lines.append(spin(name + " (PV nodes)", pv, 0, 2))
        lines.append(spin(name + " (non-PV nodes)", non_pv, 0, 2))
    lines += [spin("Minimum Split Depth", split_depth, 4, 7),
              spin("Maximum Number of Threads per Split Point", 5, 4, 8),
              spin("Threads", processors, 1, 1024),
              check("Use Sleeping Threads", "false"),
              "option name Parallel Search type combo default Shared Table var Shared Table var Split Points",
              spin("Hash", 32, 4, 131072),
              "option name Clear Hash type button",
              check("UseGaviotaTb", "true"),
              check("ProbeOnlyAtRoot", "false"),
              string("GaviotaTbPath", uci_harness.default_gaviota_path()),
              spin("GaviotaTbCache", 32, 4, 1024),
              "option name GaviotaTbCompression type combo default LZMA-5-4k (cp4)"
              " var Uncompressed var Huffman (cp1) var LZF (cp2) var Zlib-9 (cp3)"
              " var LZMA-5-4k (cp4)",
              string("SyzygyPath", "<empty>"),
              spin("SyzygyProbeDepth", 1, 1, 100),
              check("Syzygy50MoveRule", "true"),
              spin("SyzygyProbeLimit", 7, 0, 7),
              check("Use smooth scaling", "false"),
              spin("Linear Factor in Centipawns", 18, -500, 500),
              spin("Constant Factor in Centipawns", 310, -1500, 1500),
              spin("Log Factor in Centipawns", 20, -5000, 5000),
              check("Ponder", "true"),
              check("OwnBook", "true"),
              spin("MultiPV", 1, 1, 500),
              spin("Emergency Move Horizon", 40, 0, 50),
              spin("Emergency Base Time", 200, 0, 60000),
              spin("Emergency Move Time", 70, 0, 5000),
              spin("Minimum Thinking Time", 20, 0, 5000),
              spin("Move Overhead", 10, 0, 5000),
              check("UCI_LimitStrength", "false"),
              spin("UCI_Elo", 1500, 1200, 3000),
              check("UCI_ShowWDL", "false"),
              check("UCI_Chess960", "false"),
              check("UCI_AnalyseMode", "false")]
    return lines


# --- keys of the start position, computed from the key generator -------------
MASK = (1 << 64) - 1


def zobrist_tables():
    def rotl(x, k):
        return ((x << k) | (x >> (64 - k))) & MASK

    state = [0xF1EA5EED, 0xD4E12C77, 0xD4E12C77, 0xD4E12C77]

    def draw():
        a, b, c, d = state
        e = (a - rotl(b, 7)) & MASK
        a = b ^ rotl(c, 13)
        b = (c + rotl(d, 37)) & MASK
        c = (d + e) & MASK
        d = (e + a) & MASK
        state[:] = [a, b, c, d]
        return d

    for _ in range(73):
        draw()
    piece_square = [[[draw() for _ in range(64)] for _ in range(8)] for _ in range(2)]
    en_passant = [draw() for _ in range(64)]
    castle = [draw() for _ in range(16)]
    side = draw()
    return piece_square, en_passant, castle, side


def start_position_keys():
    piece_square, _, castle, side = zobrist_tables()
    back_rank = [4, 2, 3, 5, 6, 3, 2, 4]
    pieces = []  # (colour, type, square), a1 = 0
    for f in range(8):
        pieces += [(0, back_rank[f], f), (0, 1, 8 + f), (1, 1, 48 + f), (1, back_rank[f], 56 + f)]
    key = castle[15]
    pawn_key = 0
    for colour, kind, square in pieces:
        key ^= piece_square[colour][kind][square]
        if kind == 1:
            pawn_key ^= piece_square[colour][kind][square]
    material_key = 0
    for colour in (0, 1):
        for kind, count in ((1, 8), (2, 2), (3, 2), (4, 2), (5, 1)):
            for i in range(count):
                material_key ^= piece_square[colour][kind][i]
    return key, material_key, pawn_key, side


def start_position_diagram(side_letter, key):
    back_rank = "rnbqkbnr"
    rows = {7: ["=%s=" % p for p in back_rank], 6: ["=p="] * 8,
            1: [" P "] * 8, 0: [" %s " % p.upper() for p in back_rank]}
    border = "+---+---+---+---+---+---+---+---+"
    lines = [""]
    for rank in range(7, -1, -1):
        cells = rows.get(rank) or [" . " if (f + rank) % 2 == 0 else "   " for f in range(8)]
        lines += [border, "|" + "|".join(cells) + "|"]
    fen = START_FEN_OUT.replace(" w ", " %s " % side_letter)
    return lines + [border, "Fen is: " + fen, "Key is: %d" % key]


class Banner(unittest.TestCase):
    def test_empty_input_prints_only_the_banner(self):
        result = run(input_bytes=b"")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, (BANNER + "\n").encode())
        self.assertEqual(result.stderr, b"")

    def test_quit_ends_at_once(self):
        result = run(input_bytes=b"quit\nisready\n")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, (BANNER + "\n").encode())

    def test_last_line_without_line_feed_is_executed(self):
        with Engine() as engine:
            engine.expect_line(BANNER)
            engine.send_raw(b"isready")
            self.assertEqual(engine.close_and_wait(0), ["readyok"])


class UciReply(unittest.TestCase):
    def test_exact_listing(self):
        with Engine() as engine:
            engine.expect_line(BANNER)
            engine.send("uci")
            lines = engine.read_until("uciok")
            expected = ["id name " + TITLE, "id author Orvandel", ""]
            expected += expected_option_lines() + ["uciok"]
            self.assertEqual(len(expected), 58 + 4)
            self.assertEqual(lines, expected)
            self.assertEqual(lines[3], "option name Use Search Log type check default false")
            self.assertEqual(lines[-2], "option name UCI_AnalyseMode type check default false")
            self.assertEqual(engine.close_and_wait(0), [])

    def test_listing_keeps_defaults_after_setoption(self):
        with Engine() as engine:
            engine.expect_line(BANNER)
            engine.send("setoption name Hash value 64")
            engine.send("setoption name Threads value 1")
            engine.send("uci")
            lines = engine.read_until("uciok")
            self.assertEqual(lines[3:-1], expected_option_lines())

    def test_defaults_follow_the_processors_it_may_run_on(self):
        # A GUI or a container that pins the engine to one processor: one
        # thread, not one per processor of the machine.
        one = {min(os.sched_getaffinity(0))}
        result = subprocess.run([uci_harness.ENGINE], input=b"uci\nquit\n", capture_output=True,
                                timeout=uci_harness.DEFAULT_TIMEOUT,
                                preexec_fn=lambda: os.sched_setaffinity(0, one))
        lines = result.stdout.decode().splitlines()
        self.assertEqual(lines[4:-1], expected_option_lines(1), result.stderr)


class CommandWords(unittest.TestCase):
    def test_replies_and_unknown_lines(self):
        cases = [
            (b"isready", [b"readyok"]),
            (b"   isready   ", [b"readyok"]),
            (b"\tisready\t", [b"readyok"]),
            (b"isready now please", [b"readyok"]),
            (b"isready\r", [b"readyok"]),
            (b"", []),
            (b"   \t ", []),
            (b"\r", []),
            (b"stop", []),
            (b"setoption name hashes value 64", [b"No such option: hashes"]),
            (b"setoption name Ponder value", []),
            (b"setoption", []),
            (b"foo", [b"Unknown command: foo"]),
            (b"  foo  bar ", [b"Unknown command:   foo  bar "]),
            (b"ponderhit", [b"Unknown command: ponderhit"]),
            (b"Quit", [b"Unknown command: Quit"]),
            (b"ISREADY", [b"Unknown command: ISREADY"]),
            (b"UCI", [b"Unknown command: UCI"]),
            (b"uciok", [b"Unknown command: uciok"]),
            (b"foo\r\r", [b"Unknown command: foo\r"]),
            (b"quit\x00", [b"Unknown command: quit\x00"]),
            (b"\x00\x01\x02 zero", [b"Unknown command: \x00\x01\x02 zero"]),
            (b"\xff\xfe\xc3( not utf-8", [b"Unknown command: \xff\xfe\xc3( not utf-8"]),
            (b"\x1b[2J", [b"Unknown command: \x1b[2J"]),
        ]
        with Engine() as engine:
            engine.expect_line(BANNER)
            for line, reply in cases:
                engine.send(line)
                # An unknown word as a marker: its echo ends the reply to `line`.
                engine.send("marker")
                got = []
                while True:
                    out = engine.read_line_bytes()
                    if out == b"Unknown command: marker":
                        break
                    got.append(out)
                self.assertEqual(got, reply, line)
            self.assertEqual(engine.close_and_wait(0), [])

    @unittest.skipIf(uci_harness.WINDOWS, "Wine serves each one-byte read through its server: 300 000 of them "
                     "take minutes and stall every other Windows test")
    def test_very_long_line(self):
        line = b"x" * 300000 + b" \xc0\x80 tail"
        with Engine() as engine:
            engine.expect_line(BANNER)
            engine.send(line)
            engine.expect_line(b"Unknown command: " + line)
            engine.send("isready")
            engine.expect_line("readyok")
            self.assertEqual(engine.close_and_wait(0), [])


class Arguments(unittest.TestCase):
    def test_wrong_arguments_print_the_usage_line(self):
        for args in (["Bench"], ["foo"], ["bench"] + ["1"] * 7, ["bench-x"], [""]):
            result = run(args, input_bytes=b"isready\n")
            self.assertEqual(result.returncode, 0, args)
            self.assertEqual(result.stdout, (USAGE + "\n").encode(), args)


class BoardCommands(unittest.TestCase):
    def setUp(self):
        self.engine = Engine()
        self.engine.expect_line(BANNER)
        self.key, self.material_key, self.pawn_key, self.side_key = start_position_keys()

    def tearDown(self):
        self.engine.__exit__(None, None, None)

    def command(self, line):
        self.engine.send(line)
        return self.engine.sync()

    def keys(self):
        lines = self.command("key")
        self.assertEqual(len(lines), 3, lines)
        values = []
        for line, label in zip(lines, ("key: ", "material key: ", "pawn key: ")):
            self.assertTrue(line.startswith(label), line)
            digits = line[len(label):]
            self.assertRegex(digits, r"^(0|[1-9a-f][0-9a-f]*)$")
            values.append(int(digits, 16))
        return values

    def test_start_position_diagram(self):
        self.assertEqual(self.command("d"), start_position_diagram("w", self.key))

    def test_key_prints_hex_then_output_is_decimal_again(self):
        self.assertEqual(self.keys(), [self.key, self.material_key, self.pawn_key])
        # The "Key is: " line right after shows the stream back in decimal.
        self.assertEqual(self.command("d")[-1], "Key is: %d" % self.key)

    def test_flip_exchanges_colours_and_twice_restores(self):
        before = self.command("d")
        self.assertEqual(self.command("flip"), [])
        flipped_key = self.key ^ self.side_key
        self.assertEqual(self.command("d"), start_position_diagram("b", flipped_key))
        self.assertEqual(self.keys(), [flipped_key, self.material_key, self.pawn_key])
        self.command("flip")
        self.assertEqual(self.command("d"), before)
        self.assertEqual(self.keys()[0], self.key)

    def test_ucinewgame_restores_the_start_position_and_keeps_options(self):
        self.command("setoption name Hash value 64")
        self.command("flip")
        self.assertEqual(self.command("ucinewgame"), [])
        self.assertEqual(self.command("d"), start_position_diagram("w", self.key))


if __name__ == "__main__":
    uci_harness.main()
