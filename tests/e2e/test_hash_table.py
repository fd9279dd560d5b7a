"""The transposition table is sized when "Hash" is set, with its pages
already resident, so that no search pays for them on its clock; a smaller
size gives the memory back. Read from the engine's resident size."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_harness  # noqa: E402
from uci_harness import start_without_book as start  # noqa: E402

MB = 1024  # kB


def resident_kb(engine):
    with open("/proc/%d/status" % engine.proc.pid) as status:
        return int(re.search(r"^VmRSS:\s+(\d+) kB", status.read(), re.M).group(1))


@unittest.skipUnless(os.path.exists("/proc/self/status"), "needs /proc")
@unittest.skipIf(uci_harness.WINDOWS, "under Wine the harness starts the relay, not the engine")
class Sizing(unittest.TestCase):
    def test_pages_are_resident_as_soon_as_the_size_is_set(self):
        with start([("Threads", "1")]) as engine:
            engine.sync()
            self.assertGreaterEqual(resident_kb(engine), 32 * MB, "the default table, before any search")
            engine.send("setoption name Hash value 256")
            engine.sync()
            self.assertGreaterEqual(resident_kb(engine), 256 * MB)
            engine.send("setoption name Hash value 16")
            engine.sync()
            self.assertLess(resident_kb(engine), 128 * MB, "the larger table is released")

    def test_a_size_beyond_the_memory_is_refused_and_the_engine_searches_on(self):
        with open("/proc/meminfo") as info:
            available_kb = int(re.search(r"^MemAvailable:\s+(\d+) kB", info.read(), re.M).group(1))
        if available_kb >= 131072 * MB:
            self.skipTest("this machine could hold the largest table")
        with start([("Threads", "1"), ("Hash", "64")]) as engine:
            engine.sync()
            engine.send("setoption name Hash value 131072")
            self.assertEqual(engine.sync(), ["info string Hash: cannot allocate 131072 MB, using 64 MB"])
            self.assertLess(resident_kb(engine), 1024 * MB)
            engine.send("position startpos")
            engine.send("go depth 6")
            lines = engine.read_until("bestmove", 60)
            self.assertFalse([l for l in lines if "cannot allocate" in l], "the option follows the table")
            self.assertEqual(engine.close_and_wait(0), [])


if __name__ == "__main__":
    uci_harness.main()
