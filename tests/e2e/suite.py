"""The end-to-end tests. Each test class makes one or a few runs of the
real binary against the fixture sites and checks the day's file byte for
byte, the exit status, the standard streams and the requests that went
out (nginx's access log and the peers' connection counts)."""

import collections
import os
import signal
import stat
import subprocess
import time
import unittest
from pathlib import Path

import fixtures as fx
import paragraphs
from harness import BAD_CERT_IP, STALL_PROXY_IP, day_name

WORLD = None            # harness.World, set by e2e_test.py
CORPUS_DIR = None       # Path of the real article pages


# --------------------------------------------------------------------------
# Helpers


def run_front(blocks, name, doctype=False, status500=False, cwd=None, euc_kr=False,
              redirect=False, **kw):
    """Put these blocks on the front page and run harvest once."""
    WORLD.nginx.set_front(fx.front_page(blocks, doctype, "cp949" if euc_kr else "utf-8"),
                          status500, euc_kr, redirect)
    return WORLD.harvest.run(cwd or WORLD.workdir(name), **kw)


def match_records(actual, expected):
    """Cut the file into the expected records, given as [(name, bytes,
    anchor)], and pair each with what the file holds in its place: gives
    [(name, expected bytes, actual bytes)] and what is left over. A record
    ends where the next record's anchor (its heading and link lines, which
    carry a unique marker) begins, so a bad block is reported as itself
    and not as a cascade over its neighbours."""
    cursor, results = 0, []
    for i, (name, exp, _) in enumerate(expected):
        after = cursor + len(exp)
        if i + 1 < len(expected):
            in_place = actual.startswith(expected[i + 1][2], after)
        else:
            in_place = after == len(actual)
        if actual.startswith(exp, cursor) and in_place:
            end = after
        else:
            end = next((pos for pos in (actual.find(anchor, cursor)
                                        for _, _, anchor in expected[i + 1:]
                                        if anchor.startswith(b"[")) if pos >= 0),
                       len(actual))
        results.append((name, exp, actual[cursor:end]))
        cursor = end
    return results, actual[cursor:]


def describe(expected, actual, limit=300):
    """Where two byte strings part, with some context."""
    at = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b),
              min(len(expected), len(actual)))
    lo = max(0, at - 60)
    return (f"differs at byte {at} (expected {len(expected)} bytes, got {len(actual)})\n"
            f"  expected: {expected[lo:lo + limit]!r}\n"
            f"  actual:   {actual[lo:lo + limit]!r}")


def temporaries(directory, day):
    return [n for n in os.listdir(directory) if n.startswith("." + day)]


def where(directory, name):
    """The day's file as diagnostics name it: by its absolute path."""
    return os.path.join(os.path.realpath(directory), name).encode()


class HarvestTestCase(unittest.TestCase):
    maxDiff = 2000

    def assert_clean_exit(self, result, status=0):
        self.assertEqual(result.returncode, status,
                         f"exit status; stderr: {result.stderr[-2000:]!r}")
        self.assertEqual(result.stdout, b"", "standard output must stay empty")

    def assert_records(self, result, blocks, codec="utf-8"):
        """The day's file against the records of these blocks, one subtest
        per block."""
        actual = result.content()
        self.assertIsNotNone(actual, f"no day's file; directory holds {result.listing()}")
        expected = [(b.name, fx.render(b.records, codec),
                     fx.render_record(fx.Record(b.records[0].heading, b.records[0].link), codec))
                    for b in blocks if b.records]
        results, rest = match_records(actual, expected)
        for name, exp, got in results:
            with self.subTest(block=name):
                if got != exp:
                    self.fail(describe(exp, got))
        with self.subTest("nothing after the last record"):
            self.assertEqual(rest[:500], b"")
        for block in blocks:
            if not block.records:
                with self.subTest(not_a_block=block.name):
                    self.assertNotIn(f"[{block.name}]".encode(), actual)

    def assert_requests(self, result, blocks, front_peers=()):
        """Request counts: nginx's log per (host, URI), and every peer
        (those the front page came through given apart)."""
        expected = collections.Counter()
        peers = collections.Counter({name: 0 for name in WORLD.peers})
        peers.update(front_peers)
        for block in blocks:
            expected.update(block.requests)
            peers.update(block.peers)
        for (host, uri), count in sorted(expected.items()):
            with self.subTest(request=f"{host}{uri}"):
                self.assertEqual(len(result.requests(host, uri)), count)
        for name, count in sorted(peers.items()):
            with self.subTest(peer=name):
                self.assertEqual(result.peer_counts[name], count)

    def assert_only(self, directory, names):
        """What the directory holds: above all, no temporary left behind."""
        self.assertEqual(sorted(os.listdir(directory)), sorted(names))


def write_earlier(directory, name, size=8000):
    """An earlier file of that name, to show it survives a failed run."""
    data = (f"earlier content of {name}\n" * (size // 30 + 1)).encode()[:size]
    (Path(directory) / name).write_bytes(data)
    return data


# --------------------------------------------------------------------------
# One big run: every kind of block on one front page


class MainRun(HarvestTestCase):
    """Selection, headings, links, article pages, TLS, redirects, content
    codings, charsets and network faults, all on one front page (in quirks
    mode), so the never-answering peers' time limits are paid once."""

    @classmethod
    def setUpClass(cls):
        cls.blocks = fx.main_blocks()
        cls.result = run_front(cls.blocks, "main", timeout=300)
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


# --------------------------------------------------------------------------
# Pages built against the parser


class HostileRun(HarvestTestCase):
    """Articles nested a million deep, a 16 MiB comment, and pages whose tree
    would dwarf them: each is parsed, its paragraph kept, or refused by the
    tree's budget, and the whole run stays within 256 MiB."""

    MAX_RSS_KIB = 256 * 1024

    @classmethod
    def setUpClass(cls):
        cls.blocks = fx.hostile_blocks()
        cwd = WORLD.workdir("hostile")
        cls.rss_file = Path(cwd).parent / "hostile.rss"
        cls.result = run_front(cls.blocks, "hostile", doctype=True, cwd=cwd,
                               rss_file=cls.rss_file)

    def test_records(self):
        self.assert_clean_exit(self.result)
        self.assert_records(self.result, self.blocks)
        self.assert_requests(self.result, self.blocks)

    def test_peak_memory(self):
        if any(k.endswith("SAN_OPTIONS") for k in os.environ):
            self.skipTest("a sanitizer build's memory says nothing of the program's")
        peak = int(self.rss_file.read_text().split()[-1])
        self.assertLessEqual(peak, self.MAX_RSS_KIB, f"peak RSS {peak} KiB")
        print(f"peak RSS {peak} KiB", end=" ", flush=True)


# --------------------------------------------------------------------------
# Real article pages


class CorpusRun(HarvestTestCase):
    """Real, messy article pages. For those whose p elements the test's own
    model of HTML5 tree building follows, the body must match exactly; for
    the others, every plainly written paragraph must be there, in order."""

    @classmethod
    def setUpClass(cls):
        cls.blocks = fx.corpus_blocks()
        cls.result = run_front(cls.blocks, "corpus", doctype=True)
        cls.content = cls.result.content() or b""

    def bodies(self):
        """Split the file at the records' heading and link lines (which
        hold unique markers), giving each page's body."""
        marks = []
        for block in self.blocks:
            name = block.name[len("corpus-"):]
            mark = f"[{block.name}]\nhttps://a.example/c/{name}\n".encode()
            marks.append((name, mark, self.content.find(mark)))
        bodies = {}
        for i, (name, mark, pos) in enumerate(marks):
            if pos < 0:
                bodies[name] = None
                continue
            start = pos + len(mark)
            later = [p for _, _, p in marks[i + 1:] if p >= 0]
            bodies[name] = self.content[start:later[0] if later else len(self.content)]
        return bodies

    def test_exit_status(self):
        self.assert_clean_exit(self.result)
        self.assert_requests(self.result, self.blocks)

    def test_records_in_order(self):
        positions = [self.content.find(f"[{b.name}]\n".encode()) for b in self.blocks]
        self.assertNotIn(-1, positions)
        self.assertEqual(positions, sorted(positions))
        self.assertEqual(positions[0], 0)

    def test_exact_bodies(self):
        bodies = self.bodies()
        for name in fx.CORPUS_EXACT:
            with self.subTest(page=name):
                expected = "".join(paragraphs.paragraphs(
                    (CORPUS_DIR / name).read_bytes().decode("utf-8"))).encode()
                self.assertIsNotNone(bodies[name], "record missing")
                if bodies[name] != expected:
                    self.fail(describe(expected, bodies[name]))

    def test_messy_bodies(self):
        bodies = self.bodies()
        for name in fx.CORPUS_MESSY:
            with self.subTest(page=name):
                body = bodies[name]
                self.assertIsNotNone(body, "record missing")
                text = body.decode("utf-8")
                wanted = paragraphs.simple_paragraphs(
                    (CORPUS_DIR / name).read_bytes().decode("utf-8"))
                self.assertTrue(wanted)
                cursor = 0
                for para in wanted:
                    found = text.find(para, cursor)
                    self.assertGreaterEqual(found, 0, f"paragraph missing or out of order: "
                                                      f"{para[:200]!r}")
                    cursor = found + len(para)


# --------------------------------------------------------------------------
# Output encoding


def make_latin1_locale():
    """en_US.ISO-8859-1 compiled into a folder of our own (LOCPATH)."""
    folder = WORLD.root / "locales"
    folder.mkdir(exist_ok=True)
    target = folder / "en_US.ISO-8859-1"
    if not target.exists():
        subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1", str(target)],
                       capture_output=True)
    check = subprocess.run(["locale", "charmap"], capture_output=True, text=True,
                           env={"LOCPATH": str(folder), "LC_ALL": "en_US.ISO-8859-1",
                                "PATH": "/usr/bin:/bin"})
    if check.stdout.strip() != "ISO-8859-1":
        raise RuntimeError(f"could not build the ISO-8859-1 locale: {check.stderr}")
    return str(folder)


class LocaleRuns(HarvestTestCase):
    """The same front page under several locales: UTF-8 for C/POSIX and
    C.UTF-8; under ISO-8859-1 a piece Latin-1 can't hold is left out whole
    and ends its block, earlier pieces stay."""

    def test_locales(self):
        locpath = make_latin1_locale()
        latin = "en_US.ISO-8859-1"
        table = [
            ("C", {"LC_ALL": "C"}, "utf-8"),
            ("nothing set (POSIX)", {"LC_ALL": None}, "utf-8"),
            ("C.UTF-8", {"LC_ALL": "C.UTF-8"}, "utf-8"),
            ("ISO-8859-1 by LC_ALL", {"LC_ALL": latin, "LOCPATH": locpath}, "latin-1"),
            ("ISO-8859-1 by LANG", {"LC_ALL": None, "LANG": latin, "LOCPATH": locpath},
             "latin-1"),
            ("ISO-8859-1 by LC_CTYPE", {"LC_ALL": None, "LC_CTYPE": latin, "LOCPATH": locpath},
             "latin-1"),
        ]
        blocks = fx.locale_blocks()
        for i, (name, env, codec) in enumerate(table):
            with self.subTest(locale=name):
                result = run_front(blocks, f"locale-{i}", env=env)
                self.assert_clean_exit(result)
                actual = result.content()
                expected = fx.render([r for b in blocks for r in b.records], codec)
                self.assertIsNotNone(actual)
                if actual != expected:
                    self.fail(describe(expected, actual))


# --------------------------------------------------------------------------
# The day's file


class DayFileRuns(HarvestTestCase):

    def test_second_run_replaces_the_file(self):
        """Runs on the same day replace the file (an earlier, longer file
        leaves nothing behind); arguments change nothing; the mode follows
        the umask; stderr stays empty on a pipe; other days' files stay."""
        blocks = fx.small_blocks()
        directory = WORLD.workdir("replace")
        today = day_name()
        write_earlier(directory, today, 30000)
        other = write_earlier(directory, "2001-01-01_articles.txt")
        for args, umask, mode in [
                ((), 0o022, 0o644),
                (("--help", "-o", "/nonexistent/x", "extra argument"), 0o002, 0o664),
                (("--version",), 0o077, 0o600)]:
            with self.subTest(args=args, umask=oct(umask)):
                result = run_front(blocks, None, cwd=directory, args=args, umask=umask)
                self.assert_clean_exit(result)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.content(), fx.render([r for b in blocks for r in b.records]))
                self.assertEqual(stat.S_IMODE(result.day_file.stat().st_mode), mode)
                self.assert_only(directory, [result.day_file.name, "2001-01-01_articles.txt"])
                self.assertEqual((directory / "2001-01-01_articles.txt").read_bytes(), other)

    def test_progress_on_a_terminal(self):
        """With stderr a terminal the run shows one line there: the page
        and host being fetched, with the seconds counted while a host
        stalls (a block's, or the front page behind a stalling proxy); the
        line is cleared at the end. The file and stdout are the same as
        ever."""
        table = [
            ("a block's host stalls", fx.stall_blocks(), {}, (),
             "1/3 blocks, fetching stall.example",
             ["front page, fetching news.example", "0/3 blocks, fetching a.example",
              "2/3 blocks, fetching b.example"]),
            ("the front page stalls", fx.small_blocks(), {"news.example": STALL_PROXY_IP},
             ("front-stall",), "front page, fetching news.example",
             ["0/3 blocks, fetching a.example", "1/3 blocks, fetching b.example",
              "2/3 blocks, fetching a.example"]),
        ]
        for why, blocks, hosts, front_peers, stalled, others in table:
            with self.subTest(why):
                WORLD.set_hosts(hosts)
                try:
                    result = run_front(blocks, f"tty-{len(hosts)}", stderr_tty=True)
                finally:
                    WORLD.set_hosts({})
                self.assert_clean_exit(result)
                self.assert_records(result, blocks)
                self.assert_requests(result, blocks, front_peers)
                shown = result.stderr
                for text in [stalled, f"{stalled}, 1 s", f"{stalled}, 2 s", *others]:
                    self.assertIn(f"\rharvest: {text}\033[K".encode(), shown)
                # each second once, in order, and nothing left on the line at the end
                self.assertEqual(shown.count(f"{stalled}, 2 s".encode()), 1, shown)
                self.assertLess(shown.find(f"{stalled}, 1 s".encode()),
                                shown.find(f"{stalled}, 2 s".encode()))
                self.assertTrue(shown.endswith(b"\r\033[K"), shown[-200:])

    def test_front_page_error_status_is_used(self):
        blocks = fx.small_blocks()
        result = run_front(blocks, "front-500", status500=True)
        self.assert_clean_exit(result)
        self.assertEqual([e.status for e in result.requests("news.example")], ["500"])
        self.assert_records(result, blocks)

    def test_front_page_behind_a_redirect(self):
        blocks = fx.small_blocks()
        result = run_front(blocks, "front-redirect", redirect=True)
        self.assert_clean_exit(result)
        self.assertEqual([(e.uri, e.status) for e in result.requests("news.example")],
                         [("/", "302"), ("/front.html", "200")])
        self.assert_records(result, blocks)

    def test_day_name_taken_by_a_directory(self):
        """The file can't be put in place: exit 1 and no temporary left."""
        directory = WORLD.workdir("name-taken")
        (directory / day_name()).mkdir()
        (directory / day_name() / "inside").write_text("untouched")
        result = run_front(fx.small_blocks(), None, cwd=directory)
        self.assert_clean_exit(result, 1)
        self.assertEqual(result.stderr,
                         b"harvest: cannot write " + where(directory, day_name())
                         + b": Is a directory\n")
        self.assert_only(directory, [day_name()])
        self.assertEqual(os.listdir(directory / day_name()), ["inside"])

    def test_front_page_charset(self):
        # the front page is decoded by its Content-Type charset as well
        blocks = fx.front_charset_blocks()
        result = run_front(blocks, "front-euc-kr", euc_kr=True)
        self.assert_clean_exit(result)
        self.assert_records(result, blocks)

    def test_no_blocks_gives_an_empty_file(self):
        # The date is the local one: UTC+14 here, UTC-12 below; the two are
        # always a day or two apart, so a program using UTC fails one.
        blocks = fx.no_blocks()
        result = run_front(blocks, "no-blocks", env={"TZ": "UTC-14"}, tz_offset_hours=14)
        self.assert_clean_exit(result)
        self.assertEqual(result.content(), b"")
        self.assert_only(result.cwd, [result.day_file.name])
        self.assert_requests(result, blocks)

    def test_every_block_failing_still_succeeds(self):
        blocks = fx.failing_blocks()
        result = run_front(blocks, "all-fail", env={"TZ": "UTC+12"}, tz_offset_hours=-12)
        self.assert_clean_exit(result)
        self.assert_records(result, blocks)
        self.assert_only(result.cwd, [result.day_file.name])

    def test_front_page_unreachable(self):
        """No front page: exit 1, a diagnostic naming the address, the
        earlier file of the day untouched and no temporary left."""
        for why, address in [("nothing listening", "127.0.0.9"),
                             ("expired certificate", BAD_CERT_IP),
                             ("unknown host", None)]:
            with self.subTest(why):
                directory = WORLD.workdir(f"unreachable-{why.replace(' ', '-')}")
                earlier = write_earlier(directory, day_name())
                WORLD.set_hosts({"news.example": address})
                try:
                    result = run_front(fx.small_blocks(), None, cwd=directory)
                finally:
                    WORLD.set_hosts({})
                self.assert_clean_exit(result, 1)
                self.assertIn(b"https://news.example/", result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                self.assert_only(directory, [day_name()])
                self.assertEqual((directory / day_name()).read_bytes(), earlier)

    def test_unwritable_directory(self):
        """A directory the file can't be made in: exit 1, one line on
        stderr, and not a single request."""
        for how in ("read-only tmpfs", "read-only bind mount"):
            with self.subTest(how):
                directory = WORLD.workdir(f"readonly-{how.split()[-1]}")
                if how == "read-only tmpfs":
                    WORLD.mount_tmpfs(directory, "ro,size=64k")
                    names = []
                else:
                    write_earlier(directory, day_name())
                    names = [day_name()]
                    subprocess.run(["mount", "--bind", directory, directory], check=True)
                    WORLD.remount(directory, "ro,bind")
                try:
                    result = run_front(fx.small_blocks(), None, cwd=directory)
                    self.assert_clean_exit(result, 1)
                    self.assertEqual(result.stderr,
                                     b"harvest: cannot create " + where(directory, day_name())
                                     + b": Read-only file system\n")
                    self.assertEqual(result.log, [], "requests went out")
                    self.assert_only(directory, names)
                finally:
                    subprocess.run(["umount", directory])

    def test_disk_full(self):
        """Records that overflow the file system: exit 1 naming the file
        and the error, the earlier file of the day byte for byte as it was,
        no temporary left."""
        directory = WORLD.workdir("disk-full")
        WORLD.mount_tmpfs(directory, "size=64k")
        try:
            earlier = write_earlier(directory, day_name())
            other = write_earlier(directory, "2001-01-01_articles.txt", 4000)
            result = run_front(fx.disk_full_blocks(), None, cwd=directory)
            self.assert_clean_exit(result, 1)
            self.assertEqual(result.stderr,
                             b"harvest: cannot write " + where(directory, day_name())
                             + b": No space left on device\n")
            self.assert_only(directory, [day_name(), "2001-01-01_articles.txt"])
            self.assertEqual((directory / day_name()).read_bytes(), earlier)
            self.assertEqual((directory / "2001-01-01_articles.txt").read_bytes(), other)
        finally:
            subprocess.run(["umount", directory])


# --------------------------------------------------------------------------
# Interrupts


def wait_until_hanging(proc, peer):
    """Wait (bounded) until harvest has connected to the peer and stays
    there; gives whether it got there."""
    connections = WORLD.peers[peer].connections
    before = len(connections)
    deadline = time.monotonic() + 30
    while len(connections) == before and time.monotonic() < deadline and proc.poll() is None:
        time.sleep(0.05)
    time.sleep(0.5)
    return len(connections) > before


def kept_records(blocks):
    """What an interrupted run of fx.interrupt_blocks may keep: the first
    two records, maybe with the slow block's heading and link."""
    done = fx.render([r for b in blocks[:2] for r in b.records])
    slow = blocks[2].records[0]
    return [done, done + fx.render([fx.Record(slow.heading)]), done + fx.render([slow])]


class InterruptRuns(HarvestTestCase):
    """A signal while a fetch hangs: the fetch is abandoned, the records so
    far are kept and put in place, and the run ends with 128 + signal."""

    def test_interrupts(self):
        for sig, peer, url in [
                (signal.SIGINT, "trickle", "http://trickle.example/p/slow"),
                (signal.SIGTERM, "hang", "https://hang.example/p/slow"),
                (signal.SIGHUP, "hang", "https://hang.example/p/slow")]:
            with self.subTest(signal=sig.name):
                self.check_interrupt(sig, peer, url)

    def test_dead_runs_temporaries_go_and_a_live_runs_stays(self):
        """SIGKILL can't be handled: the run's temporary stays. A later run
        in that folder removes it, and a dead run's of another day, while a
        run still under way there keeps its own; names that only look like
        a temporary stay too."""
        directory = WORLD.workdir("killed")
        lookalikes = [".2001-01-01_articles.txt.ABCDE", "2001-01-01_articles.txt.ABCDEF"]
        for name in lookalikes:
            (directory / name).write_text("not a temporary\n")
        (directory / ".2001-01-01_articles.txt.OLD123").write_text("a dead run's\n")
        blocks = fx.interrupt_blocks("https://hang.example/p/slow")
        seen = {}

        def kill(proc):
            seen["killed reached"] = wait_until_hanging(proc, "hang")
            proc.kill()

        killed = run_front(blocks, None, cwd=directory, on_running=kill, timeout=40)
        self.assertTrue(seen["killed reached"], "the slow block was never reached")
        self.assertEqual(killed.returncode, -signal.SIGKILL)
        dead = set(temporaries(directory, day_name()))
        self.assertEqual(len(dead), 1, os.listdir(directory))

        def run_beside(proc):
            seen["live reached"] = wait_until_hanging(proc, "hang")
            seen["before"] = set(temporaries(directory, day_name()))
            seen["beside"] = run_front(fx.small_blocks(), None, cwd=directory)
            seen["after"] = set(temporaries(directory, day_name()))
            proc.send_signal(signal.SIGTERM)

        live = run_front(blocks, None, cwd=directory, on_running=run_beside, timeout=60)
        self.assertTrue(seen["live reached"], "the slow block was never reached")
        self.assert_clean_exit(seen["beside"])
        self.assertEqual(seen["beside"].stderr, b"")
        own = seen["before"] - dead
        self.assertEqual(len(own), 1, seen)
        self.assertEqual(seen["after"], own, "the dead run's temporary must go, the live one's stay")
        # the live run ends as ever, and its file replaces the one beside it
        self.assert_clean_exit(live, 128 + signal.SIGTERM)
        self.assertIn(live.content(), kept_records(blocks))
        self.assert_only(directory, [day_name(), *lookalikes])

    def check_interrupt(self, sig, peer, url):
        blocks = fx.interrupt_blocks(url)
        seen = {}

        def interrupt_when_hanging(proc):
            seen["reached"] = wait_until_hanging(proc, peer)
            seen["temporaries"] = temporaries(proc_cwd, day_name())
            seen["final"] = (proc_cwd / day_name()).exists()
            proc.send_signal(sig)
            seen["sent"] = time.monotonic()

        proc_cwd = WORLD.workdir(f"interrupt-{sig.name}")
        result = run_front(blocks, None, cwd=proc_cwd, on_running=interrupt_when_hanging,
                           timeout=40)
        self.assertTrue(seen["reached"], "the slow block was never reached")
        self.assertNotEqual(result.returncode, -sig, "killed by the signal, not handled")
        self.assert_clean_exit(result, 128 + sig)
        self.assertEqual(result.stderr,
                         f"harvest: interrupted by {sig.name}; the records so far are in ".encode()
                         + where(proc_cwd, day_name()) + b"\n")
        # while the fetch hung, the records lived in a hidden temporary
        self.assertEqual(len(seen["temporaries"]), 1, seen)
        self.assertFalse(seen["final"], "the day's file was in place before the end")
        self.assertIn(result.content(), kept_records(blocks))
        self.assert_only(proc_cwd, [day_name()])
