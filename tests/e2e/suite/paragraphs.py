"""An independent reading of the paragraphs of a real article page.

harvest writes the text content of every p element of the page's HTML5
tree. Python's html.parser is a tokenizer, not an HTML5 tree builder, so
this module rebuilds just enough of the tree-construction rules to follow
p elements: a start tag of a block-level element closes an open p, so does
the end of an element that holds it, and a stray </p> makes an empty p.

Where a page uses markup whose effect on p elements this model does not
reproduce (template, noscript, tables around a bare p, foreign content,
misnested formatting elements around a p, ...), `paragraphs()` reports the
page as unsupported instead of guessing; the suite only compares pages the
model can vouch for.
"""

import html.parser

# Start tags that close an open p ("close a p element" in the HTML5 tree
# construction rules; table only in no-quirks mode, see below).
CLOSES_P = {
    "address", "article", "aside", "blockquote", "center", "details", "dialog",
    "dir", "div", "dl", "fieldset", "figcaption", "figure", "footer", "form",
    "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "main", "menu",
    "nav", "ol", "p", "pre", "listing", "search", "section", "summary", "ul",
    "li", "dd", "dt", "xmp", "plaintext",
}
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
        "meta", "param", "source", "track", "wbr", "image", "keygen", "basefont",
        "bgsound", "frame"}
FORMATTING = {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small",
              "strike", "strong", "tt", "u"}
# End tags that close an open p inside their element (the p has an implied
# end tag); any other end tag meeting an open p is ignored.
CLOSED_AROUND_P = CLOSES_P - {"p", "hr", "xmp", "plaintext"} | {"body", "html", "form"}
# Elements whose effect on the p elements inside or around them this model
# does not reproduce.
UNSUPPORTED = {"template", "noscript", "table", "select", "svg", "math",
               "textarea", "iframe", "noembed", "noframes", "frameset",
               "xmp", "plaintext", "listing", "button", "object", "applet",
               "marquee", "isindex", "rb", "rt", "rp", "ruby"}
# Content that html.parser would otherwise tokenize but HTML5 keeps as text.
RAW_TEXT = {"title", "textarea", "iframe", "noembed", "noframes", "xmp"}


class Unsupported(Exception):
    pass


def _innermost(stack, name):
    return len(stack) - 1 - stack[::-1].index(name)


class _Collector(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []          # open elements (names), simplified
        self.paragraphs = []     # finished p texts
        self.current = None      # list of text pieces of the open p

    # -- p bookkeeping
    def _open_p(self):
        return self.current is not None

    def _close_p(self):
        if self._open_p():
            self.paragraphs.append("".join(self.current))
            self.current = None
            # pop everything up to and including the p
            while self.stack and self.stack.pop() != "p":
                pass

    # -- tokenizer callbacks
    def handle_starttag(self, tag, attrs):
        if tag in UNSUPPORTED:
            raise Unsupported(f"<{tag}>")
        if tag in CLOSES_P:
            self._close_p()
        if tag == "p":
            self.current = []
        if tag in VOID:
            return
        self.stack.append(tag)
        if tag in RAW_TEXT:
            self.set_cdata_mode(tag)

    def handle_startendtag(self, tag, attrs):
        # "<div/>" opens a div in HTML; only void elements end at once.
        self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        if tag == "p":
            if self._open_p():
                self._close_p()
            else:
                self.paragraphs.append("")   # a stray </p> makes an empty p
            return
        if tag not in self.stack:
            return
        if self._open_p() and _innermost(self.stack, tag) < _innermost(self.stack, "p"):
            # the element ends around an open p
            if tag in FORMATTING:
                raise Unsupported(f"</{tag}> across an open p")
            if tag not in CLOSED_AROUND_P:
                return   # an end tag that meets the p on its way up is ignored
            self._close_p()
        while self.stack and self.stack.pop() != tag:
            pass

    def handle_data(self, data):
        if self.stack and self.stack[-1] == "script" and "<!--" in data:
            raise Unsupported("comment-like text in a script")
        if self._open_p():
            self.current.append(data)

    def close(self):
        super().close()
        self._close_p()


def paragraphs(text: str) -> list[str]:
    """The text content of each p element of the page, in document order.
    Raises Unsupported for markup this model can't vouch for."""
    # The HTML input stream turns CR LF and lone CR into LF before
    # tokenizing; html.parser doesn't.
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    collector = _Collector()
    collector.feed(text)
    collector.close()
    return collector.paragraphs


def simple_paragraphs(text: str) -> list[str]:
    """For pages the model above can't follow: the p elements written as
    plain `<p ...>text</p>` in the source, outside comments and elements
    whose content is not markup. Whatever else the page holds, these are
    p elements with exactly that text, in this order."""
    import html
    import re
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    text = re.sub(r"<!--.*?-->", "", text, flags=re.S)
    text = re.sub(r"<(script|style|template|noscript|textarea|title|iframe|noembed|noframes|xmp)"
                  r"\b.*?</\1\s*>", "", text, flags=re.S | re.I)
    found = re.findall(r"<p(?:\s[^<>]*)?>([^<]*)</p\s*>", text, flags=re.I)
    return [html.unescape(t) for t in found if t.strip()]
