// Any bytes as a fetched page: decoded by one of the charsets, parsed,
// and harvested as a run harvests the front page and an article. Beyond the
// sanitizers' findings, it checks what the program promises of the result:
// decoded text is valid UTF-8, and so is every string of the tree, whose
// links are consistent in both directions.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "encoding/encoding.h"
#include "harvest/headline.h"
#include "harvest/page.h"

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

bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t length = 1;
    char32_t c = lead;
    if (lead >= 0xF0) {
      length = 4;
      c = lead & 0x07;
    } else if (lead >= 0xE0) {
      length = 3;
      c = lead & 0x0F;
    } else if (lead >= 0xC0) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0x80) {
      return false;
    }
    if (lead > 0xF4 || i + length > s.size()) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      c = (c << 6) | (next & 0x3F);
    }
    constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

void check(bool holds) {
  if (!holds) {
    __builtin_trap();
  }
}

// Every node's children point back at it, the sibling links agree both
// ways, and every string the tree holds is UTF-8. Template contents, which
// hang outside the tree, are checked as trees of their own. Iterative, as a
// page may nest deep.
void check_tree(const Document& document, const html::Node& root) {
  std::vector<const html::Node*> pending{&root};
  while (!pending.empty()) {
    const html::Node& node = *pending.back();
    pending.pop_back();
    switch (node.type) {
      case html::NodeType::text:
      case html::NodeType::comment:
        check(is_utf8(node.text()));
        break;
      case html::NodeType::element:
        check(is_utf8(document.element_name(node)));
        for (const html::ElementAttribute& attribute : node.attributes()) {
          check(is_utf8(attribute.name) && is_utf8(attribute.value));
        }
        if (const html::Node* content = node.content()) {
          pending.push_back(content);
        }
        break;
      case html::NodeType::doctype:
        check(is_utf8(node.payload.doctype->name) && is_utf8(node.payload.doctype->public_id) &&
              is_utf8(node.payload.doctype->system_id));
        break;
      case html::NodeType::document:
      case html::NodeType::fragment:
        break;
    }
    const html::Node* previous = nullptr;
    for (const html::Node* child = node.first_child; child != nullptr;
         child = child->next_sibling) {
      check(child->parent == &node && child->previous_sibling() == previous);
      pending.push_back(child);
      previous = child;
    }
    check(node.last_child() == previous);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const char* content_type = content_types[data[0] % std::size(content_types)];
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  Text text = encoding::decode_body(std::move(body), content_type);
  if (!is_utf8(text)) {
    __builtin_trap();
  }
  try {
    const Document page = parse_page(std::move(text));
    check_tree(page, page.root());
    std::size_t bytes = 0;
    for (const Element* block : headline_blocks(page)) {
      const Headline headline = read_headline(page, *block);
      bytes += headline.heading.size() + headline.link.value_or("").size();
    }
    const html::TextContents paragraphs = article_paragraphs(page);
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
      bytes += paragraphs[i].size();
    }
    if (bytes == static_cast<std::size_t>(-1)) {
      __builtin_trap();  // keeps the results from being optimised away
    }
  } catch (const Error&) {
    // A page past its tree's memory budget is a failed page, not a fault.
  }
  return 0;
}
