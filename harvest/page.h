#pragma once

#include <gumbo.h>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"

// An element of a parsed page: a node of the parser's tree.
using Element = GumboNode;

// A parsed HTML page. It owns its tree; the elements found in it live as long
// as it does.
class Document {
 public:
  explicit Document(Text text);
  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;
  ~Document();

  const Element& root() const;

 private:
  struct Parse;
  // On the heap, so that moving a Document moves nothing the tree points into.
  std::unique_ptr<Parse> parse_;
};

// Builds the tree of any text, however malformed, as a browser would. Fails
// on a page whose tree would take more time or memory than limits.h allows.
Document parse_page(Text text);

// Every element below `from` named `name` (and whose class attribute holds
// `class_token`, when one is given), in document order.
std::vector<const Element*> find_elements(const Element& from, std::string_view name,
                                          std::string_view class_token = {});

// The first element named `name` below `element`, in document order.
const Element* first_element(const Element& element, std::string_view name);

// The value of an attribute, or none when the element lacks it.
std::optional<std::string_view> attribute(const Element& element, const char* name);

// The characters of every text node below `element`, joined in document order.
Text text_content(const Element& element);

// The text contents of every element named `name` below `from`, in document
// order, gathered in one walk. Each is a view into the object, valid while it lives.
class TextContents {
 public:
  TextContents(const Element& from, std::string_view name);

  std::size_t size() const { return spans_.size(); }
  std::string_view operator[](std::size_t i) const {
    return std::string_view(text_).substr(spans_[i].first, spans_[i].second - spans_[i].first);
  }

 private:
  Text text_;  // the text below all matching elements; nested ones share it
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
};
