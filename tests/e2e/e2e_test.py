#!/usr/bin/env python3
"""End-to-end tests of harvest: the real binary against real HTTPS
servers (nginx and a few Python peers) on loopback, inside a network and
mount namespace this script makes for itself.

    python3 tests/e2e/e2e_test.py --binary build/harvest [-k PATTERN] [--keep]

Needs root (or unprivileged user namespaces, then --map-root-user is
used) and Debian's nginx-light, openssl, iproute2, util-linux, mount,
brotli and locales. Prints one line per test and a closing line
"N passed, N failed"; exits non-zero on any failure.
"""

import argparse
import os
import shutil
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
INSIDE = "HARVEST_E2E_INSIDE"
# Proxy variables would send libcurl elsewhere; the namespace has no proxy.
PROXY_VARIABLES = ["http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                   "all_proxy", "NO_PROXY", "no_proxy", "SSL_CERT_FILE", "SSL_CERT_DIR",
                   "CURL_CA_BUNDLE"]


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=str(REPO / "build" / "harvest"))
    parser.add_argument("--corpus", default=None,
                        help="folder of real article pages (default: ../shared/corpus/articles "
                             "from the project; without one, the run over real pages is "
                             "skipped)")
    parser.add_argument("-k", dest="patterns", action="append", default=[],
                        help="only tests whose name holds this text")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    return parser.parse_args()


def find_corpus(option):
    """The folder of real article pages: --corpus, or shared/corpus/articles
    beside the project where there is one (CI has it, a user's clone need
    not); None when neither is there."""
    if option:
        if not Path(option, "001.html").exists():
            sys.exit(f"e2e: no article pages in {option}")
        return Path(option).resolve()
    beside = REPO.parent / "shared" / "corpus" / "articles"
    return beside.resolve() if (beside / "001.html").exists() else None


def enter_namespace():
    """Re-execute this script in new network, mount and pid namespaces.
    util-linux unshare makes mount propagation private, so our bind mounts
    never reach the real /etc."""
    for tool in ("unshare", "nginx", "openssl", "ip", "brotli", "localedef", "mount"):
        if not shutil.which(tool, path="/usr/sbin:/usr/bin:/sbin:/bin"):
            sys.exit(f"e2e: {tool} is missing (Debian packages: nginx-light openssl iproute2 "
                     "util-linux mount brotli locales)")
    # A pid namespace too: this script is its init, so whatever it started
    # (nginx above all) dies with it, even when it is killed itself.
    argv = ["unshare", "--net", "--mount", "--pid", "--fork", "--kill-child", "--mount-proc"]
    if os.geteuid() != 0:
        argv.append("--map-root-user")
    env = {k: v for k, v in os.environ.items() if k not in PROXY_VARIABLES}
    env[INSIDE] = "1"
    env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin:" + env.get("PATH", "")
    os.execvpe("unshare", argv + [sys.executable, str(Path(__file__).resolve()), *sys.argv[1:]],
               env)


class CountingResult(unittest.TextTestResult):
    """Counts subtests one by one, so the closing line says how many of
    the table's rows passed."""

    def __init__(self, *args, **kw):
        super().__init__(*args, **kw)
        self.passed = self.failed = 0
        self.with_subtests = set()

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        self.with_subtests.add(test.id())
        if err is None:
            self.passed += 1
        else:
            self.failed += 1

    def addSuccess(self, test):
        super().addSuccess(test)
        if test.id() not in self.with_subtests:
            self.passed += 1

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.failed += 1

    def addError(self, test, err):
        super().addError(test, err)
        self.failed += 1


def select(suite, patterns):
    if not patterns:
        return suite
    chosen = unittest.TestSuite()
    for test in _flatten(suite):
        if any(p in test.id() for p in patterns):
            chosen.addTest(test)
    return chosen


def _flatten(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from _flatten(item)
        else:
            yield item


def main():
    args = parse_args()
    binary = Path(args.binary).resolve()
    if not os.access(binary, os.X_OK):
        sys.exit(f"e2e: no executable at {binary}")
    corpus = find_corpus(args.corpus)
    if os.environ.get(INSIDE) != "1":
        enter_namespace()

    sys.path.insert(0, str(HERE))
    sys.dont_write_bytecode = True   # leave no __pycache__ in the source tree
    import fixtures
    import harness
    import suite

    served = fixtures.served()
    tests = unittest.defaultTestLoader.loadTestsFromModule(suite)
    if corpus is None:
        print("e2e: skipped the run over real pages (CorpusRun): "
              "no ../shared/corpus/articles beside the project", flush=True)
        tests = unittest.TestSuite(t for t in _flatten(tests)
                                   if not isinstance(t, suite.CorpusRun))
    else:
        served += fixtures.corpus_served(corpus)
    world = harness.World(binary, served, fixtures.redirects())
    suite.WORLD, suite.CORPUS_DIR = world, corpus
    try:
        world.start()
        tests = select(tests, args.patterns)
        runner = unittest.TextTestRunner(stream=sys.stdout, verbosity=2,
                                         resultclass=CountingResult)
        result = runner.run(tests)
    finally:
        world.stop()
        if args.keep:
            print(f"e2e: kept {world.root}")
        else:
            shutil.rmtree(world.root, ignore_errors=True)
    print(f"{result.passed} passed, {result.failed} failed")
    sys.exit(0 if result.failed == 0 and result.passed > 0 else 1)


if __name__ == "__main__":
    main()
