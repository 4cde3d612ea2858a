"""The output's encoding follows the locale."""

import subprocess

from . import fixtures as fx
from .case import HarvestTestCase, describe


def make_latin1_locale(root):
    """en_US.ISO-8859-1 compiled into a folder of our own under `root`
    (LOCPATH)."""
    folder = root / "locales"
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
        locpath = make_latin1_locale(self.world.root)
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
                result = self.run_front(blocks, f"locale-{i}", env=env)
                self.assert_clean_exit(result)
                actual = result.content()
                expected = fx.render([r for b in blocks for r in b.records], codec)
                self.assertIsNotNone(actual)
                if actual != expected:
                    self.fail(describe(expected, actual))
