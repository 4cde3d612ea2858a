#include "harvest/page.h"

#include "common/error.h"

namespace {

GumboTag tag_named(std::string_view name) {
  const GumboTag tag = gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
  if (tag == GUMBO_TAG_UNKNOWN) {
    throw Error("no such HTML element: " + std::string(name));
  }
  return tag;
}

bool is_element_named(const GumboNode& node, GumboTag tag) {
  return node.type == GUMBO_NODE_ELEMENT && node.v.element.tag == tag;
}

bool is_text(const GumboNode& node) {
  return node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_WHITESPACE ||
         node.type == GUMBO_NODE_CDATA;
}

bool is_ascii_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool has_class_token(const GumboNode& element, std::string_view token) {
  const std::optional<std::string_view> classes = attribute(element, "class");
  if (!classes) {
    return false;
  }
  std::string_view rest = *classes;
  while (!rest.empty()) {
    std::size_t start = 0;
    while (start < rest.size() && is_ascii_whitespace(rest[start])) {
      ++start;
    }
    std::size_t end = start;
    while (end < rest.size() && !is_ascii_whitespace(rest[end])) {
      ++end;
    }
    if (rest.substr(start, end - start) == token) {
      return true;
    }
    rest.remove_prefix(end);
  }
  return false;
}

// The children a walk descends into. A template's contents belong to a
// fragment of their own, not to the page, so a template has none here.
const GumboVector* children_of(const GumboNode& node) {
  if (node.type == GUMBO_NODE_ELEMENT) {
    return &node.v.element.children;
  }
  if (node.type == GUMBO_NODE_DOCUMENT) {
    return &node.v.document.children;
  }
  return nullptr;
}

enum class Walk { go_on, stop };

// Visits every node below `from` in document order, calling `enter` on the
// way down and `leave` once a node's children are done. Iterative, so that a
// page nested a million deep costs heap, not the stack.
template <typename Enter, typename Leave>
void walk(const GumboNode& from, Enter enter, Leave leave) {
  struct Frame {
    const GumboNode* node;
    unsigned next_child;
  };
  std::vector<Frame> stack{{&from, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const GumboVector* children = children_of(*top.node);
    if (children == nullptr || top.next_child == children->length) {
      if (stack.size() > 1) {
        leave(*top.node);
      }
      stack.pop_back();
      continue;
    }
    const auto& child = *static_cast<const GumboNode*>(children->data[top.next_child++]);
    if (enter(child) == Walk::stop) {
      return;
    }
    stack.push_back({&child, 0});
  }
}

void ignore(const GumboNode& /*node*/) {}

}  // namespace

void Document::OutputDeleter::operator()(GumboOutput* output) const {
  gumbo_destroy_output(&kGumboDefaultOptions, output);
}

Document::Document(Text text) : text_(std::move(text)) {
  GumboOptions options = kGumboDefaultOptions;
  // By default every parse error keeps a copy of the open-element stack,
  // which costs gigabytes on a deeply nested page; the errors go unused.
  options.max_errors = 0;
  output_.reset(gumbo_parse_with_options(&options, text_.data(), text_.size()));
  if (!output_) {
    throw Error("the page could not be parsed");
  }
}

Document parse_page(Text text) { return Document(std::move(text)); }

std::vector<const Element*> find_elements(const Element& from, std::string_view name,
                                          std::string_view class_token) {
  const GumboTag tag = tag_named(name);
  std::vector<const Element*> found;
  auto enter = [&](const GumboNode& node) {
    if (is_element_named(node, tag) &&
        (class_token.empty() || has_class_token(node, class_token))) {
      found.push_back(&node);
    }
    return Walk::go_on;
  };
  walk(from, enter, ignore);
  return found;
}

const Element* first_element(const Element& element, std::string_view name) {
  const GumboTag tag = tag_named(name);
  const Element* found = nullptr;
  auto enter = [&](const GumboNode& node) {
    if (is_element_named(node, tag)) {
      found = &node;
      return Walk::stop;
    }
    return Walk::go_on;
  };
  walk(element, enter, ignore);
  return found;
}

std::optional<std::string_view> attribute(const Element& element, const char* name) {
  if (element.type != GUMBO_NODE_ELEMENT) {
    return std::nullopt;
  }
  const GumboAttribute* found = gumbo_get_attribute(&element.v.element.attributes, name);
  if (found == nullptr) {
    return std::nullopt;
  }
  return found->value;
}

Text text_content(const Element& element) {
  Text text;
  auto enter = [&](const GumboNode& node) {
    if (is_text(node)) {
      text += node.v.text.text;
    }
    return Walk::go_on;
  };
  walk(element, enter, ignore);
  return text;
}

TextContents::TextContents(const Element& from, std::string_view name) {
  const GumboTag tag = tag_named(name);
  // Text is gathered only while inside a matching element; an element nested
  // in another one takes its span of the outer one's text.
  std::vector<std::size_t> open;
  auto enter = [&](const GumboNode& node) {
    if (is_element_named(node, tag)) {
      open.push_back(spans_.size());
      spans_.emplace_back(text_.size(), text_.size());
    } else if (!open.empty() && is_text(node)) {
      text_ += node.v.text.text;
    }
    return Walk::go_on;
  };
  auto leave = [&](const GumboNode& node) {
    if (is_element_named(node, tag)) {
      spans_[open.back()].second = text_.size();
      open.pop_back();
    }
  };
  walk(from, enter, leave);
}
