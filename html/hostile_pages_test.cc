// Pages built to make a parser slow or its tree huge: each is either parsed,
// with the paragraph after the hostile part in its tree, or refused by the
// memory budget, which covers the tree and the parser's bookkeeping alike. Either way the parse
// ends; how fast is measured by the Release build (printed here, never asserted).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "html/tree_builder.h"

#ifndef HOSTILE_PAGE_BYTES
#define HOSTILE_PAGE_BYTES (std::size_t{16} << 20)
#endif

namespace html {
namespace {

constexpr std::size_t page_bytes = HOSTILE_PAGE_BYTES;
constexpr bool full_size = page_bytes >= (std::size_t{16} << 20);

enum class Outcome { parsed, refused };

// `unit` repeated until the page holds `bytes` of it.
std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string page;
  page.reserve(bytes + unit.size());
  while (page.size() < bytes) {
    page += unit;
  }
  return page;
}

struct HostilePage {
  const char* name;
  std::function<std::string()> make;  // the hostile part; the paragraph follows it
  Outcome at_16_mib;
  Outcome at_1_mib;
};

void PrintTo(const HostilePage& page, std::ostream* out) { *out << page.name; }

std::vector<HostilePage> hostile_pages() {
  return {
      {"nested_divs", [] { return repeat("<div>", page_bytes); }, Outcome::refused,
       Outcome::parsed},
      // A million nested divs fit the budget, and the paragraph after them is
      // kept, attached at the depth cap.
      {"million_nested_divs",
       [] { return repeat("<div>", std::min(page_bytes, std::size_t{5000000})); }, Outcome::parsed,
       Outcome::parsed},
      {"deep_nested_divs",
       [] { return repeat("<div>", std::min(page_bytes, std::size_t{1000000})); }, Outcome::parsed,
       Outcome::parsed},
      {"nested_list_items", [] { return repeat("<ul><li>", page_bytes); }, Outcome::refused,
       Outcome::parsed},
      {"unclosed_b", [] { return repeat("<b>", page_bytes); }, Outcome::refused, Outcome::parsed},
      // Formatting elements that are all different: each b keeps its own entry
      // in the list of active formatting elements and its own Noah's Ark
      // bucket; each a closes the one before it.
      {"unclosed_distinct_b",
       [] {
         std::string page;
         for (std::size_t n = 0; page.size() < page_bytes; ++n) {
           page += "<b id=" + std::to_string(n) + ">";
         }
         return page;
       },
       Outcome::refused, Outcome::parsed},
      {"unclosed_distinct_a",
       [] {
         std::string page;
         for (std::size_t n = 0; page.size() < page_bytes; ++n) {
           page += "<a id=" + std::to_string(n) + ">";
         }
         return page;
       },
       Outcome::parsed, Outcome::parsed},
      {"nested_tables", [] { return repeat("<table><td>", page_bytes); }, Outcome::refused,
       Outcome::parsed},
      {"reopened_formatting",
       [] {
         std::string page;
         for (std::size_t n = 0; page.size() < page_bytes; ++n) {
           page += "<p><b id=" + std::to_string(n) + ">x</p>";
         }
         return page;
       },
       Outcome::refused, Outcome::refused},
      {"million_attributes",
       [] {
         std::string page = "<div";
         for (std::size_t n = 0; page.size() < page_bytes; ++n) {
           page += " a" + std::to_string(n);
         }
         return page + ">";
       },
       Outcome::refused, Outcome::parsed},
      {"huge_attribute_value",
       [] { return "<div title=\"" + std::string(page_bytes, 'v') + "\">"; }, Outcome::parsed,
       Outcome::parsed},
      {"huge_comment", [] { return "<!--" + std::string(page_bytes, 'c') + "-->"; },
       Outcome::parsed, Outcome::parsed},
      {"huge_text", [] { return std::string(page_bytes, 't'); }, Outcome::parsed, Outcome::parsed},
      // Scope checks with a deep stack: every <div> asks for a p in button scope
      // past a million spans.
      {"object_then_spans_then_divs",
       [] {
         return "<p><object>" + repeat("<span>", page_bytes / 2) + repeat("<div>", page_bytes / 2);
       },
       Outcome::refused, Outcome::parsed},
      // The adoption agency against a deep stack, again and again.
      {"b_div_spans_then_end_b",
       [] {
         return "<b><div>" + repeat("<span>", page_bytes / 8) + repeat("</b>", page_bytes * 7 / 8);
       },
       Outcome::parsed, Outcome::parsed},
      // "Any other end tag" for names the stack lacks, and for unknown names.
      {"unknown_tags_then_other_end_tags",
       [] { return repeat("<foo>", page_bytes / 8) + repeat("</bar>", page_bytes * 7 / 8); },
       Outcome::parsed, Outcome::parsed},
      // Resetting the insertion mode past a deep stack.
      {"spans_then_tables",
       [] {
         return repeat("<span>", page_bytes / 8) + repeat("<table></table>", page_bytes * 7 / 8);
       },
       Outcome::parsed, Outcome::parsed},
      // A list item's search for an open li past a deep stack of divs.
      {"divs_then_list_items",
       [] { return repeat("<div>", page_bytes / 4) + repeat("<li></li>", page_bytes * 3 / 4); },
       Outcome::refused, Outcome::parsed},
      // The adoption agency again and again for an element far back in a long
      // list of formatting elements, each time with a furthest block.
      {"end_a_against_a_long_list",
       [] {
         std::string page = "<a>" + repeat("<div>", page_bytes / 16);
         for (std::size_t n = 0; page.size() < page_bytes / 8; ++n) {
           page += "<b id=" + std::to_string(n) + ">";
         }
         // The cell's marker keeps the paragraph clear of the b elements the
         // text would otherwise reopen.
         return page + repeat("</a>", page_bytes * 7 / 8) + "<table><td>";
       },
       Outcome::parsed, Outcome::parsed},
      // The adoption agency dropping an element from deep in the stack, again
      // and again, under a million open elements.
      {"end_a_dropping_spans_under_a_deep_stack",
       [] {
         return "<a>" + repeat("<span><div>", page_bytes / 16) + repeat("<div>", page_bytes / 11) +
                repeat("</a>", page_bytes * 3 / 4);
       },
       Outcome::parsed, Outcome::parsed},
      // Formatting end tags that find nothing in a long list of formatting elements.
      {"distinct_b_then_end_i",
       [] {
         std::string page;
         for (std::size_t n = 0; page.size() < page_bytes / 16; ++n) {
           page += "<b id=" + std::to_string(n) + ">";
         }
         return page + repeat("</i>", page_bytes * 15 / 16);
       },
       Outcome::parsed, Outcome::parsed},
  };
}

class HostilePages : public testing::TestWithParam<HostilePage> {};

TEST_P(HostilePages, AreParsedOrRefused) {
  const HostilePage& hostile = GetParam();
  const Outcome expected = full_size ? hostile.at_16_mib : hostile.at_1_mib;
  const std::string page = hostile.make() + "<p>after</p>";
  const auto start = std::chrono::steady_clock::now();
  Outcome outcome = Outcome::parsed;
  std::string paragraph;
  try {
    const Document document = parse_document(page);
    const TextContents paragraphs(document, document.root(), "p");
    if (paragraphs.size() > 0) {
      paragraph = paragraphs[paragraphs.size() - 1];
    }
  } catch (const Error& error) {
    outcome = Outcome::refused;
    EXPECT_NE(std::string(error.what()).find("tree would take more than"), std::string::npos)
        << error.what();
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%s: %zu bytes %s in %.2f s\n", hostile.name, page.size(),
              outcome == Outcome::parsed ? "parsed" : "refused", took.count());
  EXPECT_EQ(outcome, expected);
  if (outcome == Outcome::parsed) {
    EXPECT_EQ(paragraph, "after");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostilePages, testing::ValuesIn(hostile_pages()),
                         [](const testing::TestParamInfo<HostilePage>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace html
