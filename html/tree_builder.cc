#include "html/tree_builder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory_resource>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/ascii.h"
#include "common/error.h"
#include "common/utf8.h"
#include "html/budget_exceeded.h"
#include "html/foreign_attributes.h"
#include "html/quirks.h"
#include "html/tag_sets.h"
#include "html/token.h"
#include "html/tokenizer.h"

namespace html {
namespace {

using T = Tag;

// Deeper than this on the stack of open elements, an element is attached to
// the open element at this depth instead, as browsers do, so that nothing
// that walks the tree recursively overflows.
constexpr std::size_t max_depth = 512;

constexpr std::uint8_t in_formatting_list = 1;
constexpr std::uint8_t html_integration_point = 2;

enum class Mode : std::uint8_t {
  initial,
  before_html,
  before_head,
  in_head,
  in_head_noscript,
  after_head,
  in_body,
  text,
  in_table,
  in_table_text,
  in_caption,
  in_column_group,
  in_table_body,
  in_row,
  in_cell,
  in_template,
  after_body,
  in_frameset,
  after_frameset,
  after_after_body,
  after_after_frameset,
};

// A run of characters, and whether it lies in the page (else it must be copied).
struct Chars {
  std::string_view text;
  bool stable = false;
};

constexpr char null_char[1] = {'\0'};

std::size_t whitespace_prefix(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && ascii::is_whitespace(text[n])) {
    ++n;
  }
  return n;
}

bool all_whitespace(std::string_view text) { return whitespace_prefix(text) == text.size(); }

bool is_mathml_text_integration_point(const Node& node) {
  return node.ns == Namespace::mathml &&
         tag_sets::mathml_text_integration_points.contains(node.tag);
}

// Where a node goes: inside `parent`, before `before` (at the end when null).
struct Location {
  Node* parent;
  Node* before;
};

// What makes elements of the list of active formatting elements equal for
// the Noah's Ark clause: markers before them (only those after the last one
// count), tag, namespace and attributes, sorted so that their order does not
// matter. Ordered, not hashed, so that no choice of attributes makes many
// unequal elements share a bucket.
struct ArkKey {
  std::uint32_t level;
  Tag tag;
  Namespace ns;
  std::span<const ElementAttribute* const> attributes;  // by namespace, name, value
};

bool attribute_before(const ElementAttribute* x, const ElementAttribute* y) {
  return std::tie(x->ns, x->name, x->value) < std::tie(y->ns, y->name, y->value);
}

struct ArkOrder {
  bool operator()(const ArkKey& a, const ArkKey& b) const {
    if (std::tie(a.level, a.tag, a.ns) != std::tie(b.level, b.tag, b.ns)) {
      return std::tie(a.level, a.tag, a.ns) < std::tie(b.level, b.tag, b.ns);
    }
    return std::lexicographical_compare(a.attributes.begin(), a.attributes.end(),
                                        b.attributes.begin(), b.attributes.end(), attribute_before);
  }
};

// A class of equal elements: its entries in list order, and the sorted
// attributes its key points at (the buffer moves with the vector).
struct ArkClass {
  std::pmr::vector<const ElementAttribute*> attributes;
  std::pmr::vector<Node*> entries;
};
using Ark = std::pmr::map<ArkKey, ArkClass, ArkOrder>;

// An entry of the list of active formatting elements; a null node is a marker.
struct Formatting {
  Node* node;
  Ark::iterator ark;    // the entry's class of equal elements
  std::uint32_t level;  // markers before it
};

// A set of the slots of the stack of open elements, kept as a Fenwick tree
// over them, so that counting the members below a slot and finding the one
// with so many below take O(log n) steps however many slots lie between.
// Slots are added and dropped at the top only, in O(1) steps on average.
//
// While every slot is a member, ranks are slots and the tree is not needed;
// on most pages that holds for the live slots throughout, and most questions
// about the special ones are about the top. So the tree is built (in O(n)
// steps) only when a question first needs it, and kept from then on.
class SlotSet {
 public:
  explicit SlotSet(std::pmr::memory_resource* memory) : tree_(memory), member_(memory) {}

  std::size_t size() const { return size_; }
  bool contains(std::size_t slot) const { return member_[slot] != 0; }

  // A new slot at the top, in the set or not.
  void push_back(bool member) {
    member_.push_back(member ? 1 : 0);
    size_ += member ? 1 : 0;
    if (index_ == Index::unbuilt) {
      return;
    }
    const std::size_t node = tree_.size() + 1;
    std::uint32_t sum = member ? 1 : 0;
    // The node covers (node - lowest_bit(node), node]: the nodes that cover
    // its lower part are below it.
    for (std::size_t below = node - 1; below > node - lowest_bit(node);
         below -= lowest_bit(below)) {
      sum += tree_[below - 1];
    }
    tree_.push_back(sum);
  }

  void pop_back() {
    size_ -= member_.back();
    member_.pop_back();
    if (index_ == Index::built) {
      tree_.pop_back();
    }
    if (selected_slot_ >= member_.size()) {
      selected_slot_ = none;
    }
  }

  void set(std::size_t slot, bool member) {
    if (contains(slot) == member) {
      return;
    }
    selected_slot_ = none;
    member_[slot] = member ? 1 : 0;
    size_ = member ? size_ + 1 : size_ - 1;
    if (index_ == Index::unbuilt) {
      return;
    }
    for (std::size_t node = slot + 1; node <= tree_.size(); node += lowest_bit(node)) {
      tree_[node - 1] = member ? tree_[node - 1] + 1 : tree_[node - 1] - 1;
    }
  }

  // The members below `slot` (a slot, or the one above the top).
  std::size_t rank(std::size_t slot) const {
    if (slot >= member_.size()) {
      return size_;
    }
    if (slot + 1 == member_.size()) {
      return size_ - member_[slot];  // the top slot, the one most asked about
    }
    if (size_ == member_.size()) {
      return slot;
    }
    build();
    std::size_t count = 0;
    for (std::size_t node = slot; node > 0; node -= lowest_bit(node)) {
      count += tree_[node - 1];
    }
    return count;
  }

  // The member with `rank` members below it; rank < size(). The last answer
  // is kept until a slot below it changes: a deep stack asks for the same
  // rank (the depth cap's) again and again.
  std::size_t select(std::size_t rank) {
    if (selected_slot_ != none && selected_rank_ == rank) {
      return selected_slot_;
    }
    selected_rank_ = rank;
    selected_slot_ = find(rank);
    return selected_slot_;
  }

  // The highest member below `slot`, or none.
  std::optional<std::size_t> below(std::size_t slot) const {
    const std::size_t count = rank(slot);
    return count == 0 ? std::nullopt : std::optional(find(count - 1));
  }

  // The lowest member at `slot` or above, or none.
  std::optional<std::size_t> from(std::size_t slot) const {
    const std::size_t count = rank(slot);
    return count == size_ ? std::nullopt : std::optional(find(count));
  }

 private:
  static constexpr std::size_t none = ~std::size_t{0};
  enum class Index : std::uint8_t { unbuilt, built };

  static std::size_t lowest_bit(std::size_t node) { return node & (~node + 1); }

  // Each node adds itself into the one node above that covers it.
  void build() const {
    if (index_ == Index::built) {
      return;
    }
    tree_.assign(member_.begin(), member_.end());
    for (std::size_t node = 1; node <= tree_.size(); ++node) {
      const std::size_t parent = node + lowest_bit(node);
      if (parent <= tree_.size()) {
        tree_[parent - 1] += tree_[node - 1];
      }
    }
    index_ = Index::built;
  }

  std::size_t find(std::size_t rank) const {
    if (size_ == member_.size()) {
      return rank;
    }
    build();
    std::size_t slot = 0;
    for (std::size_t step = std::bit_floor(tree_.size()); step > 0; step >>= 1) {
      if (slot + step <= tree_.size() && tree_[slot + step - 1] <= rank) {
        slot += step;
        rank -= tree_[slot - 1];
      }
    }
    return slot;
  }

  // Built by the first question that needs it, which does not change the set.
  mutable std::pmr::vector<std::uint32_t> tree_;
  mutable Index index_ = Index::unbuilt;
  std::pmr::vector<std::uint8_t> member_;
  std::size_t size_ = 0;
  std::size_t selected_rank_ = 0;
  std::size_t selected_slot_ = none;
};

class TreeBuilder {
 public:
  TreeBuilder(Document& document, std::chrono::nanoseconds time_budget)
      : doc_(document),
        memory_(document.arena().bookkeeping()),
        tokenizer_(document.page(), memory_),
        time_budget_(time_budget),
        deadline_(std::chrono::steady_clock::now() + time_budget) {
    by_tag_.resize(known_tag_count);
    foreign_by_tag_.resize(known_tag_count);
    formatting_by_tag_.resize(known_tag_count);
  }

  // Sets the parser up for the fragment parsing algorithm: the page is the
  // contents of an element named `context` (in `ns`), which the tree lacks.
  void start_fragment(std::string_view context, Namespace ns) {
    context_ = new_node(NodeType::element);
    context_->ns = ns;
    // Tags are interned by the name the tokenizer gives: lower-case.
    std::string name(context);
    std::transform(name.begin(), name.end(), name.begin(), ascii::to_lower);
    context_->tag = doc_.intern(name, Document::Lifetime::transient);
    if (ns == Namespace::svg && tag_sets::svg_html_integration_points.contains(context_->tag)) {
      context_->builder_flags |= html_integration_point;
    }
    if (ns == Namespace::html) {
      tokenizer_.switch_to(tag_sets::tokenizer_state_for(context_->tag));
    }
    Node* html = new_node(NodeType::element);
    html->tag = T::html;
    link({&doc_.root(), nullptr}, html);
    push(html);
    if (context_->is(T::template_)) {
      template_modes_.push_back(Mode::in_template);
    }
    reset_insertion_mode();
  }

  // The fragment's nodes become the document's children.
  void finish_fragment() {
    Node* html = doc_.root().first_child;
    detach(html);
    while (html->first_child != nullptr) {
      append(&doc_.root(), html->first_child);
    }
  }

  void run() {
    for (;;) {
      const Node* adjusted = adjusted_current();
      tokenizer_.set_cdata_allowed(adjusted != nullptr && adjusted->ns != Namespace::html);
      Token token = tokenizer_.next();
      if (--tokens_until_clock_ == 0) {
        check_time();
      }
      process(token);
      if (token.type == TokenType::end_of_file) {
        // Each open template hands the end of the file back to be handled
        // again in the mode it leaves: a loop, however many are open.
        while (end_of_file_again_) {
          end_of_file_again_ = false;
          reprocess(token);
        }
        // Stopping parsing pops every open element, which completes an open option.
        while (!stack_.empty()) {
          pop();
        }
        return;
      }
    }
  }

 private:
  // Reading the clock once per so many tokens keeps its cost off real pages.
  static constexpr std::uint32_t tokens_per_clock = 1024;

  void check_time() {
    tokens_until_clock_ = tokens_per_clock;
    if (std::chrono::steady_clock::now() > deadline_) {
      throw BudgetExceeded(
          "the page's parse would take longer than " +
          std::to_string(
              std::chrono::duration_cast<std::chrono::milliseconds>(time_budget_).count()) +
          " ms");
    }
  }

  // ---- The stack of open elements, indexed so that no question about it
  // needs a walk. An element's key is its slot in stack_ plus one, so
  // comparing keys compares positions. An element removed from the middle
  // of the stack leaves a dead slot instead of moving every slot above it;
  // open_ holds the live slots, so that depths and neighbours on the stack
  // count open elements only, and dead slots go once they reach the top.
  //
  // Each list below holds the open elements of one kind (of a tag, the HTML
  // ones, the special ones, ...), threaded through their slots in stack
  // order, so that the topmost is at hand and any member leaves in O(1).

  enum ListKind : std::uint8_t { same_tag, html_open, special, list_item_stop, boundary, kinds };
  // A member's neighbours in one list, by key (zero: none).
  struct Link {
    std::uint32_t below = 0;
    std::uint32_t above = 0;
  };
  // The lists an element belongs to while open: each one's topmost key, or null.
  using Lists = std::array<std::uint32_t*, kinds>;

  std::uint32_t* per_tag(std::pmr::vector<std::uint32_t>& table, Tag tag) {
    const auto index = static_cast<std::size_t>(tag);
    if (index >= table.size()) {
      table.resize(index + 1);
    }
    return &table[index];
  }

  // The lists as bits, one per ListKind.
  using KindSet = std::uint8_t;
  static constexpr KindSet bit(ListKind kind) { return static_cast<KindSet>(1U << kind); }

  // Every push and pop asks which lists an element belongs to, so for the
  // HTML elements of the known tags the answers are worked out once.
  static KindSet html_kinds(Tag tag) {
    static constexpr auto known = [] {
      std::array<KindSet, known_tag_count> table{};
      for (std::size_t i = 0; i < known_tag_count; ++i) {
        const auto known_tag = static_cast<Tag>(i);
        KindSet set = bit(same_tag) | bit(html_open);
        if (tag_sets::special.contains(known_tag)) {
          set |= bit(special);
        }
        if (tag_sets::list_item_stop.contains(known_tag)) {
          set |= bit(list_item_stop);
        }
        if (tag_sets::scope.contains(known_tag)) {
          set |= bit(boundary);
        }
        table[i] = set;
      }
      return table;
    }();
    const auto index = static_cast<std::size_t>(tag);
    return index < known_tag_count ? known[index] : KindSet{bit(same_tag) | bit(html_open)};
  }

  static KindSet kinds_of(const Node* element) {
    if (element->ns == Namespace::html) {
      return html_kinds(element->tag);
    }
    const tag_sets::TagSet& special_foreign =
        element->ns == Namespace::mathml ? tag_sets::special_mathml : tag_sets::special_svg;
    return special_foreign.contains(element->tag)
               ? KindSet{bit(same_tag) | bit(special) | bit(list_item_stop) | bit(boundary)}
               : bit(same_tag);
  }

  // The topmost key of one of the lists `element` belongs to.
  std::uint32_t* list_top(ListKind kind, const Node* element) {
    switch (kind) {
      case same_tag:
        return per_tag(element->ns == Namespace::html ? by_tag_ : foreign_by_tag_, element->tag);
      case html_open:
        return &html_open_;
      case special:
        return &special_;
      case list_item_stop:
        return &list_item_stops_;
      case boundary:
      case kinds:
        break;
    }
    return &boundaries_;
  }

  static ListKind lowest_kind(KindSet set) {
    return static_cast<ListKind>(std::countr_zero(static_cast<unsigned>(set)));
  }

  Lists lists_of(const Node* element) {
    Lists lists{};
    for (KindSet set = kinds_of(element); set != 0; set &= static_cast<KindSet>(set - 1)) {
      const ListKind kind = lowest_kind(set);
      lists[kind] = list_top(kind, element);
    }
    return lists;
  }

  // Threads `key` into a list between two of its members (or its ends).
  void link_between(ListKind kind, std::uint32_t* top, std::uint32_t below, std::uint32_t above,
                    std::uint32_t key) {
    links_[key - 1][kind] = {below, above};
    if (below != 0) {
      links_[below - 1][kind].above = key;
    }
    if (above != 0) {
      links_[above - 1][kind].below = key;
    } else {
      *top = key;
    }
  }

  void unlink(ListKind kind, std::uint32_t* top, std::uint32_t key) {
    const Link link = links_[key - 1][kind];
    if (link.below != 0) {
      links_[link.below - 1][kind].above = link.above;
    }
    if (link.above != 0) {
      links_[link.above - 1][kind].below = link.below;
    } else {
      *top = link.below;
    }
  }

  void unlink_all(const Node* element) {
    for (KindSet set = kinds_of(element); set != 0; set &= static_cast<KindSet>(set - 1)) {
      const ListKind kind = lowest_kind(set);
      unlink(kind, list_top(kind, element), element->builder_key);
    }
  }

  void push(Node* element) {
    const auto key = static_cast<std::uint32_t>(stack_.size() + 1);
    element->builder_key = key;
    stack_.push_back(element);
    links_.emplace_back();
    const KindSet set = kinds_of(element);
    for (KindSet rest = set; rest != 0; rest &= static_cast<KindSet>(rest - 1)) {
      const ListKind kind = lowest_kind(rest);
      std::uint32_t* top = list_top(kind, element);
      link_between(kind, top, *top, 0, key);
    }
    open_.push_back(true);
    specials_.push_back((set & bit(special)) != 0);
  }

  void pop() {
    Node* element = stack_.back();
    // The top slot is the topmost member of every list it is in.
    const std::uint32_t key = element->builder_key;
    for (KindSet set = kinds_of(element); set != 0; set &= static_cast<KindSet>(set - 1)) {
      const ListKind kind = lowest_kind(set);
      const std::uint32_t below = links_[key - 1][kind].below;
      *list_top(kind, element) = below;
      if (below != 0) {
        links_[below - 1][kind].above = 0;
      }
    }
    element->builder_key = 0;
    drop_top_slot();
    while (!stack_.empty() && !open_.contains(stack_.size() - 1)) {
      drop_top_slot();
    }
    if (element->tag == T::option && element->ns == Namespace::html && !selects_.empty()) {
      option_closed(element);
    }
  }

  void drop_top_slot() {
    stack_.pop_back();
    links_.pop_back();
    open_.pop_back();
    specials_.pop_back();
  }

  static std::size_t slot_of(const Node* element) { return element->builder_key - 1; }

  // The open element below the one in `slot`, which is not the root element's.
  Node* open_below(std::size_t slot) const { return stack_[*open_.below(slot)]; }

  // The open element with `depth` open elements below it.
  Node* open_at_depth(std::size_t depth) { return stack_[open_.select(depth)]; }

  // The second open element (the body, when there is one).
  Node* second_open() { return open_.size() < 2 ? nullptr : open_at_depth(1); }

  // Removes an open element from anywhere in the stack.
  void remove_from_stack(Node* element) {
    if (stack_.back() == element) {
      pop();
      return;
    }
    unlink_all(element);
    open_.set(slot_of(element), false);
    specials_.set(slot_of(element), false);
    element->builder_key = 0;
  }

  // The open element `replacement` (of the same name) takes the place of `element`.
  void replace_in_stack(Node* element, Node* replacement) {
    stack_[slot_of(element)] = replacement;
    replacement->builder_key = element->builder_key;
    element->builder_key = 0;
  }

  static bool on_stack(const Node* element) { return element->builder_key != 0; }

  Node* current() const { return stack_.back(); }

  Node* at_key(std::uint32_t key) const { return key == 0 ? nullptr : stack_[key - 1]; }

  // The topmost open HTML element of a tag, or null.
  Node* top(Tag tag) const {
    const auto index = static_cast<std::size_t>(tag);
    return index < by_tag_.size() ? at_key(by_tag_[index]) : nullptr;
  }

  static std::uint32_t key_of(const Node* element) {
    return element == nullptr ? 0 : element->builder_key;
  }

  enum class Scope { normal, list_item, button, table };

  // The key above which an element is in the scope.
  std::uint32_t scope_floor(Scope scope) {
    switch (scope) {
      case Scope::normal:
        return boundaries_;
      case Scope::list_item:
        return std::max({boundaries_, key_of(top(T::ol)), key_of(top(T::ul))});
      case Scope::button:
        return std::max(boundaries_, key_of(top(T::button)));
      case Scope::table:
        return std::max({key_of(top(T::html)), key_of(top(T::table)), key_of(top(T::template_))});
    }
    return 0;
  }

  // An element is in a scope when no boundary element is above it; it may be one itself.
  bool key_in_scope(std::uint32_t key, Scope scope) {
    return key != 0 && key >= scope_floor(scope);
  }
  bool in_scope(Tag tag, Scope scope = Scope::normal) {
    return key_in_scope(key_of(top(tag)), scope);
  }
  bool element_in_scope(const Node* element) {
    return key_in_scope(key_of(element), Scope::normal);
  }
  bool heading_in_scope() {
    for (const Tag tag : {T::h1, T::h2, T::h3, T::h4, T::h5, T::h6}) {
      if (in_scope(tag)) {
        return true;
      }
    }
    return false;
  }

  void pop_until(Tag tag) {
    while (!stack_.empty()) {
      const bool found = current()->is(tag);
      pop();
      if (found) {
        return;
      }
    }
  }
  void pop_until(const Node* element) {
    while (!stack_.empty()) {
      const bool found = current() == element;
      pop();
      if (found) {
        return;
      }
    }
  }
  void pop_until_heading() {
    while (!stack_.empty()) {
      const bool found =
          current()->ns == Namespace::html && tag_sets::headings.contains(current()->tag);
      pop();
      if (found) {
        return;
      }
    }
  }

  void generate_implied_end_tags(Tag except = T::unknown_first) {
    while (current()->ns == Namespace::html &&
           tag_sets::implied_end_tags.contains(current()->tag) && current()->tag != except) {
      pop();
    }
  }
  void generate_implied_end_tags_thoroughly() {
    while (current()->ns == Namespace::html &&
           tag_sets::implied_end_tags_thoroughly.contains(current()->tag)) {
      pop();
    }
  }

  bool current_is_one_of(std::initializer_list<Tag> tags) const {
    const Node* node = current();
    return node->ns == Namespace::html &&
           std::find(tags.begin(), tags.end(), node->tag) != tags.end();
  }

  void clear_stack_back_to(std::initializer_list<Tag> tags) {
    while (!current_is_one_of(tags)) {
      pop();
    }
  }

  // ---- Nodes

  Node* new_node(NodeType type) {
    Node* node = doc_.arena().make<Node>();
    node->type = type;
    return node;
  }

  Document::Lifetime lifetime_of(std::string_view text) const {
    return tokenizer_.points_into_input(text) ? Document::Lifetime::page
                                              : Document::Lifetime::transient;
  }

  std::string_view keep(std::string_view text) {
    return tokenizer_.points_into_input(text) ? text : doc_.arena().copy(text);
  }

  Node* create_element(const Token& token, Namespace ns) {
    Node* element = new_node(NodeType::element);
    element->ns = ns;
    element->tag = doc_.intern(token.data, lifetime_of(token.data));
    if (!token.attributes.empty()) {
      auto* attributes = doc_.arena().make_array<ElementAttribute>(token.attributes.size());
      for (std::size_t i = 0; i < token.attributes.size(); ++i) {
        attributes[i].name = keep(token.attributes[i].name);
        attributes[i].value = keep(token.attributes[i].value);
      }
      element->payload.element.attributes = attributes;
      element->attribute_count = static_cast<std::uint32_t>(token.attributes.size());
    }
    if (ns == Namespace::html && element->tag == T::template_) {
      Node* content = new_node(NodeType::fragment);
      content->parent = nullptr;
      element->payload.element.content = content;
    }
    return element;
  }

  // A new element like `element`, for the adoption agency and the
  // reconstruction of formatting elements; attributes are shared, never changed.
  Node* clone_element(const Node* element) {
    Node* clone = new_node(NodeType::element);
    clone->ns = element->ns;
    clone->tag = element->tag;
    clone->payload.element.attributes = element->payload.element.attributes;
    clone->attribute_count = element->attribute_count;
    return clone;
  }

  static void detach(Node* node) {
    Node* parent = node->parent;
    if (parent == nullptr) {
      return;
    }
    Node* first = parent->first_child;
    Node* last = first->previous_or_last;
    if (node == first) {
      parent->first_child = node->next_sibling;
      if (node->next_sibling != nullptr) {
        node->next_sibling->previous_or_last = last;
      }
    } else if (node == last) {
      node->previous_or_last->next_sibling = nullptr;
      first->previous_or_last = node->previous_or_last;
    } else {
      node->previous_or_last->next_sibling = node->next_sibling;
      node->next_sibling->previous_or_last = node->previous_or_last;
    }
    node->parent = nullptr;
    node->next_sibling = nullptr;
    node->previous_or_last = nullptr;
  }

  // Every linked node has a previous_or_last (a first child links to the last
  // one), which the analyzer cannot see; hence the NOLINTs.
  static void link(Location at, Node* node) {
    Node* parent = at.parent;
    node->parent = parent;
    Node* first = parent->first_child;
    if (first == nullptr) {
      parent->first_child = node;
      node->previous_or_last = node;
    } else if (at.before == nullptr) {
      Node* last = first->previous_or_last;
      last->next_sibling = node;  // NOLINT(clang-analyzer-core.NullDereference)
      node->previous_or_last = last;
      first->previous_or_last = node;
    } else if (at.before == first) {
      node->previous_or_last = first->previous_or_last;
      node->next_sibling = first;
      first->previous_or_last = node;
      parent->first_child = node;
    } else {
      Node* previous = at.before->previous_or_last;
      previous->next_sibling = node;  // NOLINT(clang-analyzer-core.NullDereference)
      node->previous_or_last = previous;
      node->next_sibling = at.before;
      at.before->previous_or_last = node;
    }
  }

  static void append(Node* parent, Node* node) {
    detach(node);
    link({parent, nullptr}, node);
  }

  // The appropriate place for inserting a node, with foster parenting.
  Location appropriate_place(Node* target = nullptr) { return into_contents(place_for(target)); }

  // The appropriate place before a template's contents stand in for the template.
  Location place_for(Node* target) {
    if (target == nullptr) {
      target = current();
    }
    Location at{target, nullptr};
    if (foster_parenting_ && target->ns == Namespace::html &&
        (target->tag == T::table || target->tag == T::tbody || target->tag == T::tfoot ||
         target->tag == T::thead || target->tag == T::tr)) {
      Node* last_template = top(T::template_);
      Node* last_table = top(T::table);
      if (last_template != nullptr &&
          (last_table == nullptr || last_template->builder_key > last_table->builder_key)) {
        at = {last_template, nullptr};
      } else if (last_table == nullptr) {
        at = {stack_.front(), nullptr};
      } else if (last_table->parent != nullptr) {
        at = {last_table->parent, last_table};
      } else {
        at = {open_below(slot_of(last_table)), nullptr};
      }
    }
    return at;
  }

  static Location into_contents(Location at) {
    if (at.parent->is(T::template_)) {
      return {at.parent->payload.element.content, nullptr};
    }
    return at;
  }

  // An open element with max_depth open elements below it takes no element
  // as a child: the open element at the cap takes it instead. The tree is
  // then never deeper than the cap, whatever moves the page makes.
  Node* capped(Node* parent) {
    if (open_.size() > max_depth && on_stack(parent) && open_.rank(slot_of(parent)) >= max_depth) {
      return open_at_depth(max_depth - 1);
    }
    return parent;
  }

  // Inserts an element at the appropriate place for `target` (the current node when null).
  void insert_element_at(Node* target, Node* element) {
    Location at = place_for(target);
    if (Node* parent = capped(at.parent); parent != at.parent) {
      at = {parent, nullptr};
    }
    link(into_contents(at), element);
  }

  Node* insert_html_element(const Token& token) {
    Node* element = create_element(token, Namespace::html);
    insert_element_at(nullptr, element);
    push(element);
    if (element->tag == T::option || element->tag == T::selectedcontent) {
      if (Node* select = top(T::select)) {
        select_child_inserted(select, element);
      }
    }
    return element;
  }

  // ---- A select's <selectedcontent> shows a copy of its selected option:
  // the option with the selected attribute inserted last, else the first.

  struct SelectState {
    Node* selectedcontent = nullptr;  // the first one in the select
    Node* selected = nullptr;
  };

  void select_child_inserted(Node* select, Node* element) {
    SelectState& state = selects_[select];
    if (element->tag == T::selectedcontent) {
      // One inside an option would hold a copy of itself.
      Node* option = top(T::option);
      if (state.selectedcontent == nullptr &&
          (option == nullptr || option->builder_key < select->builder_key)) {
        state.selectedcontent = element;
      }
    } else if (state.selected == nullptr || attribute(*element, "selected")) {
      state.selected = element;
    }
  }

  // Once the selected option is complete, its copy replaces what the
  // selectedcontent held.
  void option_closed(const Node* option) {
    Node* select = top(T::select);
    if (select == nullptr) {
      return;
    }
    const auto found = selects_.find(select);
    if (found == selects_.end() || found->second.selected != option ||
        found->second.selectedcontent == nullptr) {
      return;
    }
    Node* target = found->second.selectedcontent;
    while (target->first_child != nullptr) {
      detach(target->first_child);
    }
    copy_children(option, target);
  }

  // Copies the children of `from`, and everything below them, into `to`; iteratively.
  void copy_children(const Node* from, Node* to) {
    std::pmr::vector<std::pair<const Node*, Node*>> pending({{from, to}}, memory_);
    while (!pending.empty()) {
      const auto [source, parent] = pending.back();
      pending.pop_back();
      for (const Node* child = source->first_child; child != nullptr; child = child->next_sibling) {
        Node* copy = nullptr;
        if (child->type == NodeType::element) {
          copy = clone_element(child);
          pending.emplace_back(child, copy);
        } else {
          copy = new_node(child->type);
          copy->payload = child->payload;
        }
        link({parent, nullptr}, copy);
      }
    }
  }

  Node* insert_html_element_named(Tag tag) {
    Node* element = new_node(NodeType::element);
    element->tag = tag;
    insert_element_at(nullptr, element);
    push(element);
    return element;
  }

  Node* insert_foreign_element(const Token& token, Namespace ns) {
    Node* element = create_element(token, ns);
    if (element->attribute_count != 0) {
      adjust_foreign_attributes(ns,
                                {const_cast<ElementAttribute*>(element->payload.element.attributes),
                                 element->attribute_count});
    }
    if (ns == Namespace::mathml && element->tag == T::annotation_xml) {
      const std::optional<std::string_view> encoding = attribute(*element, "encoding");
      if (encoding && (ascii::equals_ignoring_case(*encoding, "text/html") ||
                       ascii::equals_ignoring_case(*encoding, "application/xhtml+xml"))) {
        element->builder_flags |= html_integration_point;
      }
    } else if (ns == Namespace::svg &&
               tag_sets::svg_html_integration_points.contains(element->tag)) {
      element->builder_flags |= html_integration_point;
    }
    insert_element_at(nullptr, element);
    push(element);
    return element;
  }

  void insert_comment(const Token& token, Location at) {
    Node* comment = new_node(NodeType::comment);
    comment->payload.text = keep(token.data);
    link(at, comment);
  }
  void insert_comment(const Token& token) { insert_comment(token, appropriate_place()); }

  // Adjacent text becomes one node: a view that grows while the text is
  // contiguous in the page, else a copy in a buffer of its own that doubles
  // as it fills; a text node's builder_key holds its buffer's capacity (zero
  // while it has none), so that any number of nodes grow by turns in place.
  void insert_text(Chars chars) {
    const Location at = appropriate_place();
    if (at.parent->type == NodeType::document) {
      return;
    }
    Node* before = at.before != nullptr ? at.before->previous_sibling() : at.parent->last_child();
    if (before != nullptr && before->type == NodeType::text) {
      std::string_view& text = before->payload.text;
      const std::size_t capacity = before->builder_key;
      if (chars.stable && capacity == 0 && text.data() + text.size() == chars.text.data()) {
        text = {text.data(), text.size() + chars.text.size()};
        return;
      }
      if (capacity == 0 || capacity - text.size() < chars.text.size()) {
        const std::size_t grown =
            std::min<std::size_t>(std::max<std::size_t>(2 * (text.size() + chars.text.size()), 64),
                                  std::numeric_limits<std::uint32_t>::max());
        if (grown < text.size() + chars.text.size()) {
          throw Error("a text of the page is longer than 4 GiB");
        }
        auto* buffer = static_cast<char*>(doc_.arena().allocate(grown));
        std::memcpy(buffer, text.data(), text.size());
        text = {buffer, text.size()};
        before->builder_key = static_cast<std::uint32_t>(grown);
      }
      std::memcpy(const_cast<char*>(text.data()) + text.size(), chars.text.data(),
                  chars.text.size());
      text = {text.data(), text.size() + chars.text.size()};
      return;
    }
    Node* node = new_node(NodeType::text);
    node->payload.text = chars.stable ? chars.text : doc_.arena().copy(chars.text);
    link(at, node);
  }

  // ---- The list of active formatting elements, ordered by a key per entry
  // so that finding, removing and inserting an entry never walks the list;
  // per tag, its entries by key, so that the last one is at hand.

  static constexpr std::uint64_t order_gap = std::uint64_t{1} << 32;

  using FormattingList = std::pmr::map<std::uint64_t, Formatting>;

  enum class Place { at_end, by_order };

  void add_entry(std::uint64_t order, const Formatting& entry, Place place) {
    formatting_.emplace_hint(
        place == Place::at_end ? formatting_.end() : formatting_.lower_bound(order), order, entry);
    order_of_[entry.node] = order;
    auto& by_tag = formatting_by_tag_[static_cast<std::size_t>(entry.node->tag)];
    by_tag.emplace_hint(place == Place::at_end ? by_tag.end() : by_tag.lower_bound(order), order,
                        entry.node);
    entry.node->builder_flags |= in_formatting_list;
    std::pmr::vector<Node*>& bucket = entry.ark->second.entries;
    auto at = bucket.end();
    if (place == Place::by_order) {
      // Rare (the adoption agency's bookmark): keep the bucket in list order.
      at = std::find_if(bucket.begin(), bucket.end(),
                        [&](const Node* other) { return order_of_.at(other) > order; });
    }
    bucket.insert(at, entry.node);
  }

  void drop_entry(FormattingList::iterator it) {
    const Formatting& entry = it->second;
    formatting_by_tag_[static_cast<std::size_t>(entry.node->tag)].erase(it->first);
    order_of_.erase(entry.node);
    entry.node->builder_flags &= static_cast<std::uint8_t>(~in_formatting_list);
    const Ark::iterator bucket = entry.ark;
    std::pmr::vector<Node*>& entries = bucket->second.entries;
    entries.erase(std::find(entries.begin(), entries.end(), entry.node));
    if (entries.empty()) {
      ark_.erase(bucket);
    }
    formatting_.erase(it);
  }

  // The entry keeps its place; `element` takes it over.
  void replace_entry_node(FormattingList::iterator it, Node* element) {
    Node* old = it->second.node;
    formatting_by_tag_[static_cast<std::size_t>(old->tag)][it->first] = element;
    order_of_.erase(old);
    order_of_[element] = it->first;
    old->builder_flags &= static_cast<std::uint8_t>(~in_formatting_list);
    element->builder_flags |= in_formatting_list;
    std::pmr::vector<Node*>& bucket = it->second.ark->second.entries;
    *std::find(bucket.begin(), bucket.end(), old) = element;
    it->second.node = element;
  }

  FormattingList::iterator entry_of(const Node* element) {
    return formatting_.find(order_of_.at(element));
  }

  void remove_from_formatting(const Node* element) { drop_entry(entry_of(element)); }

  static bool in_formatting(const Node* element) {
    return (element->builder_flags & in_formatting_list) != 0;
  }

  // The class of elements equal to `element` at `level`, made when it has none.
  Ark::iterator ark_class(const Node& element, std::uint32_t level) {
    sorted_attributes_.clear();
    for (const ElementAttribute& attribute : element.attributes()) {
      sorted_attributes_.push_back(&attribute);
    }
    std::ranges::sort(sorted_attributes_, attribute_before);
    ArkKey key{level, element.tag, element.ns, sorted_attributes_};
    if (const auto found = ark_.find(key); found != ark_.end()) {
      return found;
    }
    ArkClass made{{sorted_attributes_, memory_}, std::pmr::vector<Node*>(memory_)};
    key.attributes = made.attributes;
    return ark_.emplace(key, std::move(made)).first;
  }

  void push_formatting(Node* element) {
    const auto level = static_cast<std::uint32_t>(marker_orders_.size());
    const Formatting entry{element, ark_class(*element, level), level};
    // Noah's Ark: at most three equal elements after the last marker.
    if (entry.ark->second.entries.size() >= 3) {
      remove_from_formatting(entry.ark->second.entries.front());  // leaves two, so the class stays
    }
    next_order_ += order_gap;
    add_entry(next_order_, entry, Place::at_end);
  }

  void push_marker() {
    next_order_ += order_gap;
    formatting_.emplace(next_order_, Formatting{nullptr, Ark::iterator(),
                                                static_cast<std::uint32_t>(marker_orders_.size())});
    marker_orders_.push_back(next_order_);
  }

  void clear_formatting_to_last_marker() {
    while (!formatting_.empty()) {
      const auto last = std::prev(formatting_.end());
      if (last->second.node == nullptr) {
        marker_orders_.pop_back();
        formatting_.erase(last);
        return;
      }
      drop_entry(last);
    }
  }

  // The last element of a tag after the last marker, or null.
  Node* formatting_after_marker(Tag tag) const {
    const std::pmr::map<std::uint64_t, Node*>& entries =
        formatting_by_tag_[static_cast<std::size_t>(tag)];
    if (entries.empty()) {
      return nullptr;
    }
    const auto last = std::prev(entries.end());
    if (!marker_orders_.empty() && last->first < marker_orders_.back()) {
      return nullptr;
    }
    return last->second;
  }

  void reconstruct_formatting() {
    if (formatting_.empty()) {
      return;
    }
    auto it = std::prev(formatting_.end());
    if (it->second.node == nullptr || on_stack(it->second.node)) {
      return;
    }
    while (it != formatting_.begin()) {
      const auto before = std::prev(it);
      if (before->second.node == nullptr || on_stack(before->second.node)) {
        break;
      }
      it = before;
    }
    for (; it != formatting_.end(); ++it) {
      Node* element = clone_element(it->second.node);
      insert_element_at(nullptr, element);
      push(element);
      replace_entry_node(it, element);
    }
  }

  // A key right after `element`'s entry; the keys are spread anew when none is left.
  std::uint64_t order_after(const Node* element) {
    auto it = entry_of(element);
    const std::uint64_t low = it->first;
    const auto next = std::next(it);
    if (next == formatting_.end()) {
      next_order_ += order_gap;  // the last entry: the next key of all
      return next_order_;
    }
    const std::uint64_t high = next->first;
    if (high - low >= 2) {
      return low + (high - low) / 2;
    }
    spread_orders();
    return order_after(element);
  }

  void spread_orders() {
    FormattingList spread(memory_);
    std::uint64_t order = 0;
    marker_orders_.clear();
    for (auto& [old_order, entry] : formatting_) {
      order += order_gap;
      spread.emplace_hint(spread.end(), order, entry);
      if (entry.node == nullptr) {
        marker_orders_.push_back(order);
      } else {
        order_of_[entry.node] = order;
      }
    }
    for (auto& entries : formatting_by_tag_) {
      std::pmr::map<std::uint64_t, Node*> moved(memory_);
      for (const auto& [old_order, node] : entries) {
        moved.emplace(order_of_.at(node), node);
      }
      entries = std::move(moved);
    }
    formatting_ = std::move(spread);
    next_order_ = order;
  }

  Node* first_special_above(const Node* element) const {
    if (special_ < element->builder_key) {
      return nullptr;  // the topmost special element is below it: no question for the tree
    }
    const std::optional<std::size_t> slot = specials_.from(slot_of(element) + 1);
    return slot ? stack_[*slot] : nullptr;
  }

  // The adoption agency algorithm; false when the token must be handled as
  // "any other end tag".
  bool adoption_agency(Tag subject) {
    if (current()->is(subject) && !in_formatting(current())) {
      pop();
      return true;
    }
    for (int outer = 0; outer < 8; ++outer) {
      Node* formatting = formatting_after_marker(subject);
      if (formatting == nullptr) {
        return false;
      }
      if (!on_stack(formatting)) {
        remove_from_formatting(formatting);
        return true;
      }
      if (!element_in_scope(formatting)) {
        return true;
      }
      Node* furthest = first_special_above(formatting);
      if (furthest == nullptr) {
        pop_until(formatting);
        remove_from_formatting(formatting);
        return true;
      }
      Node* common_ancestor = open_below(slot_of(formatting));
      Node* bookmark_after = nullptr;  // null: where the formatting element is
      Node* last = furthest;
      std::size_t slot = slot_of(furthest);
      for (int inner = 1;; ++inner) {
        slot = *open_.below(slot);
        Node* node = stack_[slot];
        if (node == formatting) {
          break;
        }
        if (inner > 3 && in_formatting(node)) {
          remove_from_formatting(node);
        }
        if (!in_formatting(node)) {
          remove_from_stack(node);
          continue;
        }
        Node* clone = clone_element(node);
        replace_entry_node(entry_of(node), clone);
        replace_in_stack(node, clone);
        if (last == furthest) {
          bookmark_after = clone;
        }
        append(capped(clone), last);
        last = clone;
      }
      detach(last);
      insert_element_at(common_ancestor, last);
      Node* element = clone_element(formatting);
      Node* parent = capped(furthest);
      while (furthest->first_child != nullptr) {
        append(element, furthest->first_child);
      }
      link({parent, nullptr}, element);
      // The list: the new element at the bookmark.
      const auto at = entry_of(formatting);
      if (bookmark_after == nullptr) {
        replace_entry_node(at, element);
      } else {
        Formatting entry = at->second;
        drop_entry(at);  // which may drop the class with it
        entry.node = element;
        entry.ark = ark_class(*element, entry.level);
        add_entry(order_after(bookmark_after), entry, Place::by_order);
      }
      move_above(formatting, furthest, element);
    }
    return true;
  }

  // The adoption agency's last step on the stack: `element` takes the
  // formatting element's place, then moves to just above the furthest block.
  // Between the two only the few elements the agency kept are still open, so
  // the move touches them alone, in the stack and in each of their lists.
  void move_above(Node* formatting, Node* furthest, Node* element) {
    replace_in_stack(formatting, element);
    // At most the element, three kept elements and the furthest block.
    std::array<std::size_t, 5> slots{};
    std::array<Node*, 5> nodes{};
    std::size_t count = 0;
    for (std::size_t slot = slot_of(element);; slot = *open_.from(slot + 1)) {
      slots[count] = slot;
      nodes[count++] = stack_[slot];
      if (stack_[slot] == furthest) {
        break;
      }
    }
    // Out of every list they belong to, each list's gap remembered by the
    // members around the stretch they held.
    struct Gap {
      ListKind kind;
      std::uint32_t* top;
      std::uint32_t below;
      std::uint32_t above;
    };
    std::array<Gap, std::size_t{5} * kinds> gaps{};
    std::size_t gap_count = 0;
    auto gap_of = [&](ListKind kind, std::uint32_t* top) -> Gap* {
      for (std::size_t i = 0; i < gap_count; ++i) {
        if (gaps[i].kind == kind && gaps[i].top == top) {
          return &gaps[i];
        }
      }
      return nullptr;
    };
    for (std::size_t i = 0; i < count; ++i) {
      const Lists lists = lists_of(nodes[i]);
      for (std::size_t k = 0; k < kinds; ++k) {
        if (lists[k] == nullptr) {
          continue;
        }
        const auto kind = static_cast<ListKind>(k);
        const auto key = static_cast<std::uint32_t>(slots[i] + 1);
        const Link link = links_[slots[i]][kind];
        Gap* gap = gap_of(kind, lists[k]);
        if (gap == nullptr) {
          gap = &gaps[gap_count++];
          *gap = {kind, lists[k], link.below, link.above};
        }
        gap->above = link.above;
        unlink(kind, lists[k], key);
      }
    }
    // The same slots, the element last.
    std::rotate(nodes.begin(), nodes.begin() + 1,
                nodes.begin() + static_cast<std::ptrdiff_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
      const auto key = static_cast<std::uint32_t>(slots[i] + 1);
      stack_[slots[i]] = nodes[i];
      nodes[i]->builder_key = key;
      const Lists lists = lists_of(nodes[i]);
      specials_.set(slots[i], lists[special] != nullptr);
      for (std::size_t k = 0; k < kinds; ++k) {
        if (lists[k] != nullptr) {
          Gap* gap = gap_of(static_cast<ListKind>(k), lists[k]);
          link_between(gap->kind, gap->top, gap->below, gap->above, key);
          gap->below = key;
        }
      }
    }
  }

  // ---- Dispatch

  Node* adjusted_current() const {
    if (context_ != nullptr && open_.size() == 1) {
      return context_;
    }
    return stack_.empty() ? nullptr : stack_.back();
  }

  bool html_rules_for(const Token& token) const {
    const Node* node = adjusted_current();
    if (node == nullptr || node->ns == Namespace::html || token.type == TokenType::end_of_file) {
      return true;
    }
    const bool start = token.type == TokenType::start_tag;
    const bool chars =
        token.type == TokenType::characters || token.type == TokenType::null_character;
    if (is_mathml_text_integration_point(*node)) {
      if (chars || (start && token.data != "mglyph" && token.data != "malignmark")) {
        return true;
      }
    }
    if (node->ns == Namespace::mathml && node->tag == T::annotation_xml && start &&
        token.data == "svg") {
      return true;
    }
    return (node->builder_flags & html_integration_point) != 0 && (start || chars);
  }

  void process(Token& token) {
    if (skip_next_newline_) {
      // The newline right after <pre>, <listing> or <textarea> is dropped.
      skip_next_newline_ = false;
      if (token.type == TokenType::characters && !token.data.empty() && token.data[0] == '\n') {
        token.data.remove_prefix(1);
        if (token.data.empty()) {
          return;
        }
      }
    }
    if (!html_rules_for(token)) {
      in_foreign_content(token);
      return;
    }
    if (token.type == TokenType::characters || token.type == TokenType::null_character) {
      Chars chars = token.type == TokenType::characters
                        ? Chars{token.data, tokenizer_.points_into_input(token.data)}
                        : Chars{std::string_view(null_char, 1), true};
      while (!chars.text.empty()) {
        chars = characters(chars);
      }
      return;
    }
    dispatch(token);
  }

  void reprocess(Token& token) { dispatch(token); }

  void dispatch(Token& token) {
    switch (mode_) {
      case Mode::initial:
        return initial(token);
      case Mode::before_html:
        return before_html(token);
      case Mode::before_head:
        return before_head(token);
      case Mode::in_head:
        return in_head(token);
      case Mode::in_head_noscript:
        return in_head_noscript(token);
      case Mode::after_head:
        return after_head(token);
      case Mode::in_body:
        return in_body(token);
      case Mode::text:
        return text(token);
      case Mode::in_table:
        return in_table(token);
      case Mode::in_table_text:
        return in_table_text(token);
      case Mode::in_caption:
        return in_caption(token);
      case Mode::in_column_group:
        return in_column_group(token);
      case Mode::in_table_body:
        return in_table_body(token);
      case Mode::in_row:
        return in_row(token);
      case Mode::in_cell:
        return in_cell(token);
      case Mode::in_template:
        return in_template(token);
      case Mode::after_body:
        return after_body(token);
      case Mode::in_frameset:
        return in_frameset(token);
      case Mode::after_frameset:
        return after_frameset(token);
      case Mode::after_after_body:
        return after_after_body(token);
      case Mode::after_after_frameset:
        return after_after_frameset(token);
    }
  }

  static bool is_null(Chars chars) { return chars.text.data() == null_char; }

  // Handles a run of characters in the current mode; returns what is left
  // of it to handle again (in the mode it switched to).
  Chars characters(Chars chars) {
    const Chars none{{}, true};
    auto split_whitespace = [&](Chars& rest) {
      const std::size_t n = is_null(chars) ? 0 : whitespace_prefix(chars.text);
      const Chars ws{chars.text.substr(0, n), chars.stable};
      rest = {chars.text.substr(n), chars.stable};
      return ws;
    };
    Chars rest;
    switch (mode_) {
      case Mode::initial: {
        split_whitespace(rest);
        if (!rest.text.empty()) {
          doc_.set_quirks_mode(QuirksMode::quirks);
          mode_ = Mode::before_html;
        }
        return rest;
      }
      case Mode::before_html: {
        split_whitespace(rest);
        if (!rest.text.empty()) {
          before_html_anything_else();
        }
        return rest;
      }
      case Mode::before_head: {
        split_whitespace(rest);
        if (!rest.text.empty()) {
          head_pointer_ = insert_html_element_named(T::head);
          mode_ = Mode::in_head;
        }
        return rest;
      }
      case Mode::in_head: {
        const Chars ws = split_whitespace(rest);
        if (!ws.text.empty()) {
          insert_text(ws);
        }
        if (!rest.text.empty()) {
          pop();
          mode_ = Mode::after_head;
        }
        return rest;
      }
      case Mode::in_head_noscript: {
        const Chars ws = split_whitespace(rest);
        if (!ws.text.empty()) {
          insert_text(ws);
        }
        if (!rest.text.empty()) {
          pop();
          mode_ = Mode::in_head;
        }
        return rest;
      }
      case Mode::after_head: {
        const Chars ws = split_whitespace(rest);
        if (!ws.text.empty()) {
          insert_text(ws);
        }
        if (!rest.text.empty()) {
          insert_html_element_named(T::body);
          mode_ = Mode::in_body;
        }
        return rest;
      }
      case Mode::in_body:
      case Mode::in_caption:
      case Mode::in_cell:
      case Mode::in_template:
        body_characters(chars);
        return none;
      case Mode::text:
        insert_text(chars);
        return none;
      case Mode::in_table:
      case Mode::in_table_body:
      case Mode::in_row:
        if (current_is_one_of({T::table, T::tbody, T::template_, T::tfoot, T::thead, T::tr})) {
          pending_table_text_.clear();
          pending_table_text_has_other_ = false;
          original_mode_ = mode_;
          mode_ = Mode::in_table_text;
          return chars;
        }
        foster_parenting_ = true;
        body_characters(chars);
        foster_parenting_ = false;
        return none;
      case Mode::in_table_text:
        if (is_null(chars)) {
          return none;
        }
        if (!all_whitespace(chars.text)) {
          pending_table_text_has_other_ = true;
        }
        // The run may lie in the tokenizer's scratch, which the next token
        // reuses; it is inserted only once the table text ends.
        pending_table_text_.push_back(chars.stable ? chars
                                                   : Chars{doc_.arena().copy(chars.text), true});
        return none;
      case Mode::in_column_group: {
        if (!current()->is(T::colgroup)) {
          // A template's (or the fragment's root): every character other than
          // whitespace is ignored, and the mode stays.
          for_each_whitespace_run(chars, [&](Chars ws) { insert_text(ws); });
          return none;
        }
        const Chars ws = split_whitespace(rest);
        if (!ws.text.empty()) {
          insert_text(ws);
        }
        if (!rest.text.empty()) {
          pop();
          mode_ = Mode::in_table;
        }
        return rest;
      }
      case Mode::after_body:
      case Mode::after_after_body: {
        const Chars ws = split_whitespace(rest);
        if (!ws.text.empty()) {
          if (mode_ == Mode::after_body) {
            body_characters(ws);
          } else {
            const Mode saved = mode_;
            mode_ = Mode::in_body;
            body_characters(ws);
            mode_ = saved;
          }
        }
        if (!rest.text.empty()) {
          mode_ = Mode::in_body;
        }
        return rest;
      }
      case Mode::in_frameset:
      case Mode::after_frameset:
      case Mode::after_after_frameset: {
        for_each_whitespace_run(chars, [&](Chars ws) {
          if (mode_ == Mode::after_after_frameset) {
            body_characters(ws);
          } else {
            insert_text(ws);
          }
        });
        return none;
      }
    }
    return none;
  }

  // For the modes that take characters one at a time, keep the whitespace
  // and drop every other character: hands each run of whitespace to `insert`.
  template <typename Insert>
  static void for_each_whitespace_run(Chars chars, Insert insert) {
    if (is_null(chars)) {
      return;
    }
    std::size_t start = 0;
    while (start < chars.text.size()) {
      std::size_t end = start;
      while (end < chars.text.size() && ascii::is_whitespace(chars.text[end])) {
        ++end;
      }
      if (end > start) {
        insert(Chars{chars.text.substr(start, end - start), chars.stable});
      }
      while (end < chars.text.size() && !ascii::is_whitespace(chars.text[end])) {
        ++end;
      }
      start = end;
    }
  }

  void body_characters(Chars chars) {
    if (is_null(chars)) {
      return;
    }
    reconstruct_formatting();
    insert_text(chars);
    if (frameset_ok_ && !all_whitespace(chars.text)) {
      frameset_ok_ = false;
    }
  }

  // ---- The insertion modes

  void initial(Token& token) {
    switch (token.type) {
      case TokenType::comment:
        insert_comment(token, {&doc_.root(), nullptr});
        return;
      case TokenType::doctype: {
        Node* doctype = new_node(NodeType::doctype);
        auto* data = doc_.arena().make<Doctype>();
        data->name = keep(token.data);
        data->public_id = keep(token.public_id);
        data->system_id = keep(token.system_id);
        doctype->payload.doctype = data;
        link({&doc_.root(), nullptr}, doctype);
        doc_.set_quirks_mode(quirks_mode_of(token));
        mode_ = Mode::before_html;
        return;
      }
      default:
        doc_.set_quirks_mode(QuirksMode::quirks);
        mode_ = Mode::before_html;
        reprocess(token);
    }
  }

  void before_html_anything_else() {
    Node* html = new_node(NodeType::element);
    html->tag = T::html;
    link({&doc_.root(), nullptr}, html);
    push(html);
    mode_ = Mode::before_head;
  }

  void before_html(Token& token) {
    switch (token.type) {
      case TokenType::doctype:
        return;
      case TokenType::comment:
        insert_comment(token, {&doc_.root(), nullptr});
        return;
      case TokenType::start_tag:
        if (token.data == "html") {
          Node* html = create_element(token, Namespace::html);
          link({&doc_.root(), nullptr}, html);
          push(html);
          mode_ = Mode::before_head;
          return;
        }
        break;
      case TokenType::end_tag:
        if (token.data != "head" && token.data != "body" && token.data != "html" &&
            token.data != "br") {
          return;
        }
        break;
      default:
        break;
    }
    before_html_anything_else();
    reprocess(token);
  }

  void before_head(Token& token) {
    switch (token.type) {
      case TokenType::comment:
        insert_comment(token);
        return;
      case TokenType::doctype:
        return;
      case TokenType::start_tag:
        if (token.data == "html") {
          in_body(token);
          return;
        }
        if (token.data == "head") {
          head_pointer_ = insert_html_element(token);
          mode_ = Mode::in_head;
          return;
        }
        break;
      case TokenType::end_tag:
        if (token.data != "head" && token.data != "body" && token.data != "html" &&
            token.data != "br") {
          return;
        }
        break;
      default:
        break;
    }
    head_pointer_ = insert_html_element_named(T::head);
    mode_ = Mode::in_head;
    reprocess(token);
  }

  Tag tag_of(const Token& token) { return doc_.intern(token.data, lifetime_of(token.data)); }

  void generic_text_element(const Token& token, Tokenizer::State state) {
    insert_html_element(token);
    tokenizer_.switch_to(state);
    original_mode_ = mode_;
    mode_ = Mode::text;
  }

  void in_head(Token& token) {
    switch (token.type) {
      case TokenType::comment:
        insert_comment(token);
        return;
      case TokenType::doctype:
        return;
      case TokenType::start_tag:
        switch (tag_of(token)) {
          case T::html:
            in_body(token);
            return;
          case T::base:
          case T::basefont:
          case T::bgsound:
          case T::link:
          case T::meta:
            insert_html_element(token);
            pop();
            return;
          case T::title:
            generic_text_element(token, Tokenizer::State::rcdata);
            return;
          case T::noscript:
            insert_html_element(token);
            mode_ = Mode::in_head_noscript;
            return;
          case T::noframes:
          case T::style:
            generic_text_element(token, Tokenizer::State::rawtext);
            return;
          case T::script:
            generic_text_element(token, Tokenizer::State::script_data);
            return;
          case T::template_:
            insert_html_element(token);
            push_marker();
            frameset_ok_ = false;
            mode_ = Mode::in_template;
            template_modes_.push_back(Mode::in_template);
            return;
          case T::head:
            return;
          default:
            break;
        }
        break;
      case TokenType::end_tag:
        switch (tag_of(token)) {
          case T::head:
            pop();
            mode_ = Mode::after_head;
            return;
          case T::body:
          case T::html:
          case T::br:
            break;
          case T::template_:
            end_template();
            return;
          default:
            return;
        }
        break;
      default:
        break;
    }
    pop();
    mode_ = Mode::after_head;
    reprocess(token);
  }

  void end_template() {
    if (top(T::template_) == nullptr) {
      return;
    }
    generate_implied_end_tags_thoroughly();
    pop_until(T::template_);
    clear_formatting_to_last_marker();
    template_modes_.pop_back();
    reset_insertion_mode();
  }

  void in_head_noscript(Token& token) {
    switch (token.type) {
      case TokenType::doctype:
        return;
      case TokenType::comment:
        in_head(token);
        return;
      case TokenType::start_tag:
        switch (tag_of(token)) {
          case T::html:
            in_body(token);
            return;
          case T::basefont:
          case T::bgsound:
          case T::link:
          case T::meta:
          case T::noframes:
          case T::style:
            in_head(token);
            return;
          case T::head:
          case T::noscript:
            return;
          default:
            break;
        }
        break;
      case TokenType::end_tag:
        if (token.data == "noscript") {
          pop();
          mode_ = Mode::in_head;
          return;
        }
        if (token.data != "br") {
          return;
        }
        break;
      default:
        break;
    }
    pop();
    mode_ = Mode::in_head;
    reprocess(token);
  }

  void after_head(Token& token) {
    switch (token.type) {
      case TokenType::comment:
        insert_comment(token);
        return;
      case TokenType::doctype:
        return;
      case TokenType::start_tag:
        switch (tag_of(token)) {
          case T::html:
            in_body(token);
            return;
          case T::body:
            insert_html_element(token);
            frameset_ok_ = false;
            mode_ = Mode::in_body;
            return;
          case T::frameset:
            insert_html_element(token);
            mode_ = Mode::in_frameset;
            return;
          case T::base:
          case T::basefont:
          case T::bgsound:
          case T::link:
          case T::meta:
          case T::noframes:
          case T::script:
          case T::style:
          case T::template_:
          case T::title: {
            push(head_pointer_);
            in_head(token);
            if (on_stack(head_pointer_)) {
              remove_from_stack(head_pointer_);
            }
            return;
          }
          case T::head:
            return;
          default:
            break;
        }
        break;
      case TokenType::end_tag:
        switch (tag_of(token)) {
          case T::template_:
            in_head(token);
            return;
          case T::body:
          case T::html:
          case T::br:
            break;
          default:
            return;
        }
        break;
      default:
        break;
    }
    insert_html_element_named(T::body);
    mode_ = Mode::in_body;
    reprocess(token);
  }

  void close_p() {
    generate_implied_end_tags(T::p);
    pop_until(T::p);
  }

  void close_p_in_button_scope() {
    if (in_scope(T::p, Scope::button)) {
      close_p();
    }
  }

  // Adds the token's attributes that `element` (the html or body element)
  // lacks. Its names are looked up in a set and its list grows in place, so
  // that a tag repeated a million times costs a million lookups.
  void merge_attributes(Node* element, const Token& token) {
    auto found = merged_.find(element);
    if (found == merged_.end()) {
      MergedAttributes merged{std::pmr::set<std::string_view>(memory_), element->attribute_count};
      for (const ElementAttribute& existing : element->attributes()) {
        if (existing.ns == AttributeNamespace::none) {
          merged.names.insert(existing.name);
        }
      }
      found = merged_.emplace(element, std::move(merged)).first;
    }
    MergedAttributes& merged = found->second;
    for (const Attribute& attribute : token.attributes) {
      if (merged.names.contains(attribute.name)) {
        continue;
      }
      const std::string_view name = keep(attribute.name);
      merged.names.insert(name);
      if (element->attribute_count == merged.capacity) {
        merged.capacity = std::max<std::size_t>(2 * merged.capacity, 8);
        auto* grown = doc_.arena().make_array<ElementAttribute>(merged.capacity);
        const std::span<const ElementAttribute> old = element->attributes();
        std::copy(old.begin(), old.end(), grown);
        element->payload.element.attributes = grown;
      }
      const_cast<ElementAttribute*>(
          element->payload.element.attributes)[element->attribute_count] = {
          name, keep(attribute.value), AttributeNamespace::none};
      ++element->attribute_count;
    }
  }

  bool is_hidden_input(const Token& token) const {
    for (const Attribute& attribute : token.attributes) {
      if (attribute.name == "type") {
        return ascii::equals_ignoring_case(attribute.value, "hidden");
      }
    }
    return false;
  }

  void body_start_tag(Token& token) {
    const Tag tag = tag_of(token);
    switch (tag) {
      case T::html:
        if (top(T::template_) == nullptr) {
          merge_attributes(stack_.front(), token);
        }
        return;
      case T::base:
      case T::basefont:
      case T::bgsound:
      case T::link:
      case T::meta:
      case T::noframes:
      case T::script:
      case T::style:
      case T::template_:
      case T::title:
        in_head(token);
        return;
      case T::body: {
        Node* body = second_open();
        if (body == nullptr || !body->is(T::body) || top(T::template_) != nullptr) {
          return;
        }
        frameset_ok_ = false;
        merge_attributes(body, token);
        return;
      }
      case T::frameset: {
        Node* body = second_open();
        if (body == nullptr || !body->is(T::body) || !frameset_ok_) {
          return;
        }
        detach(body);
        while (current() != stack_.front()) {
          pop();
        }
        insert_html_element(token);
        mode_ = Mode::in_frameset;
        return;
      }
      case T::address:
      case T::article:
      case T::aside:
      case T::blockquote:
      case T::center:
      case T::details:
      case T::dialog:
      case T::dir:
      case T::div:
      case T::dl:
      case T::fieldset:
      case T::figcaption:
      case T::figure:
      case T::footer:
      case T::header:
      case T::hgroup:
      case T::main:
      case T::menu:
      case T::nav:
      case T::ol:
      case T::p:
      case T::search:
      case T::section:
      case T::summary:
      case T::ul:
        close_p_in_button_scope();
        insert_html_element(token);
        return;
      case T::h1:
      case T::h2:
      case T::h3:
      case T::h4:
      case T::h5:
      case T::h6:
        close_p_in_button_scope();
        if (current()->ns == Namespace::html && tag_sets::headings.contains(current()->tag)) {
          pop();
        }
        insert_html_element(token);
        return;
      case T::pre:
      case T::listing:
        close_p_in_button_scope();
        insert_html_element(token);
        skip_next_newline_ = true;
        frameset_ok_ = false;
        return;
      case T::form:
        if (form_pointer_ != nullptr && top(T::template_) == nullptr) {
          return;
        }
        close_p_in_button_scope();
        {
          Node* form = insert_html_element(token);
          if (top(T::template_) == nullptr) {
            form_pointer_ = form;
          }
        }
        return;
      case T::li:
      case T::dd:
      case T::dt: {
        frameset_ok_ = false;
        // The topmost li (or dd/dt) counts unless a special element other
        // than address, div and p is above it.
        const std::uint32_t stop = list_item_stops_;
        if (tag == T::li) {
          if (key_of(top(T::li)) >= stop) {
            generate_implied_end_tags(T::li);
            pop_until(T::li);
          }
        } else {
          Node* dd = top(T::dd);
          Node* dt = top(T::dt);
          Node* found = key_of(dd) > key_of(dt) ? dd : dt;
          if (found != nullptr && key_of(found) >= stop) {
            generate_implied_end_tags(found->tag);
            pop_until(found->tag);
          }
        }
        close_p_in_button_scope();
        insert_html_element(token);
        return;
      }
      case T::plaintext:
        close_p_in_button_scope();
        insert_html_element(token);
        tokenizer_.switch_to(Tokenizer::State::plaintext);
        return;
      case T::button:
        if (in_scope(T::button)) {
          generate_implied_end_tags();
          pop_until(T::button);
        }
        reconstruct_formatting();
        insert_html_element(token);
        frameset_ok_ = false;
        return;
      case T::a: {
        if (Node* a = formatting_after_marker(T::a)) {
          adoption_agency(T::a);
          if (in_formatting(a)) {
            remove_from_formatting(a);
          }
          if (on_stack(a)) {
            remove_from_stack(a);
          }
        }
        reconstruct_formatting();
        push_formatting(insert_html_element(token));
        return;
      }
      case T::b:
      case T::big:
      case T::code:
      case T::em:
      case T::font:
      case T::i:
      case T::s:
      case T::small:
      case T::strike:
      case T::strong:
      case T::tt:
      case T::u:
        reconstruct_formatting();
        push_formatting(insert_html_element(token));
        return;
      case T::nobr:
        reconstruct_formatting();
        if (in_scope(T::nobr)) {
          if (!adoption_agency(T::nobr)) {
            body_other_end_tag(T::nobr);
          }
          reconstruct_formatting();
        }
        push_formatting(insert_html_element(token));
        return;
      case T::applet:
      case T::marquee:
      case T::object:
        reconstruct_formatting();
        insert_html_element(token);
        push_marker();
        frameset_ok_ = false;
        return;
      case T::table:
        if (doc_.quirks_mode() != QuirksMode::quirks) {
          close_p_in_button_scope();
        }
        insert_html_element(token);
        frameset_ok_ = false;
        mode_ = Mode::in_table;
        return;
      case T::area:
      case T::br:
      case T::embed:
      case T::img:
      case T::keygen:
      case T::wbr:
        reconstruct_formatting();
        insert_html_element(token);
        pop();
        frameset_ok_ = false;
        return;
      case T::input:
        if (context_ != nullptr && context_->is(T::select)) {
          return;
        }
        if (in_scope(T::select)) {
          pop_until(T::select);
        }
        reconstruct_formatting();
        insert_html_element(token);
        pop();
        if (!is_hidden_input(token)) {
          frameset_ok_ = false;
        }
        return;
      case T::param:
      case T::source:
      case T::track:
        insert_html_element(token);
        pop();
        return;
      case T::hr:
        close_p_in_button_scope();
        if (in_scope(T::select)) {
          generate_implied_end_tags();
        }
        insert_html_element(token);
        pop();
        frameset_ok_ = false;
        return;
      case T::image:
        token.data = "img";
        body_start_tag(token);
        return;
      case T::textarea:
        insert_html_element(token);
        skip_next_newline_ = true;
        tokenizer_.switch_to(Tokenizer::State::rcdata);
        original_mode_ = mode_;
        frameset_ok_ = false;
        mode_ = Mode::text;
        return;
      case T::xmp:
        close_p_in_button_scope();
        reconstruct_formatting();
        frameset_ok_ = false;
        generic_text_element(token, Tokenizer::State::rawtext);
        return;
      case T::iframe:
        frameset_ok_ = false;
        generic_text_element(token, Tokenizer::State::rawtext);
        return;
      case T::noembed:
        generic_text_element(token, Tokenizer::State::rawtext);
        return;
      case T::select:
        if (context_ != nullptr && context_->is(T::select)) {
          return;
        }
        if (in_scope(T::select)) {
          pop_until(T::select);
          return;
        }
        reconstruct_formatting();
        insert_html_element(token);
        frameset_ok_ = false;
        return;
      case T::option:
        if (in_scope(T::select)) {
          generate_implied_end_tags(T::optgroup);
        } else if (current()->is(T::option)) {
          pop();
        }
        reconstruct_formatting();
        insert_html_element(token);
        return;
      case T::optgroup:
        if (in_scope(T::select)) {
          generate_implied_end_tags();
        } else if (current()->is(T::option)) {
          pop();
        }
        reconstruct_formatting();
        insert_html_element(token);
        return;
      case T::rb:
      case T::rtc:
        if (in_scope(T::ruby)) {
          generate_implied_end_tags();
        }
        insert_html_element(token);
        return;
      case T::rp:
      case T::rt:
        if (in_scope(T::ruby)) {
          generate_implied_end_tags(T::rtc);
        }
        insert_html_element(token);
        return;
      case T::math:
        reconstruct_formatting();
        insert_foreign_element(token, Namespace::mathml);
        if (token.self_closing) {
          pop();
        }
        return;
      case T::svg:
        reconstruct_formatting();
        insert_foreign_element(token, Namespace::svg);
        if (token.self_closing) {
          pop();
        }
        return;
      case T::caption:
      case T::col:
      case T::colgroup:
      case T::frame:
      case T::head:
      case T::tbody:
      case T::td:
      case T::tfoot:
      case T::th:
      case T::thead:
      case T::tr:
        return;
      default:
        reconstruct_formatting();
        insert_html_element(token);
        return;
    }
  }

  // "Any other end tag" in body.
  void body_other_end_tag(Tag tag) {
    Node* match = top(tag);
    if (match == nullptr || match->builder_key < special_) {
      return;
    }
    generate_implied_end_tags(tag);
    pop_until(match);
  }

  void body_end_tag(Token& token) {
    const Tag tag = tag_of(token);
    switch (tag) {
      case T::template_:
        in_head(token);
        return;
      case T::body:
        if (in_scope(T::body)) {
          mode_ = Mode::after_body;
        }
        return;
      case T::html:
        if (in_scope(T::body)) {
          mode_ = Mode::after_body;
          reprocess(token);
        }
        return;
      case T::address:
      case T::article:
      case T::aside:
      case T::blockquote:
      case T::button:
      case T::center:
      case T::details:
      case T::dialog:
      case T::dir:
      case T::div:
      case T::dl:
      case T::fieldset:
      case T::figcaption:
      case T::figure:
      case T::footer:
      case T::header:
      case T::hgroup:
      case T::listing:
      case T::main:
      case T::menu:
      case T::nav:
      case T::ol:
      case T::pre:
      case T::search:
      case T::section:
      case T::select:
      case T::summary:
      case T::ul:
        if (in_scope(tag)) {
          generate_implied_end_tags();
          pop_until(tag);
        }
        return;
      case T::form:
        if (top(T::template_) == nullptr) {
          Node* form = form_pointer_;
          form_pointer_ = nullptr;
          if (form == nullptr || !element_in_scope(form)) {
            return;
          }
          generate_implied_end_tags();
          remove_from_stack(form);
        } else if (in_scope(T::form)) {
          generate_implied_end_tags();
          pop_until(T::form);
        }
        return;
      case T::p:
        if (!in_scope(T::p, Scope::button)) {
          insert_html_element_named(T::p);
        }
        close_p();
        return;
      case T::li:
        if (in_scope(T::li, Scope::list_item)) {
          generate_implied_end_tags(T::li);
          pop_until(T::li);
        }
        return;
      case T::dd:
      case T::dt:
        if (in_scope(tag)) {
          generate_implied_end_tags(tag);
          pop_until(tag);
        }
        return;
      case T::h1:
      case T::h2:
      case T::h3:
      case T::h4:
      case T::h5:
      case T::h6:
        if (heading_in_scope()) {
          generate_implied_end_tags();
          pop_until_heading();
        }
        return;
      case T::a:
      case T::b:
      case T::big:
      case T::code:
      case T::em:
      case T::font:
      case T::i:
      case T::nobr:
      case T::s:
      case T::small:
      case T::strike:
      case T::strong:
      case T::tt:
      case T::u:
        if (!adoption_agency(tag)) {
          body_other_end_tag(tag);
        }
        return;
      case T::applet:
      case T::marquee:
      case T::object:
        if (in_scope(tag)) {
          generate_implied_end_tags();
          pop_until(tag);
          clear_formatting_to_last_marker();
        }
        return;
      case T::br:
        token.type = TokenType::start_tag;
        token.attributes = {};
        body_start_tag(token);
        return;
      default:
        body_other_end_tag(tag);
        return;
    }
  }

  void in_body(Token& token) {
    switch (token.type) {
      case TokenType::comment:
        insert_comment(token);
        return;
      case TokenType::doctype:
        return;
      case TokenType::start_tag:
        body_start_tag(token);
        return;
      case TokenType::end_tag:
        body_end_tag(token);
        return;
      case TokenType::end_of_file:
        if (!template_modes_.empty()) {
          in_template(token);
        }
        return;
      default:
        return;
    }
  }

  void text(Token& token) {
    if (token.type == TokenType::end_of_file) {
      pop();
      mode_ = original_mode_;
      reprocess(token);
      return;
    }
    if (token.type == TokenType::end_tag) {
      pop();
      mode_ = original_mode_;
    }
  }

  void in_table(Token& token) {
    switch (token.type) {
      case TokenType::comment:
        insert_comment(token);
        return;
      case TokenType::doctype:
        return;
      case TokenType::start_tag:
        switch (tag_of(token)) {
          case T::caption:
            clear_stack_back_to({T::table, T::template_, T::html});
            push_marker();
            insert_html_element(token);
            mode_ = Mode::in_caption;
            return;
          case T::colgroup:
            clear_stack_back_to({T::table, T::template_, T::html});
            insert_html_element(token);
            mode_ = Mode::in_column_group;
            return;
          case T::col:
            clear_stack_back_to({T::table, T::template_, T::html});
            insert_html_element_named(T::colgroup);
            mode_ = Mode::in_column_group;
            reprocess(token);
            return;
          case T::tbody:
          case T::tfoot:
          case T::thead:
            clear_stack_back_to({T::table, T::template_, T::html});
            insert_html_element(token);
            mode_ = Mode::in_table_body;
            return;
          case T::td:
          case T::th:
          case T::tr:
            clear_stack_back_to({T::table, T::template_, T::html});
            insert_html_element_named(T::tbody);
            mode_ = Mode::in_table_body;
            reprocess(token);
            return;
          case T::table:
            if (in_scope(T::table, Scope::table)) {
              pop_until(T::table);
              reset_insertion_mode();
              reprocess(token);
            }
            return;
          case T::style:
          case T::script:
          case T::template_:
            in_head(token);
            return;
          case T::input:
            if (!is_hidden_input(token)) {
              break;
            }
            insert_html_element(token);
            pop();
            return;
          case T::form:
            if (top(T::template_) != nullptr || form_pointer_ != nullptr) {
              return;
            }
            form_pointer_ = insert_html_element(token);
            pop();
            return;
          default:
            break;
        }
        break;
      case TokenType::end_tag:
        switch (tag_of(token)) {
          case T::table:
            if (in_scope(T::table, Scope::table)) {
              pop_until(T::table);
              reset_insertion_mode();
            }
            return;
          case T::body:
          case T::caption:
          case T::col:
          case T::colgroup:
          case T::html:
          case T::tbody:
          case T::td:
          case T::tfoot:
          case T::th:
          case T::thead:
          case T::tr:
            return;
          case T::template_:
            in_head(token);
            return;
          default:
            break;
        }
        break;
      case TokenType::end_of_file:
        in_body(token);
        return;
      default:
        break;
    }
    foster_parenting_ = true;
    in_body(token);
    foster_parenting_ = false;
  }

  void flush_table_text() {
    if (pending_table_text_has_other_) {
      foster_parenting_ = true;
      for (const Chars& chars : pending_table_text_) {
        body_characters(chars);
      }
      foster_parenting_ = false;
    } else {
      for (const Chars& chars : pending_table_text_) {
        insert_text(chars);
      }
    }
    pending_table_text_.clear();
    pending_table_text_has_other_ = false;
  }

  void in_table_text(Token& token) {
    flush_table_text();
    mode_ = original_mode_;
    reprocess(token);
  }

  void in_caption(Token& token) {
    const bool start = token.type == TokenType::start_tag;
    const bool end = token.type == TokenType::end_tag;
    const Tag tag = start || end ? tag_of(token) : T::unknown_first;
    if (end && tag == T::caption) {
      close_caption();
      return;
    }
    if ((start &&
         (tag == T::caption || tag == T::col || tag == T::colgroup || tag == T::tbody ||
          tag == T::td || tag == T::tfoot || tag == T::th || tag == T::thead || tag == T::tr)) ||
        (end && tag == T::table)) {
      if (close_caption()) {
        reprocess(token);
      }
      return;
    }
    if (end && (tag == T::body || tag == T::col || tag == T::colgroup || tag == T::html ||
                tag == T::tbody || tag == T::td || tag == T::tfoot || tag == T::th ||
                tag == T::thead || tag == T::tr)) {
      return;
    }
    in_body(token);
  }

  bool close_caption() {
    if (!in_scope(T::caption, Scope::table)) {
      return false;
    }
    generate_implied_end_tags();
    pop_until(T::caption);
    clear_formatting_to_last_marker();
    mode_ = Mode::in_table;
    return true;
  }

  void in_column_group(Token& token) {
    switch (token.type) {
      case TokenType::comment:
        insert_comment(token);
        return;
      case TokenType::doctype:
        return;
      case TokenType::start_tag:
        switch (tag_of(token)) {
          case T::html:
            in_body(token);
            return;
          case T::col:
            insert_html_element(token);
            pop();
            return;
          case T::template_:
            in_head(token);
            return;
          default:
            break;
        }
        break;
      case TokenType::end_tag:
        switch (tag_of(token)) {
          case T::colgroup:
            if (current()->is(T::colgroup)) {
              pop();
              mode_ = Mode::in_table;
            }
            return;
          case T::col:
            return;
          case T::template_:
            in_head(token);
            return;
          default:
            break;
        }
        break;
      case TokenType::end_of_file:
        in_body(token);
        return;
      default:
        break;
    }
    if (!current()->is(T::colgroup)) {
      return;
    }
    pop();
    mode_ = Mode::in_table;
    reprocess(token);
  }

  void in_table_body(Token& token) {
    const bool start = token.type == TokenType::start_tag;
    const bool end = token.type == TokenType::end_tag;
    const Tag tag = start || end ? tag_of(token) : T::unknown_first;
    if (start && tag == T::tr) {
      clear_stack_back_to({T::tbody, T::tfoot, T::thead, T::template_, T::html});
      insert_html_element(token);
      mode_ = Mode::in_row;
      return;
    }
    if (start && (tag == T::th || tag == T::td)) {
      clear_stack_back_to({T::tbody, T::tfoot, T::thead, T::template_, T::html});
      insert_html_element_named(T::tr);
      mode_ = Mode::in_row;
      reprocess(token);
      return;
    }
    if (end && (tag == T::tbody || tag == T::tfoot || tag == T::thead)) {
      if (!in_scope(tag, Scope::table)) {
        return;
      }
      clear_stack_back_to({T::tbody, T::tfoot, T::thead, T::template_, T::html});
      pop();
      mode_ = Mode::in_table;
      return;
    }
    if ((start && (tag == T::caption || tag == T::col || tag == T::colgroup || tag == T::tbody ||
                   tag == T::tfoot || tag == T::thead)) ||
        (end && tag == T::table)) {
      if (!in_scope(T::tbody, Scope::table) && !in_scope(T::thead, Scope::table) &&
          !in_scope(T::tfoot, Scope::table)) {
        return;
      }
      clear_stack_back_to({T::tbody, T::tfoot, T::thead, T::template_, T::html});
      pop();
      mode_ = Mode::in_table;
      reprocess(token);
      return;
    }
    if (end && (tag == T::body || tag == T::caption || tag == T::col || tag == T::colgroup ||
                tag == T::html || tag == T::td || tag == T::th || tag == T::tr)) {
      return;
    }
    in_table(token);
  }

  void in_row(Token& token) {
    const bool start = token.type == TokenType::start_tag;
    const bool end = token.type == TokenType::end_tag;
    const Tag tag = start || end ? tag_of(token) : T::unknown_first;
    if (start && (tag == T::th || tag == T::td)) {
      clear_stack_back_to({T::tr, T::template_, T::html});
      insert_html_element(token);
      mode_ = Mode::in_cell;
      push_marker();
      return;
    }
    if (end && tag == T::tr) {
      if (in_scope(T::tr, Scope::table)) {
        clear_stack_back_to({T::tr, T::template_, T::html});
        pop();
        mode_ = Mode::in_table_body;
      }
      return;
    }
    if ((start && (tag == T::caption || tag == T::col || tag == T::colgroup || tag == T::tbody ||
                   tag == T::tfoot || tag == T::thead || tag == T::tr)) ||
        (end && tag == T::table)) {
      if (in_scope(T::tr, Scope::table)) {
        clear_stack_back_to({T::tr, T::template_, T::html});
        pop();
        mode_ = Mode::in_table_body;
        reprocess(token);
      }
      return;
    }
    if (end && (tag == T::tbody || tag == T::tfoot || tag == T::thead)) {
      if (!in_scope(tag, Scope::table)) {
        return;
      }
      if (in_scope(T::tr, Scope::table)) {
        clear_stack_back_to({T::tr, T::template_, T::html});
        pop();
        mode_ = Mode::in_table_body;
        reprocess(token);
      }
      return;
    }
    if (end && (tag == T::body || tag == T::caption || tag == T::col || tag == T::colgroup ||
                tag == T::html || tag == T::td || tag == T::th)) {
      return;
    }
    in_table(token);
  }

  void close_cell() {
    generate_implied_end_tags();
    while (!stack_.empty()) {
      const bool cell = current()->is(T::td) || current()->is(T::th);
      pop();
      if (cell) {
        break;
      }
    }
    clear_formatting_to_last_marker();
    mode_ = Mode::in_row;
  }

  void in_cell(Token& token) {
    const bool start = token.type == TokenType::start_tag;
    const bool end = token.type == TokenType::end_tag;
    const Tag tag = start || end ? tag_of(token) : T::unknown_first;
    if (end && (tag == T::td || tag == T::th)) {
      if (!in_scope(tag, Scope::table)) {
        return;
      }
      generate_implied_end_tags();
      pop_until(tag);
      clear_formatting_to_last_marker();
      mode_ = Mode::in_row;
      return;
    }
    if (start &&
        (tag == T::caption || tag == T::col || tag == T::colgroup || tag == T::tbody ||
         tag == T::td || tag == T::tfoot || tag == T::th || tag == T::thead || tag == T::tr)) {
      if (in_scope(T::td, Scope::table) || in_scope(T::th, Scope::table)) {
        close_cell();
        reprocess(token);
      }
      return;
    }
    if (end && (tag == T::body || tag == T::caption || tag == T::col || tag == T::colgroup ||
                tag == T::html)) {
      return;
    }
    if (end && (tag == T::table || tag == T::tbody || tag == T::tfoot || tag == T::thead ||
                tag == T::tr)) {
      if (in_scope(tag, Scope::table)) {
        close_cell();
        reprocess(token);
      }
      return;
    }
    in_body(token);
  }

  void in_template(Token& token) {
    switch (token.type) {
      case TokenType::comment:
      case TokenType::doctype:
        in_body(token);
        return;
      case TokenType::start_tag:
        switch (tag_of(token)) {
          case T::base:
          case T::basefont:
          case T::bgsound:
          case T::link:
          case T::meta:
          case T::noframes:
          case T::script:
          case T::style:
          case T::template_:
          case T::title:
            in_head(token);
            return;
          case T::caption:
          case T::colgroup:
          case T::tbody:
          case T::tfoot:
          case T::thead:
            switch_template_mode(Mode::in_table);
            reprocess(token);
            return;
          case T::col:
            switch_template_mode(Mode::in_column_group);
            reprocess(token);
            return;
          case T::tr:
            switch_template_mode(Mode::in_table_body);
            reprocess(token);
            return;
          case T::td:
          case T::th:
            switch_template_mode(Mode::in_row);
            reprocess(token);
            return;
          default:
            switch_template_mode(Mode::in_body);
            reprocess(token);
            return;
        }
      case TokenType::end_tag:
        if (token.data == "template") {
          in_head(token);
        }
        return;
      case TokenType::end_of_file:
        if (top(T::template_) == nullptr) {
          return;
        }
        pop_until(T::template_);
        clear_formatting_to_last_marker();
        template_modes_.pop_back();
        reset_insertion_mode();
        end_of_file_again_ = true;
        return;
      default:
        return;
    }
  }

  void switch_template_mode(Mode mode) {
    template_modes_.back() = mode;
    mode_ = mode;
  }

  void after_body(Token& token) {
    switch (token.type) {
      case TokenType::comment:
        insert_comment(token, {stack_.front(), nullptr});
        return;
      case TokenType::doctype:
        return;
      case TokenType::start_tag:
        if (token.data == "html") {
          in_body(token);
          return;
        }
        break;
      case TokenType::end_tag:
        if (token.data == "html") {
          if (context_ == nullptr) {
            mode_ = Mode::after_after_body;
          }
          return;
        }
        break;
      case TokenType::end_of_file:
        return;
      default:
        break;
    }
    mode_ = Mode::in_body;
    reprocess(token);
  }

  void in_frameset(Token& token) {
    switch (token.type) {
      case TokenType::comment:
        insert_comment(token);
        return;
      case TokenType::start_tag:
        switch (tag_of(token)) {
          case T::html:
            in_body(token);
            return;
          case T::frameset:
            insert_html_element(token);
            return;
          case T::frame:
            insert_html_element(token);
            pop();
            return;
          case T::noframes:
            in_head(token);
            return;
          default:
            return;
        }
      case TokenType::end_tag:
        if (token.data == "frameset") {
          if (current() == stack_.front()) {
            return;
          }
          pop();
          if (!current()->is(T::frameset)) {
            mode_ = Mode::after_frameset;
          }
        }
        return;
      default:
        return;
    }
  }

  void after_frameset(Token& token) {
    switch (token.type) {
      case TokenType::comment:
        insert_comment(token);
        return;
      case TokenType::start_tag:
        if (token.data == "html") {
          in_body(token);
        } else if (token.data == "noframes") {
          in_head(token);
        }
        return;
      case TokenType::end_tag:
        if (token.data == "html") {
          mode_ = Mode::after_after_frameset;
        }
        return;
      default:
        return;
    }
  }

  void after_after_body(Token& token) {
    switch (token.type) {
      case TokenType::comment:
        insert_comment(token, {&doc_.root(), nullptr});
        return;
      case TokenType::doctype:
        in_body(token);
        return;
      case TokenType::start_tag:
        if (token.data == "html") {
          in_body(token);
          return;
        }
        break;
      case TokenType::end_of_file:
        return;
      default:
        break;
    }
    mode_ = Mode::in_body;
    reprocess(token);
  }

  void after_after_frameset(Token& token) {
    switch (token.type) {
      case TokenType::comment:
        insert_comment(token, {&doc_.root(), nullptr});
        return;
      case TokenType::doctype:
        in_body(token);
        return;
      case TokenType::start_tag:
        if (token.data == "html") {
          in_body(token);
        } else if (token.data == "noframes") {
          in_head(token);
        }
        return;
      default:
        return;
    }
  }

  void reset_insertion_mode() {
    // The topmost open element among those that decide the mode.
    static constexpr Tag deciders[] = {T::td,    T::th,      T::tr,       T::tbody, T::thead,
                                       T::tfoot, T::caption, T::colgroup, T::table, T::template_,
                                       T::head,  T::body,    T::frameset, T::html};
    Node* node = nullptr;
    for (const Tag tag : deciders) {
      Node* candidate = top(tag);
      if (key_of(candidate) > key_of(node)) {
        node = candidate;
      }
    }
    bool last = false;  // the context element stands for the root: the fragment case
    if (context_ != nullptr && (node == nullptr || node == stack_.front())) {
      node = context_;
      last = true;
    }
    if (node == nullptr || node->ns != Namespace::html) {
      mode_ = Mode::in_body;
      return;
    }
    if (last && (node->tag == T::td || node->tag == T::th || node->tag == T::head)) {
      mode_ = Mode::in_body;
      return;
    }
    switch (node->tag) {
      case T::td:
      case T::th:
        mode_ = Mode::in_cell;
        return;
      case T::tr:
        mode_ = Mode::in_row;
        return;
      case T::tbody:
      case T::thead:
      case T::tfoot:
        mode_ = Mode::in_table_body;
        return;
      case T::caption:
        mode_ = Mode::in_caption;
        return;
      case T::colgroup:
        mode_ = Mode::in_column_group;
        return;
      case T::table:
        mode_ = Mode::in_table;
        return;
      case T::template_:
        mode_ = template_modes_.back();
        return;
      case T::head:
        mode_ = Mode::in_head;
        return;
      case T::body:
        mode_ = Mode::in_body;
        return;
      case T::frameset:
        mode_ = Mode::in_frameset;
        return;
      case T::html:
        mode_ = head_pointer_ == nullptr ? Mode::before_head : Mode::after_head;
        return;
      default:
        mode_ = Mode::in_body;
        return;
    }
  }

  void in_foreign_content(Token& token) {
    switch (token.type) {
      case TokenType::null_character:
        insert_text({utf8::replacement_character, true});
        return;
      case TokenType::characters: {
        const Chars chars{token.data, tokenizer_.points_into_input(token.data)};
        insert_text(chars);
        if (frameset_ok_ && !all_whitespace(chars.text)) {
          frameset_ok_ = false;
        }
        return;
      }
      case TokenType::comment:
        insert_comment(token);
        return;
      case TokenType::doctype:
        return;
      case TokenType::start_tag:
        foreign_start_tag(token);
        return;
      case TokenType::end_tag:
        foreign_end_tag(token);
        return;
      case TokenType::end_of_file:
        return;
    }
  }

  static bool breaks_out_of_foreign_content(const Token& token) {
    const Tag tag = known_tag(token.data);
    if (tag == T::font) {
      return std::ranges::any_of(token.attributes, [](const Attribute& attribute) {
        return attribute.name == "color" || attribute.name == "face" || attribute.name == "size";
      });
    }
    return tag_sets::foreign_breakout.contains(tag);
  }

  void pop_foreign_elements() {
    while (current()->ns != Namespace::html && !is_mathml_text_integration_point(*current()) &&
           (current()->builder_flags & html_integration_point) == 0) {
      pop();
    }
  }

  void foreign_start_tag(Token& token) {
    if (breaks_out_of_foreign_content(token)) {
      pop_foreign_elements();
      dispatch(token);
      return;
    }
    insert_foreign_element(token, adjusted_current()->ns);
    if (token.self_closing) {
      pop();
    }
  }

  void foreign_end_tag(Token& token) {
    if (token.data == "br" || token.data == "p") {
      // Handled as in HTML content, after leaving the foreign elements.
      pop_foreign_elements();
      dispatch(token);
      return;
    }
    // The topmost foreign element of this name counts when no HTML element is above it.
    const std::optional<Tag> tag = doc_.find_tag(token.data);
    Node* match = nullptr;
    if (tag) {
      const auto index = static_cast<std::size_t>(*tag);
      if (index < foreign_by_tag_.size()) {
        match = at_key(foreign_by_tag_[index]);
      }
    }
    if (match != nullptr && match->builder_key > html_open_) {
      pop_until(match);
      return;
    }
    if (current() == stack_.front()) {
      return;  // the fragment case: the context element is not ours to close
    }
    dispatch(token);
  }

  Document& doc_;
  // Where every structure below that grows with the page lives: charged to the tree's budget.
  std::pmr::memory_resource* memory_;
  Tokenizer tokenizer_;
  std::chrono::nanoseconds time_budget_;
  std::chrono::steady_clock::time_point deadline_;
  std::uint32_t tokens_until_clock_ = 1;  // the first token reads it
  bool end_of_file_again_ = false;
  Node* context_ = nullptr;  // the fragment case's context element, outside the tree
  Mode mode_ = Mode::initial;
  Mode original_mode_ = Mode::initial;
  std::pmr::vector<Mode> template_modes_{memory_};
  Node* head_pointer_ = nullptr;
  Node* form_pointer_ = nullptr;
  bool frameset_ok_ = true;
  bool foster_parenting_ = false;
  bool skip_next_newline_ = false;

  std::pmr::vector<Node*> stack_{memory_};  // slot i holds key i + 1 while its element is open
  std::pmr::vector<std::array<Link, kinds>> links_{memory_};  // per slot, its place in each list
  SlotSet open_{memory_};                                     // the live slots
  SlotSet specials_{memory_};                                 // the live slots of special elements
  // The topmost member of each list, by key.
  std::pmr::vector<std::uint32_t> by_tag_{memory_};          // open HTML elements per tag
  std::pmr::vector<std::uint32_t> foreign_by_tag_{memory_};  // open SVG and MathML elements per tag
  std::uint32_t html_open_ = 0;                              // every open HTML element
  std::uint32_t special_ = 0;
  std::uint32_t list_item_stops_ = 0;  // special, but not address, div or p
  std::uint32_t boundaries_ = 0;       // the default scope's boundary

  FormattingList formatting_{memory_};
  std::pmr::unordered_map<const Node*, std::uint64_t> order_of_{memory_};
  std::pmr::vector<std::pmr::map<std::uint64_t, Node*>> formatting_by_tag_{memory_};
  std::pmr::vector<std::uint64_t> marker_orders_{memory_};
  std::uint64_t next_order_ = 0;
  Ark ark_{memory_};
  std::pmr::vector<const ElementAttribute*> sorted_attributes_{memory_};  // ark_class's scratch

  std::pmr::unordered_map<const Node*, SelectState> selects_{memory_};

  struct MergedAttributes {
    std::pmr::set<std::string_view> names;  // those without a namespace
    std::size_t capacity;                   // of the element's list
  };
  std::pmr::map<const Node*, MergedAttributes> merged_{memory_};

  std::pmr::vector<Chars> pending_table_text_{memory_};
  bool pending_table_text_has_other_ = false;
};

}  // namespace

std::size_t tree_budget(std::size_t page_size) {
  return std::max(std::size_t{128} << 20, 8 * page_size);
}

std::chrono::nanoseconds parse_time_budget(std::size_t page_size) {
  // Unoptimised builds, the sanitizers' among them, parse some 20 times slower.
#ifdef NDEBUG
  constexpr std::int64_t slowdown = 1;
#else
  constexpr std::int64_t slowdown = 20;
#endif
  constexpr std::chrono::nanoseconds per_byte{200};
  return slowdown * (std::chrono::seconds(2) + per_byte * static_cast<std::int64_t>(page_size));
}

Document parse_document(Text page, std::size_t budget, std::chrono::nanoseconds time_budget) {
  Document document(std::move(page), budget);
  TreeBuilder(document, time_budget).run();
  return document;
}

Document parse_fragment(Text page, std::string_view context, Namespace ns) {
  const std::size_t budget = tree_budget(page.size());
  const std::chrono::nanoseconds time_budget = parse_time_budget(page.size());
  Document document(std::move(page), budget);
  TreeBuilder builder(document, time_budget);
  builder.start_fragment(context, ns);
  builder.run();
  builder.finish_fragment();
  return document;
}

}  // namespace html
