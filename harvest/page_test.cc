#include "harvest/page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<Text> headings(const std::string& html) {
  const Document page = parse_page(html);
  std::vector<Text> texts;
  for (const Element* block : find_elements(page.root(), "div", "cont_thumb")) {
    texts.push_back(text_content(*block));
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
    const std::vector<const Element*> blocks = find_elements(page.root(), "div", "cont_thumb");
    ASSERT_EQ(blocks.size(), 1U) << c.html;
    const Element* link = first_element(*blocks[0], "a");
    const std::optional<std::string_view> href =
        link == nullptr ? std::nullopt : attribute(*link, "href");
    EXPECT_EQ(href, c.href) << c.html;
  }
}

TEST(TextContents, GathersEveryParagraphInDocumentOrder) {
  const struct {
    const char* html;
    std::vector<std::string_view> paragraphs;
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
    const Document page = parse_page(c.html);
    const TextContents paragraphs(page.root(), "p");
    std::vector<std::string_view> texts;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
      texts.push_back(paragraphs[i]);
    }
    EXPECT_EQ(texts, c.paragraphs) << c.html;
  }
}

}  // namespace
