#pragma once

// The tree builder's class, shared by the files that hold its parts: the
// machinery (tree_construction.cc), the insertion modes (mode_*.cc and
// modes_*.cc, by family) and foreign content (foreign_content.cc). Only the
// html part includes it. What is small and asked often (the stack's
// questions, the current node, the scopes) stays inline here, so that no
// file calls another for it.

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/ascii.h"
#include "html/active_formatting.h"
#include "html/document.h"
#include "html/tag_sets.h"
#include "html/tags.h"
#include "html/token.h"
#include "html/tokenizer.h"

namespace html::tree_construction {

using T = Tag;

// Deeper than this on the stack of open elements, an element is attached to
// the open element at this depth instead, as browsers do, so that nothing
// that walks the tree recursively overflows.
inline constexpr std::size_t max_depth = 512;

inline constexpr std::uint8_t html_integration_point = 2;
static_assert((html_integration_point & ActiveFormatting::listed) == 0);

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
inline constexpr Chars no_chars{{}, true};

// U+0000 as a run of characters; is_null knows it by its address.
inline constexpr char null_char[1] = {'\0'};

inline std::size_t whitespace_prefix(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && ascii::is_whitespace(text[n])) {
    ++n;
  }
  return n;
}

inline bool all_whitespace(std::string_view text) { return whitespace_prefix(text) == text.size(); }

inline bool is_mathml_text_integration_point(const Node& node) {
  return node.ns == Namespace::mathml &&
         tag_sets::mathml_text_integration_points.contains(node.tag);
}

// Where a node goes: inside `parent`, before `before` (at the end when null).
struct Location {
  Node* parent;
  Node* before;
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
  }
  void start_fragment(std::string_view context, Namespace ns);
  void finish_fragment();
  void run();

 private:
  // Reading the clock once per so many tokens keeps its cost off real pages.
  static constexpr std::uint32_t tokens_per_clock = 1024;
  void check_time();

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

  bool current_is_one_of(const tag_sets::TagSet& tags) const {
    const Node* node = current();
    return node->ns == Namespace::html && tags.contains(node->tag);
  }

  // Clears the stack back to a table, table body or row context.
  void clear_stack_back_to(const tag_sets::TagSet& context) {
    while (!current_is_one_of(context)) {
      pop();
    }
  }

  Node* first_special_above(const Node* element) const {
    if (special_ < element->builder_key) {
      return nullptr;  // the topmost special element is below it: no question for the tree
    }
    const std::optional<std::size_t> slot = specials_.from(slot_of(element) + 1);
    return slot ? stack_[*slot] : nullptr;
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

  // The machinery, in tree_construction.cc from here to the insertion modes.
  Node* create_element(const Token& token, Namespace ns);
  Node* clone_element(const Node* element);
  static void detach(Node* node);
  static void link(Location at, Node* node);
  static void append(Node* parent, Node* node);

  // The appropriate place for inserting a node, with foster parenting.
  Location appropriate_place(Node* target = nullptr) { return into_contents(place_for(target)); }
  Location place_for(Node* target);

  static Location into_contents(Location at) {
    if (at.parent->is(T::template_)) {
      return {at.parent->payload.element.content, nullptr};
    }
    return at;
  }
  Node* capped(Node* parent);
  void insert_element_at(Node* target, Node* element);
  Node* insert_html_element(const Token& token);

  // ---- A select's <selectedcontent> shows a copy of its selected option:
  // the option with the selected attribute inserted last, else the first.

  struct SelectState {
    Node* selectedcontent = nullptr;  // the first one in the select
    Node* selected = nullptr;
  };
  void select_child_inserted(Node* select, Node* element);
  void option_closed(const Node* option);
  void copy_children(const Node* from, Node* to);
  Node* insert_html_element_named(Tag tag);
  Node* insert_foreign_element(const Token& token, Namespace ns);
  void insert_comment(const Token& token, Location at);
  void insert_comment(const Token& token) { insert_comment(token, appropriate_place()); }
  void insert_text(Chars chars);

  // ---- The list of active formatting elements (active_formatting.h). Its
  // reconstruction inserts elements, so that step is the tree builder's.
  // Asked for before nearly every token in body, and nearly always with
  // nothing to do: that answer inline, the work in a call.

  void reconstruct_formatting() {
    const Node* last = formatting_.last();
    if (last != nullptr && !on_stack(last)) {
      reopen_formatting();
    }
  }
  void reopen_formatting();

  bool adoption_agency(Tag subject);

  // ---- Dispatch

  Node* adjusted_current() const {
    if (context_ != nullptr && open_.size() == 1) {
      return context_;
    }
    return stack_.empty() ? nullptr : stack_.back();
  }
  bool html_rules_for(const Token& token) const;
  void process(Token& token);

  void reprocess(Token& token) { dispatch(token); }
  void dispatch(Token& token);
  // Character tokens go to the current mode's character rules (its
  // *_characters function, beside its token rules).
  Chars characters(Chars chars);

  static bool is_null(Chars chars) { return chars.text.data() == null_char; }

  // A run of characters split at the end of its leading whitespace (none
  // for U+0000, which is never whitespace).
  struct Split {
    Chars whitespace;
    Chars rest;
  };
  static Split split_whitespace(Chars chars) {
    const std::size_t n = is_null(chars) ? 0 : whitespace_prefix(chars.text);
    return {{chars.text.substr(0, n), chars.stable}, {chars.text.substr(n), chars.stable}};
  }

  // The rule most modes give characters: whitespace goes to `whitespace`
  // (which inserts or ignores it), and any other character is the mode's
  // "anything else", which switches the mode the rest of the run goes to.
  Chars whitespace_or_else(Chars chars, void (TreeBuilder::*whitespace)(Chars),
                           void (TreeBuilder::*anything_else)()) {
    const Split split = split_whitespace(chars);
    if (!split.whitespace.text.empty()) {
      (this->*whitespace)(split.whitespace);
    }
    if (!split.rest.text.empty()) {
      (this->*anything_else)();
    }
    return split.rest;
  }
  void ignore(Chars /*whitespace*/) {}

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

  Tag tag_of(const Token& token) { return doc_.intern(token.data, lifetime_of(token.data)); }
  void generic_text_element(const Token& token, Tokenizer::State state);
  void reset_insertion_mode();

  // ---- The modes before the body: initial, before html, before head, in head,
  // in head noscript, after head (modes_before_body.cc)
  void initial(Token& token);
  void initial_anything_else();
  void before_html_anything_else();
  void before_html(Token& token);
  void before_head(Token& token);
  void before_head_anything_else();
  void in_head(Token& token);
  void in_head_anything_else();
  void end_template();
  void in_head_noscript(Token& token);
  void in_head_noscript_anything_else();
  void after_head(Token& token);
  void after_head_anything_else();
  Chars initial_characters(Chars chars);
  Chars before_html_characters(Chars chars);
  Chars before_head_characters(Chars chars);
  Chars in_head_characters(Chars chars);
  Chars in_head_noscript_characters(Chars chars);
  Chars after_head_characters(Chars chars);

  // ---- In body (mode_in_body.cc)
  void body_characters(Chars chars);
  void close_p();
  void close_p_in_button_scope();
  void merge_attributes(Node* element, const Token& token);
  bool is_hidden_input(const Token& token) const;
  void body_start_tag(Token& token);
  void body_other_end_tag(Tag tag);
  void body_end_tag(Token& token);
  void in_body(Token& token);

  // ---- Text (mode_text.cc)
  void text(Token& token);
  Chars text_characters(Chars chars);

  // ---- The table modes: in table, in table text, in caption, in column group,
  // in table body, in row, in cell (modes_in_table.cc)
  void in_table(Token& token);
  void flush_table_text();
  void in_table_text(Token& token);
  void in_caption(Token& token);
  bool close_caption();
  void in_column_group(Token& token);
  void close_column_group();
  void in_table_body(Token& token);
  void in_row(Token& token);
  void close_cell();
  void in_cell(Token& token);
  Chars in_table_characters(Chars chars);
  Chars in_table_text_characters(Chars chars);
  Chars in_column_group_characters(Chars chars);

  // ---- In template (mode_in_template.cc)
  void in_template(Token& token);
  void switch_template_mode(Mode mode);

  // ---- After the body: after body, in frameset, after frameset, after after
  // body, after after frameset (modes_after_body.cc)
  void after_body(Token& token);
  void after_body_anything_else();
  void body_characters_keeping_mode(Chars chars);
  void in_frameset(Token& token);
  void after_frameset(Token& token);
  void after_after_body(Token& token);
  void after_after_frameset(Token& token);
  Chars after_body_characters(Chars chars);
  Chars in_frameset_characters(Chars chars);
  Chars after_after_body_characters(Chars chars);
  Chars after_after_frameset_characters(Chars chars);

  // ---- Foreign content (foreign_content.cc)
  void in_foreign_content(Token& token);
  static bool breaks_out_of_foreign_content(const Token& token);
  void pop_foreign_elements();
  void foreign_start_tag(Token& token);
  void foreign_end_tag(Token& token);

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

  ActiveFormatting formatting_{memory_};

  std::pmr::unordered_map<const Node*, SelectState> selects_{memory_};

  struct MergedAttributes {
    std::pmr::set<std::string_view> names;  // those without a namespace
    std::size_t capacity;                   // of the element's list
  };
  std::pmr::map<const Node*, MergedAttributes> merged_{memory_};

  std::pmr::vector<Chars> pending_table_text_{memory_};
  bool pending_table_text_has_other_ = false;
};

}  // namespace html::tree_construction
