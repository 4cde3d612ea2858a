"""Real article pages."""

from . import fixtures as fx
from . import paragraphs
from .case import HarvestTestCase, describe


class CorpusRun(HarvestTestCase):
    """Real, messy article pages. For those whose p elements the test's own
    model of HTML5 tree building follows, the body must match exactly; for
    the others, every plainly written paragraph must be there, in order."""

    @classmethod
    def setUpClass(cls):
        cls.blocks = fx.corpus_blocks()
        cls.result = cls.run_front(cls.blocks, "corpus", doctype=True)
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
                    (self.corpus / name).read_bytes().decode("utf-8"))).encode()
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
                    (self.corpus / name).read_bytes().decode("utf-8"))
                self.assertTrue(wanted)
                cursor = 0
                for para in wanted:
                    found = text.find(para, cursor)
                    self.assertGreaterEqual(found, 0, f"paragraph missing or out of order: "
                                                      f"{para[:200]!r}")
                    cursor = found + len(para)
