"""Pages built against the parser."""

import os
from pathlib import Path

from . import fixtures as fx
from .case import HarvestTestCase


def sanitized():
    """Whether the binary under test runs with a sanitizer's options set."""
    return any(k.endswith("SAN_OPTIONS") for k in os.environ)


class HostileRun(HarvestTestCase):
    """Articles nested a million deep, a 16 MiB comment, and pages whose tree
    would dwarf them: each is parsed, its paragraph kept, or refused by the
    tree's budget, and the whole run stays within 256 MiB."""

    MAX_RSS_KIB = 256 * 1024

    @classmethod
    def setUpClass(cls):
        cls.blocks = fx.hostile_blocks()
        cwd = cls.world.workdir("hostile")
        cls.rss_file = Path(cwd).parent / "hostile.rss"
        # A sanitizer build parses these pages ten to twenty times slower (its
        # parse time budget is twenty times as long too): on a busy machine
        # its run already comes close to the two minutes a run is given.
        timeout = 900 if sanitized() else 120
        cls.result = cls.run_front(cls.blocks, "hostile", doctype=True, cwd=cwd,
                                   rss_file=cls.rss_file, timeout=timeout)

    def test_records(self):
        self.assert_clean_exit(self.result)
        self.assert_records(self.result, self.blocks)
        self.assert_requests(self.result, self.blocks)

    def test_peak_memory(self):
        if sanitized():
            self.skipTest("a sanitizer build's memory says nothing of the program's")
        peak = int(self.rss_file.read_text().split()[-1])
        self.assertLessEqual(peak, self.MAX_RSS_KIB, f"peak RSS {peak} KiB")
        print(f"peak RSS {peak} KiB", end=" ", flush=True)
