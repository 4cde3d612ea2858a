#pragma once

#include <utility>

#include "common/text.h"
#include "html/document.h"
#include "html/tree_builder.h"

// A fetched page as the run sees it: the tree the HTML parser builds of it.
using Document = html::Document;
using Element = html::Node;

// Builds the tree of any text, however malformed, as a browser would. Fails
// on a page whose tree would take more memory than the parser's budget.
inline Document parse_page(Text text) { return html::parse_document(std::move(text)); }
