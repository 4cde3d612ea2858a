#pragma once

#include <cstddef>
#include <string_view>

#include "common/text.h"
#include "html/budget_exceeded.h"
#include "html/document.h"

namespace html {

// The most a page's tree and the parser's bookkeeping may take together: 8
// bytes per byte of page, and never less than 128 MiB, which a million nested
// elements need (they are all on the stack of open elements).
std::size_t tree_budget(std::size_t page_size);

// Builds the tree of any page, however malformed, as the HTML standard's tree
// construction does with scripting disabled. `page` must be valid UTF-8.
// Throws BudgetExceeded when the tree would take more than `budget` bytes.
Document parse_document(Text page, std::size_t budget);
inline Document parse_document(Text page) {
  const std::size_t budget = tree_budget(page.size());
  return parse_document(std::move(page), budget);
}

// The HTML fragment parsing algorithm: the nodes `page` makes as the contents
// of an element named `context` in namespace `ns`, as the document's children.
Document parse_fragment(Text page, std::string_view context, Namespace ns);

}  // namespace html
