#include "harvest/page.h"

#include <chrono>
#include <csetjmp>
#include <cstdlib>

#include "common/error.h"
#include "harvest/limits.h"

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

// One parse: the text, the tree gumbo built from it, and the memory the tree
// lives in. gumbo's own way of freeing a tree recurses once per level and
// overflows the stack below a million nested elements, so every block gumbo
// asks for comes from here and all of them are freed together. Blocks gumbo
// frees are not reused: it frees little before the end (a parse asks for 1.1
// to 1.3 times what its tree keeps), and the budget bounds the rest.
struct Document::Parse {
  enum class Failure { none, too_large, too_slow, out_of_memory };

  explicit Parse(Text page) : text(std::move(page)) {
    budget = limits::tree_bytes_per_text_byte *
             std::max(text.size(), limits::min_tree_budget / limits::tree_bytes_per_text_byte);
  }
  Parse(const Parse&) = delete;
  Parse& operator=(const Parse&) = delete;
  ~Parse() {
    while (chunks != nullptr) {
      Chunk* previous = chunks->previous;
      std::free(chunks);
      chunks = previous;
    }
  }

  // Called from inside gumbo, which is C: nothing may throw through it, and
  // nothing on the way back to `run` may need destroying. Past the budget,
  // past the deadline, or when memory runs out, it jumps back out.
  static void* allocate(void* self, std::size_t size) noexcept {
    auto& parse = *static_cast<Parse*>(self);
    size = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    if (size > parse.budget - parse.used) {
      parse.give_up(Failure::too_large);
    }
    // The parser allocates for every tag, so this sees even a parse that
    // spends its time scanning a deep stack of open elements. The clock is
    // read only now and then: it costs more than the allocation.
    if (++parse.allocations % clock_interval == 0 &&
        std::chrono::steady_clock::now() > parse.deadline) {
      parse.give_up(Failure::too_slow);
    }
    parse.used += size;
    if (size > parse.left) {
      const std::size_t chunk_size = std::max(size, chunk_bytes) + sizeof(Chunk);
      auto* chunk = static_cast<Chunk*>(std::malloc(chunk_size));
      if (chunk == nullptr) {
        parse.give_up(Failure::out_of_memory);
      }
      chunk->previous = parse.chunks;
      parse.chunks = chunk;
      parse.next = reinterpret_cast<std::byte*>(chunk) + sizeof(Chunk);
      parse.left = chunk_size - sizeof(Chunk);
    }
    void* block = parse.next;
    parse.next += size;
    parse.left -= size;
    return block;
  }
  static void release(void* /*self*/, void* /*block*/) {}

  [[noreturn]] void give_up(Failure why) noexcept {
    failure = why;
    std::longjmp(*escape, 1);
  }

  // gumbo's tree, or null when the parse gave up.
  GumboOutput* run(const GumboOptions& options) {
    deadline = std::chrono::steady_clock::now() + limits::parse_timeout;
    std::jmp_buf back;
    escape = &back;
    if (setjmp(back) != 0) {
      return nullptr;
    }
    return gumbo_parse_with_options(&options, text.data(), text.size());
  }

  std::string why() const {
    switch (failure) {
      case Failure::too_large:
        return "the page's tree would take more than " + std::to_string(budget >> 20) + " MiB";
      case Failure::too_slow:
        return "the page takes more than " + std::to_string(limits::parse_timeout.count()) +
               " s to parse";
      case Failure::out_of_memory:
      case Failure::none:
        break;
    }
    return "out of memory while parsing the page";
  }

  // A block of memory, headed by a link to the one before.
  struct alignas(std::max_align_t) Chunk {
    Chunk* previous;
  };
  static constexpr std::size_t chunk_bytes = std::size_t{1} << 20;
  static constexpr std::size_t clock_interval = 256;

  Text text;  // the tree points into it
  GumboOutput* output = nullptr;
  Chunk* chunks = nullptr;
  std::byte* next = nullptr;
  std::size_t left = 0;
  std::size_t used = 0;
  std::size_t budget = 0;
  std::size_t allocations = 0;
  std::chrono::steady_clock::time_point deadline;
  std::jmp_buf* escape = nullptr;
  Failure failure = Failure::none;
};

Document::Document(Text text) : parse_(std::make_unique<Parse>(std::move(text))) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Parse::allocate;
  options.deallocator = &Parse::release;
  options.userdata = parse_.get();
  // By default every parse error keeps a copy of the open-element stack,
  // which costs gigabytes on a deeply nested page; the errors go unused.
  options.max_errors = 0;
  parse_->output = parse_->run(options);
  if (parse_->output == nullptr) {
    throw Error(parse_->why());
  }
}

Document::Document(Document&& other) noexcept = default;
Document& Document::operator=(Document&& other) noexcept = default;
Document::~Document() = default;

const Element& Document::root() const { return *parse_->output->document; }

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
