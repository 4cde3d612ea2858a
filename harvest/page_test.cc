#include "harvest/page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "harvest/headline.h"

namespace {

std::vector<Text> headings(const std::string& html) {
  const Document page = parse_page(html);
  std::vector<Text> texts;
  for (const Element* block : headline_blocks(page)) {
    texts.push_back(read_headline(*block).heading);
  }
  return texts;
}

std::vector<std::string> paragraphs_of(const Element& root) {
  const TextContents paragraphs(root, "p");
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    texts.emplace_back(paragraphs[i]);
  }
  return texts;
}

TEST(FindElements, SelectsBlocksByExactClassToken) {
  const struct {
    const char* html;
    std::vector<Text> headings;
  } cases[] = {
      {"<div class='cont_thumb'>a</div>", {"a"}},
      {"<div class='x cont_thumb y'>a</div>", {"a"}},
      {"<div class='\tcont_thumb\n'>a</div>", {"a"}},
      {"<div class='cont_thumbs'>a</div><div class='xcont_thumb'>b</div>", {}},
      {"<div class='Cont_thumb'>a</div><div class='CONT_THUMB'>b</div>", {}},
      {"<span class='cont_thumb'>a</span><p class='cont_thumb'>b</p>", {}},
      {"<div class=''>a</div><div>b</div>", {}},
      {"<div class='cont_thumb'>outer <div class='cont_thumb'>inner</div> end</div>",
       {"outer inner end", "inner"}},
      {"<div class='cont_thumb'>1</div><table><tr><td><div class='cont_thumb'>2</div></table>",
       {"1", "2"}},
      {"<template><div class='cont_thumb'>hidden</div></template>", {}},
      {"<p>no blocks at all</p>", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(headings(c.html), c.headings) << c.html;
  }
}

TEST(TextContent, JoinsEveryTextNodeAsItIs) {
  const struct {
    const char* html;
    Text text;
  } cases[] = {
      {"<div class='cont_thumb'> a <b>b</b>\n c </div>", " a b\n c "},
      {"<div class='cont_thumb'>x<!-- note -->y</div>", "xy"},
      {"<div class='cont_thumb'><script>var a = '<b>';</script><style>p{}</style></div>",
       "var a = '<b>';p{}"},
      {"<div class='cont_thumb'>a<template>b</template>c</div>", "ac"},
      {"<div class='cont_thumb'>&amp;&lt;&eacute;&#x1F600;&nbsp;</div>",
       "&<\xC3\xA9\xF0\x9F\x98\x80\xC2\xA0"},
      {"<div class='cont_thumb'>\r\nline</div>", "\nline"},
      {"<div class='cont_thumb'><svg><text>in svg</text></svg></div>", "in svg"},
      {"<div class='cont_thumb'></div>", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(headings(c.html), std::vector<Text>{c.text}) << c.html;
  }
}

TEST(FirstElementAndAttribute, FindTheBlocksLink) {
  const struct {
    const char* html = nullptr;
    std::optional<std::string_view> href;  // nullopt: no link, or no href on it
  } cases[] = {
      {"<div class='cont_thumb'><span><a href='deep'>x</a></span><a href='later'></a></div>",
       "deep"},
      {"<div class='cont_thumb'><a>first</a><a href='second'>x</a></div>", std::nullopt},
      {"<div class='cont_thumb'><a href=''>empty</a></div>", ""},
      {"<div class='cont_thumb'><a href>bare</a></div>", ""},
      {"<div class='cont_thumb'><a href=' https://x/?a=1&amp;b=2 '>x</a></div>",
       " https://x/?a=1&b=2 "},
      {"<div class='cont_thumb'>no link</div>", std::nullopt},
  };
  for (const auto& c : cases) {
    const Document page = parse_page(c.html);
    const std::vector<const Element*> blocks = headline_blocks(page);
    ASSERT_EQ(blocks.size(), 1U) << c.html;
    EXPECT_EQ(read_headline(*blocks[0]).link, c.href) << c.html;
  }
}

TEST(TextContents, GathersEveryParagraphInDocumentOrder) {
  const struct {
    const char* html;
    std::vector<std::string> paragraphs;
  } cases[] = {
      {"<nav><p>menu</p></nav><article><p>one <i>1</i></p><p>two\n</p></article><footer><p>"
       "(c)</p></footer>",
       {"menu", "one 1", "two\n", "(c)"}},
      {"<p>unclosed<p>next<div>breaks</div>", {"unclosed", "next"}},
      // A button scopes the open paragraph, so paragraphs can nest.
      {"<p>a<button><p>b</p></button>c</p>", {"abc", "b"}},
      {"<p></p><p><!-- x --></p>", {"", ""}},
      {"<template><p>no</p></template><div>no paragraphs</div>", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paragraphs_of(parse_page(c.html).root()), c.paragraphs) << c.html;
  }
}

// ---------------------------------------------------------------------------
// Hostile pages: depth, and trees that grow faster than their text.

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

// A tree a million deep is walked and freed without recursion. Spans nest
// that deep cheaply: the parser scans its stack for them only rarely.
TEST(HostilePages, AMillionDeepTreeIsWalkedAndFreed) {
  const std::string html = "<div class='cont_thumb'><a href='x'>head</a>" +
                           repeated("<span>", 1'000'000) + "<p>deep <em>text</em></p>" +
                           repeated("</span>", 1'000'000) + " tail</div>";
  const Document page = parse_page(html);
  const std::vector<const Element*> blocks = find_elements(page.root(), "div", "cont_thumb");
  ASSERT_EQ(blocks.size(), 1U);
  EXPECT_EQ(text_content(*blocks[0]), "headdeep text tail");
  EXPECT_EQ(paragraphs_of(page.root()), std::vector<std::string>{"deep text"});
}

// Nested divs make the parser scan its whole stack for every tag: a million
// of them would take hours. The parse gives up at its deadline instead.
TEST(HostilePages, AParseThatWouldTakeHoursFailsAtTheDeadline) {
  EXPECT_THROW(
      {
        try {
          parse_page(repeated("<div>", 1'000'000) + "<p>x</p>");
        } catch (const Error& error) {
          EXPECT_STREQ(error.what(), "the page takes more than 20 s to parse");
          throw;
        }
      },
      Error);
}

// Text that makes the parser reopen many formatting elements in every block
// builds a tree in the square of its length: past the budget the page fails
// instead of taking the machine's memory. Dense markup as large still parses.
TEST(HostilePages, ATreeFarLargerThanItsTextFailsButDenseMarkupParses) {
  std::string bomb = "<div>";
  for (int i = 0; i < 40; ++i) {
    bomb += "<b id=" + std::to_string(i) + ">";
  }
  bomb += "</div>" + repeated("<div>x</div>", 20'000);
  EXPECT_THROW(parse_page(bomb), Error);

  const std::string dense = "<i><i><i>" + repeated("<p>x", 60'000);
  const Document page = parse_page(dense);
  EXPECT_EQ(paragraphs_of(page.root()).size(), 60'000U);
}

// The tree points into the document's text; moving documents around, as a
// vector does when it grows, must not move that text, however short.
TEST(Document, MovingItKeepsItsTreeValid) {
  std::vector<Document> pages;
  for (int i = 0; i < 20; ++i) {
    // NOLINTNEXTLINE(performance-inefficient-vector-operation): the moves are the point
    pages.push_back(parse_page("<p>" + std::to_string(i) + "</p>"));
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(paragraphs_of(pages[static_cast<std::size_t>(i)].root()),
              (std::vector<std::string>{std::to_string(i)}));
  }
}

}  // namespace
