// Any bytes as a fetched page: decoded by one of the charsets, parsed,
// and harvested as a run harvests the front page and an article. Beyond the
// sanitizers' findings, it checks what the program promises of the result:
// decoded text is valid UTF-8, and so is every string of the tree, whose
// links are consistent in both directions.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/utf8.h"
#include "encoding/encoding.h"
#include "harvest/headline.h"
#include "tests/support/tree_links.h"

namespace {

// The first byte of an input picks the Content-Type the body came with.
constexpr const char* content_types[] = {
    "text/html",
    "text/html; charset=utf-8",
    "text/html; charset=windows-1252",
    "text/html; charset=iso-8859-2",
    "text/html; charset=koi8-r",
    "text/html; charset=shift_jis",
    "text/html; charset=euc-jp",
    "text/html; charset=iso-2022-jp",
    "text/html; charset=gbk",
    "text/html; charset=gb18030",
    "text/html; charset=big5",
    "text/html; charset=euc-kr",
    "text/html; charset=utf-16le",
    "text/html; charset=utf-16be",
    "text/html; charset=x-user-defined",
    "text/html; charset=iso-2022-kr",
    "text/html; charset=\"utf-8\"; x=y",
    "text/html; charset=no-such-charset",
    // Added after the first ones, so that the seeds' first bytes still pick
    // the Content-Types they were written for.
    "text/html; charset=ibm866",
    "text/html; charset=iso-8859-3",
    "text/html; charset=iso-8859-4",
    "text/html; charset=iso-8859-5",
    "text/html; charset=iso-8859-6",
    "text/html; charset=iso-8859-7",
    "text/html; charset=iso-8859-8",
    "text/html; charset=iso-8859-8-i",
    "text/html; charset=iso-8859-10",
    "text/html; charset=iso-8859-13",
    "text/html; charset=iso-8859-14",
    "text/html; charset=iso-8859-15",
    "text/html; charset=iso-8859-16",
    "text/html; charset=koi8-u",
    "text/html; charset=macintosh",
    "text/html; charset=windows-874",
    "text/html; charset=windows-1250",
    "text/html; charset=windows-1251",
    "text/html; charset=windows-1253",
    "text/html; charset=windows-1254",
    "text/html; charset=windows-1255",
    "text/html; charset=windows-1256",
    "text/html; charset=windows-1257",
    "text/html; charset=windows-1258",
    "text/html; charset=x-mac-cyrillic",
};

void check(bool holds) {
  if (!holds) {
    __builtin_trap();
  }
}

// Every string a node holds is UTF-8.
bool holds_utf8(const html::Document& document, const html::Node& node) {
  switch (node.type) {
    case html::NodeType::text:
    case html::NodeType::comment:
      return utf8::is_valid(node.text());
    case html::NodeType::element:
      return utf8::is_valid(document.element_name(node)) &&
             std::ranges::all_of(node.attributes(), [](const html::ElementAttribute& attribute) {
               return utf8::is_valid(attribute.name) && utf8::is_valid(attribute.value);
             });
    case html::NodeType::doctype:
      return utf8::is_valid(node.payload.doctype->name) &&
             utf8::is_valid(node.payload.doctype->public_id) &&
             utf8::is_valid(node.payload.doctype->system_id);
    case html::NodeType::document:
    case html::NodeType::fragment:
      break;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const char* content_type = content_types[data[0] % std::size(content_types)];
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  Text text = encoding::decode_body(std::move(body), content_type);
  check(utf8::is_valid(text));
  try {
    const html::Document page = parse_page(std::move(text));
    // Every link of the tree agrees with the others, and every string in it
    // is UTF-8; more nodes than the arena holds would be a cycle.
    const std::size_t limit = page.arena().used() / sizeof(html::Node) + 1;
    check(test_support::check_links(page.root(), limit, [&](const html::Node& node) {
            return holds_utf8(page, node);
          }) != 0);
    std::size_t bytes = 0;
    for (const html::Element block : headline_blocks(page)) {
      const Headline headline = read_headline(page, block);
      bytes += headline.heading.size() + headline.link.value_or("").size();
    }
    const html::TextContents paragraphs = article_paragraphs(page);
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
      bytes += paragraphs[i].size();
    }
    if (bytes == static_cast<std::size_t>(-1)) {
      __builtin_trap();  // keeps the results from being optimised away
    }
  } catch (const html::BudgetExceeded&) {
    // A page past its tree's memory budget is a failed page, not a fault.
  }
  return 0;
}
