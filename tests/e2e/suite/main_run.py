"""One big run: every kind of block on one front page."""

import stat
import time
from pathlib import Path

from . import fixtures as fx
from .case import HarvestTestCase


class MainRun(HarvestTestCase):
    """Selection, headings, links, article pages, TLS, redirects, content
    codings, charsets and network faults, all on one front page (in quirks
    mode), so the never-answering peers' time limits are paid once."""

    @classmethod
    def setUpClass(cls):
        cls.blocks = fx.main_blocks()
        cls.result = cls.run_front(cls.blocks, "main", timeout=300)
        cls.content = cls.result.content() or b""

    def test_exit_status_and_streams(self):
        self.assert_clean_exit(self.result)

    def test_records(self):
        self.assert_records(self.result, self.blocks)

    def test_requests(self):
        self.assert_requests(self.result, self.blocks)

    def test_front_page_fetched_once(self):
        # Relative and empty links are not joined to the front page's address.
        self.assertEqual(len(self.result.requests("news.example", "/")), 1)
        self.assertEqual([e.uri for e in self.result.requests("news.example")], ["/"])

    def test_request_headers(self):
        self.assertTrue(self.result.log)
        for entry in self.result.log:
            with self.subTest(request=f"{entry.host}{entry.uri}"):
                self.assertRegex(entry.user_agent, r"^harvest/\S+$")
                codings = {c.strip() for c in entry.accept_encoding.split(",")}
                self.assertLessEqual({"gzip", "deflate", "br", "zstd"}, codings)
                self.assertEqual(entry.cookie, "-", "a cookie was carried between fetches")

    def test_redirect_loop_is_bounded(self):
        count = len(self.result.requests("a.example", "/r/loop"))
        self.assertGreaterEqual(count, 2, "the redirect was not followed")
        self.assertLessEqual(count, 11, "more than 10 redirects followed")

    def test_redirect_to_file_reads_nothing(self):
        passwd = Path("/etc/passwd").read_bytes().splitlines()[0]
        self.assertNotIn(passwd, self.content)

    def test_no_late_trickle(self):
        # the trickling peer sends a paragraph only after 100 s
        self.assertNotIn(fx.LATE.encode(), self.content)

    def test_slow_peers_are_cut_off(self):
        # Generous bounds that only prove a limit exists: connecting
        # (including the TLS handshake) is cut off at 10 s, a whole fetch at
        # 60 s, where the peers would go on for 100 s.
        for peer, bound in (("hang", 40), ("trickle", 90)):
            with self.subTest(peer=peer):
                conns = self.result.peer_connections[peer]
                self.assertEqual(len(conns), 1)
                deadline = time.monotonic() + 5   # the peer notices the close soon after
                while conns[0][1] is None and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertIsNotNone(conns[0][1], "the connection is still open")
                self.assertLess(conns[0][1] - conns[0][0], bound)
        self.assertLess(self.result.duration, 180)

    def test_file_mode_and_no_temporary(self):
        day = self.result.day_file
        self.assertIsNotNone(day)
        self.assert_only(self.result.cwd, [day.name])
        self.assertEqual(stat.S_IMODE(day.stat().st_mode), 0o644)  # umask 022
