"""Gaviota tablebases through UCI, on Debian's tables (package gaviotatb):
mate distances and draws answered at once at the root in every compression,
"go infinite" and "go ponder" still waiting for "stop" or "ponderhit",
tablebase results inside the tree, and bad tablebase directories. Skipped
where the tables are not installed."""

import glob
import os
import random
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_harness  # noqa: E402
from uci_harness import Engine, NO_TABLEBASES, start_without_book  # noqa: E402

TABLES = "/usr/share/gaviotatb/gtb"
COMPRESSIONS = {1: "Huffman (cp1)", 2: "LZF (cp2)", 3: "Zlib-9 (cp3)", 4: "LZMA-5-4k (cp4)"}
# The longest mates with the stronger side to move, found by tools/tb_fixtures.
LONGEST_KQK = "8/8/8/5k2/8/8/1Q6/K7 w - - 0 1"  # mate in 10
LONGEST_KRK = "8/8/8/8/8/2k5/1R6/K7 w - - 0 1"  # mate in 16
KPK_DRAW = "k7/8/K7/P7/8/8/8/8 w - - 0 1"
SEARCH_TIMEOUT = 120.0

INFO_LINE = re.compile(
    r"info depth (\d+) seldepth (\d+) multipv 1 score (cp -?\d+|mate -?\d+)"
    r"( lowerbound| upperbound)? time -?\d+ nodes \d+ nps \d+ tbhits (\d+) pv ((?:\S+ )+)$")


def start(scheme=4, options=()):
    # The compression first: a folder without tables of the scheme set says so.
    return start_without_book([("Threads", "1"), ("GaviotaTbCompression", COMPRESSIONS[scheme]),
                               ("GaviotaTbPath", TABLES + str(scheme)), *options])


def search(engine, fen, go):
    engine.send("position fen " + fen)
    engine.send(go)
    return engine.read_until("bestmove", SEARCH_TIMEOUT)


def infos(lines):
    return [m for m in (INFO_LINE.match(line) for line in lines) if m]


@unittest.skipUnless(os.path.isdir(TABLES + "4"), "Debian's gaviotatb tables are not installed")
class RootSettledByTables(unittest.TestCase):
    def assert_answered_at_once(self, lines, score, plies=None):
        """One info line at depth 1 with the score, the node count, bestmove."""
        self.assertEqual(len(lines), 3, lines)
        info = INFO_LINE.match(lines[0])
        self.assertIsNotNone(info, lines[0])
        self.assertEqual(info.group(1), "1")
        self.assertEqual(info.group(3), score)
        self.assertGreater(int(info.group(5)), 0, "tbhits")
        pv = info.group(6).split()
        if plies is not None:
            self.assertEqual(len(pv), plies, "the variation runs to the mate")
        self.assertTrue(lines[1].startswith("info nodes "), lines[1])
        self.assertTrue(lines[2].startswith("bestmove " + pv[0] + " "), lines[2])

    def test_mates_and_draws_in_every_compression(self):
        cases = ((LONGEST_KRK, "mate 16", 31),
                 (LONGEST_KQK, "mate 10", 19),
                 (LONGEST_KRK.replace(" w ", " b "), "mate -16", 32),
                 (KPK_DRAW, "cp 0", None))
        for scheme in COMPRESSIONS:
            with start(scheme) as engine:
                for fen, score, plies in cases:
                    with self.subTest(scheme=scheme, fen=fen):
                        self.assert_answered_at_once(search(engine, fen, "go depth 30"), score, plies)

    def test_the_default_path_is_debians(self):
        with Engine() as engine:
            engine.read_line()
            engine.send("setoption name OwnBook value false")
            engine.send("setoption name Threads value 1")
            self.assert_answered_at_once(search(engine, LONGEST_KRK, "go depth 30"), "mate 16", 31)

    def test_bare_minor_piece_is_a_draw(self):
        for fen in ("8/8/8/4k3/8/8/8/KB6 w - - 0 1", "8/8/8/4k3/8/8/1N6/K7 b - - 0 1"):
            with self.subTest(fen=fen), start() as engine:
                lines = search(engine, fen, "go depth 6")
                self.assertEqual(infos(lines)[-1].group(3), "cp 0")

    def test_limits_answer_at_once(self):
        for go in ("go depth 3", "go nodes 1000000", "go movetime 600000", "go wtime 600000 btime 600000"):
            with self.subTest(go=go), start() as engine:
                self.assert_answered_at_once(search(engine, LONGEST_KQK, go), "mate 10")

    def test_infinite_and_ponder_wait_for_stop_or_ponderhit(self):
        for go, release in (("go infinite", "stop"), ("go ponder", "ponderhit"), ("go ponder", "stop"),
                            ("go depth 4 infinite", "stop")):
            with self.subTest(go=go, release=release), start() as engine:
                engine.send("position fen " + LONGEST_KRK)
                engine.send(go)
                lines = engine.read_until("info nodes ", SEARCH_TIMEOUT)
                self.assertEqual(INFO_LINE.match(lines[0]).group(3), "mate 16")
                time.sleep(0.2)
                # Still waiting: "isready" is answered and nothing else comes.
                self.assertEqual(engine.sync(), [])
                engine.send(release)
                self.assertRegex(engine.read_line(), r"^bestmove b2b1( ponder |$)")
                self.assertEqual(engine.sync(), [])

    def test_off_searches_without_tables(self):
        with start(options=[("UseGaviotaTb", "false")]) as engine:
            found = infos(search(engine, LONGEST_KRK, "go depth 4"))
            self.assertEqual([int(m.group(1)) for m in found], [1, 2, 3, 4])
            self.assertEqual({m.group(5) for m in found}, {"0"})


@unittest.skipUnless(os.path.isdir(TABLES + "4"), "Debian's gaviotatb tables are not installed")
class TablesInTheTree(unittest.TestCase):
    def last_info(self, fen, tables):
        options = [] if tables else [("GaviotaTbPath", NO_TABLEBASES)]
        with start(options=options) as engine:
            lines = search(engine, fen, "go depth 10")
        found = infos(lines)
        self.assertEqual(found[-1].group(1), "10", "the depth limit is reached")
        return found[-1], lines[-1].split()[1]

    def test_captures_into_three_pieces_turn_scores_into_mates(self):
        # Queen against pawn, then rook and pawn against rook: only the
        # tables tell the search that the capture or promotion line mates.
        for fen in ("7Q/8/2K5/8/7p/6k1/8/8 w - - 0 1", "8/6P1/k7/8/K7/5r2/6R1/8 w - - 0 1"):
            with self.subTest(fen=fen):
                info, _ = self.last_info(fen, True)
                self.assertTrue(info.group(3).startswith("mate "), info.group(0))
                self.assertGreater(int(info.group(5)), 0)
                info, _ = self.last_info(fen, False)
                self.assertTrue(info.group(3).startswith("cp "), info.group(0))
                self.assertEqual(info.group(5), "0")

    def test_a_root_only_partly_in_the_tables_is_searched(self):
        # Only the queen's capture of the knight reaches three pieces (and
        # loses the queen); the mate comes from searching the other moves.
        info, move = self.last_info("8/8/1Q6/8/6K1/8/6k1/6n1 w - - 0 1", True)
        self.assertTrue(info.group(3).startswith("mate "), info.group(0))
        self.assertEqual(move, "b6f6")


@unittest.skipUnless(os.path.isdir(TABLES + "4"), "Debian's gaviotatb tables are not installed")
class BadDirectories(unittest.TestCase):
    def test_bad_directories_find_nothing_and_never_crash(self):
        with tempfile.TemporaryDirectory() as root, start() as engine:
            empty, broken, plain = (os.path.join(root, name) for name in ("empty", "broken", "plain"))
            os.mkdir(empty)
            os.mkdir(broken)
            open(os.path.join(broken, "krk.gtb.cp4"), "wb").close()
            with open(plain, "w") as f:
                f.write("not a directory\n")
            for paths in (os.path.join(root, "missing"), empty, plain, broken):
                with self.subTest(paths=paths):
                    engine.send("setoption name GaviotaTbPath value " + paths)
                    said = engine.sync()
                    if paths == broken:
                        self.assertEqual(said, ["info string Tablebase file %s is not a table; %s left out"
                                                % (broken + uci_harness.ENGINE_SEP + "krk.gtb.cp4", broken)])
                    elif paths == empty:
                        self.assertEqual(said, ["info string Found no Gaviota tables in " + empty])
                    else:
                        self.assertEqual(said, ["info string Tablebase folder %s cannot be read; left out" % paths])
                    found = infos(search(engine, LONGEST_KRK, "go depth 3"))
                    self.assertEqual([m.group(1) for m in found], ["1", "2", "3"])
                    self.assertEqual({m.group(5) for m in found}, {"0"})
            # The good tables of another directory are still found.
            engine.send("setoption name GaviotaTbPath value %s; %s4" % (broken, TABLES))
            engine.sync()
            lines = search(engine, LONGEST_KRK, "go depth 3")
            self.assertEqual(INFO_LINE.match(lines[0]).group(3), "mate 16")


PROJECT_TABLES = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "gaviota"))


def answered_at_once(lines):
    """The score of a root the tables settle: one info line at depth 1, the
    node count, bestmove; None for a root that is searched."""
    info = INFO_LINE.match(lines[0])
    if len(lines) != 3 or not info or info.group(1) != "1":
        return None
    return info.group(3)


def damaged_tail(data):
    """The last quarter of a file overwritten with noise."""
    noise = random.Random(5)
    cut = len(data) - len(data) // 4
    return data[:cut] + bytes(noise.randrange(256) for _ in range(len(data) - cut))


def read_table(name):
    with open(os.path.join(PROJECT_TABLES, name), "rb") as f:
        return f.read()


def folder_with(folder, name, data):
    """Links to the project's tables but one, and data under that name."""
    for other in os.listdir(PROJECT_TABLES):
        if other != name:
            os.symlink(os.path.join(PROJECT_TABLES, other), os.path.join(folder, other))
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    return folder + uci_harness.ENGINE_SEP + name


KQKR_MATE_27 = "3K4/2Q5/8/8/8/8/8/4r2k w - - 0 1"


class MisnamedTable(unittest.TestCase):
    def test_a_table_under_another_name_is_left_out(self):
        """kqk.gtb.cp4 copied over krk.gtb.cp4 has a header like the real
        one; its values do not follow the rook's moves, and it is left out
        alone with a line naming it: the folder's other tables still answer.
        With an intact copy of the set after it, the answer is the true
        mate 16, never the copy's mate 7 (which folder's file the library
        reads of two is its own choice)."""
        with tempfile.TemporaryDirectory() as folder:
            bad = folder_with(folder, "krk.gtb.cp4", read_table("kqk.gtb.cp4"))
            for paths, line, score in (
                    (folder, "info string Tablebase file %s holds other pieces than its name says; left out"
                     % bad, None),
                    (folder + ";" + PROJECT_TABLES, None, "mate 16")):
                with self.subTest(paths=paths), start_without_book([("Threads", "1")]) as engine:
                    engine.sync()
                    engine.send("setoption name GaviotaTbPath value " + paths)
                    said = engine.sync()
                    if line:
                        self.assertEqual(said, [line])
                        self.assertEqual(answered_at_once(search(engine, LONGEST_KQK, "go depth 30")), "mate 10")
                    found = infos(search(engine, LONGEST_KRK, "go depth 3"))
                    scores = {m.group(3) for m in found}
                    self.assertNotIn("mate 7", scores)
                    if score:
                        self.assertEqual(found[0].group(3), score)
                    engine.close_and_wait()


def links_into(folder):
    """The engine's folders of links in the temporary folder that point into
    folder."""
    def target(link):
        return os.readlink(link) if os.path.islink(link) else link
    pattern = os.path.join(tempfile.gettempdir(), "zelvatra-gaviota-*")
    return [d for d in glob.glob(pattern)
            if any(target(os.path.join(d, f)).startswith(folder + os.sep) for f in os.listdir(d))]


class BadFileAmongGoodOnes(unittest.TestCase):
    def test_a_bad_file_is_left_out_alone(self):
        """One damaged copy among links to the project's good tables: it is
        named and left out alone, and the good tables still settle their
        roots with their mate distances. The bad table's root is searched
        (before, a damaged-tail kqk.gtb.cp4 was read in silence: cp 8909
        where the tables say mate 9), and with an intact set after the
        folder, that set's table answers."""
        cases = (("kqk.gtb.cp4", damaged_tail(read_table("kqk.gtb.cp4")),
                  "is damaged: a block does not decompress", LONGEST_KQK, "mate 10"),
                 ("kqkr.gtb.cp4", read_table("kqkr.gtb.cp4")[:-100], "is not a table", KQKR_MATE_27, "mate 27"))
        good = ((LONGEST_KRK, "mate 16"), (LONGEST_KQK, "mate 10"), (KQKR_MATE_27, "mate 27"))
        for name, data, fault, fen, score in cases:
            with self.subTest(name=name), tempfile.TemporaryDirectory() as folder, \
                    start_without_book([("Threads", "1")]) as engine:
                bad = folder_with(folder, name, data)
                engine.sync()
                engine.send("setoption name GaviotaTbPath value " + folder)
                self.assertEqual(engine.sync(), ["info string Tablebase file %s %s; left out" % (bad, fault)])
                for good_fen, good_score in good:
                    if good_fen != fen:
                        self.assertEqual(answered_at_once(search(engine, good_fen, "go depth 30")), good_score)
                found = infos(search(engine, fen, "go depth 3"))
                self.assertEqual([m.group(1) for m in found], ["1", "2", "3"])
                if name == "kqk.gtb.cp4":
                    # Every position of its tree is the left-out table's.
                    self.assertEqual({m.group(5) for m in found}, {"0"})
                engine.send("setoption name GaviotaTbPath value %s;%s" % (folder, PROJECT_TABLES))
                engine.sync()
                self.assertEqual(answered_at_once(search(engine, fen, "go depth 30")), score)
                # The folder of links goes when the engine quits.
                engine.close_and_wait()
                self.assertEqual(links_into(folder), [])


if __name__ == "__main__":
    uci_harness.main()
