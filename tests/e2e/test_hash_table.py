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


if __name__ == "__main__":
    uci_harness.main()
