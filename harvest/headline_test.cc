#include "harvest/headline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"

namespace {

std::vector<Text> headings(const std::string& html) {
  const html::Document page = parse_page(html);
  std::vector<Text> texts;
  for (const html::Element block : headline_blocks(page)) {
    texts.push_back(read_headline(page, block).heading);
  }
  return texts;
}

std::vector<std::string> paragraphs_of(const std::string& html) {
  const html::Document page = parse_page(html);
  const html::TextContents paragraphs = article_paragraphs(page);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    texts.emplace_back(paragraphs[i]);
  }
  return texts;
}

TEST(HeadlineBlocks, AreDivsWithTheExactClassToken) {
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
      {"<svg><div class='cont_thumb'>breaks out of svg</div></svg>", {"breaks out of svg"}},
      {"<div class=''>a</div><div>b</div>", {}},
      {"<div class='cont_thumb'>outer <div class='cont_thumb'>inner</div> end</div>",
       {"outer inner end", "inner"}},
      {"<div class='cont_thumb'>1</div><table><tr><td><div class='cont_thumb'>2</div></table>",
       {"1", "2"}},
      {"<template><div class='cont_thumb'>hidden</div></template>", {}},
      // A repeated attribute is dropped, and the ones after it are read as written.
      {"<div hidden hidden class='cont_thumb'>kept</div>", {"kept"}},
      {"<p>no blocks at all</p>", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(headings(c.html), c.headings) << c.html;
  }
}

TEST(HeadlineHeading, IsTheBlocksTextAsItIs) {
  const struct {
    const char* html;
    Text text;
  } cases[] = {
      {"<div class='cont_thumb'> a <b>b</b>\n c </div>", " a b\n c "},
      {"<div class='cont_thumb'>x<!-- note -->y</div>", "xy"},
      {"<div class='cont_thumb'><script>var a = '<b>';</script><style>p{}</style></div>",
       "var a = '<b>';p{}"},
      {"<div class='cont_thumb'>a<template>b</template>c</div>", "ac"},
      {"<div class='cont_thumb'>&amp;&lt;&eacute;&#x1F600;&nbsp;&notit;</div>",
       "&<\xC3\xA9\xF0\x9F\x98\x80\xC2\xA0\xC2\xACit;"},
      {"<div class='cont_thumb'>\r\nline\rnext</div>", "\nline\nnext"},
      // Controls and noncharacters stay as they are; a reference to a C1
      // control means the windows-1252 character where it has one.
      {"<div class='cont_thumb'>\x01\x7f\xC2\x81\xEF\xB7\x90&#x81;&#x80;.</div>",
       "\x01\x7f\xC2\x81\xEF\xB7\x90\xC2\x81\xE2\x82\xAC."},
      {"<div class='cont_thumb'><svg><text>in svg</text></svg></div>", "in svg"},
      {"<div class='cont_thumb'></div>", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(headings(c.html), std::vector<Text>{c.text}) << c.html;
  }
}

TEST(HeadlineHeading, DropsNulCharacters) {
  EXPECT_EQ(headings(std::string("<div class='cont_thumb'>a\0b</div>", 33)),
            std::vector<Text>{"ab"});
}

TEST(HeadlineLink, IsTheHrefOfTheFirstLink) {
  const struct {
    const char* html = nullptr;
    std::optional<std::string_view> href;  // nullopt: no link, or no href on it
  } cases[] = {
      {"<div class='cont_thumb'><span><a href='deep'>x</a></span><a href='later'></a></div>",
       "deep"},
      {"<div class='cont_thumb'><a>first</a><a href='second'>x</a></div>", std::nullopt},
      {"<div class='cont_thumb'><a href=''>empty</a></div>", ""},
      {"<div class='cont_thumb'><a href>bare</a></div>", ""},
      {"<div class='cont_thumb'><a data-x data-x href='after-a-repeat'>x</a></div>",
       "after-a-repeat"},
      {"<div class='cont_thumb'><a href=' https://x/?a=1&amp;b=2&copy=3 '>x</a></div>",
       " https://x/?a=1&b=2&copy=3 "},
      {"<div class='cont_thumb'><a HREF='upper'>x</a></div>", "upper"},
      {"<div class='cont_thumb'>no link</div>", std::nullopt},
  };
  for (const auto& c : cases) {
    const html::Document page = parse_page(c.html);
    const std::vector<html::Element> blocks = headline_blocks(page);
    ASSERT_EQ(blocks.size(), 1U) << c.html;
    EXPECT_EQ(read_headline(page, blocks[0]).link, c.href) << c.html;
  }
}

TEST(ArticleParagraphs, AreEveryParagraphInDocumentOrder) {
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
      // A legacy doctype means quirks mode, where a table does not close the
      // paragraph; in standards mode it does, and the text after it is not in it.
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"
       "<p>before<table><tr><td>cell</td></tr></table>after</p>",
       {"beforecellafter"}},
      {"<!DOCTYPE html><p>before<table><tr><td>cell</td></tr></table>after</p>", {"before", ""}},
      // Text right before the end of a form stays inside it.
      {"<form><p>in form</form>after", {"in form"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paragraphs_of(c.html), c.paragraphs) << c.html;
  }
}

// The tree points into the document's text; moving documents around, as a
// vector does when it grows, must not move that text, however short.
TEST(Document, MovingItKeepsItsTreeValid) {
  std::vector<html::Document> pages;
  for (int i = 0; i < 20; ++i) {
    // NOLINTNEXTLINE(performance-inefficient-vector-operation): the moves are the point
    pages.push_back(parse_page("<p>" + std::to_string(i) + "</p>"));
  }
  for (int i = 0; i < 20; ++i) {
    const html::TextContents paragraphs = article_paragraphs(pages[static_cast<std::size_t>(i)]);
    ASSERT_EQ(paragraphs.size(), 1U);
    EXPECT_EQ(paragraphs[0], std::to_string(i));
  }
}

// A page past the parser's memory budget is refused with the parser's own
// error: an Error, so the run fails that page's block (or, on the front page,
// the run) as it does an unreachable page.
TEST(ParsePage, RefusesAPageOverTheParsersBudgetWithItsOwnError) {
  // A text and a comment every 8 bytes make two nodes of 64 bytes: a tree 16
  // times the page, past the budget of 8 times (and past its floor of 128 MiB).
  std::string page;
  while (page.size() < (std::size_t{9} << 20)) {
    page += "a<!---->";
  }
  try {
    parse_page(page);
    FAIL() << "parsed";
  } catch (const Error& error) {
    EXPECT_NE(dynamic_cast<const html::BudgetExceeded*>(&error), nullptr) << error.what();
    EXPECT_EQ(error.exit_status(), 1);
  }
  // As many bytes of text alone are one text node.
  EXPECT_NO_THROW(parse_page(std::string(page.size(), 'a')));
}

}  // namespace
