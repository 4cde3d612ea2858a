/*
 * Walks parsed HTML trees with an explicit stack instead of recursion, to verify the links between
 * nodes or to measure depth. Both walks reach template contents through content(), apart from the
 * child list.
 */
#include "tests/support/tree_links.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace test_support {

std::size_t check_links(const html::Node& root, std::size_t limit,
                        const std::function<bool(const html::Node&)>& each) {
  std::size_t count = 0;
  std::vector<const html::Node*> pending{&root};
  while (!pending.empty()) {
    const html::Node* node = pending.back();
    pending.pop_back();
    // Counting on every visit ends even a cycle whose links all agree; a tree of exactly `limit`
    // nodes still passes.
    if (++count > limit || (each && !each(*node))) {
      return 0;
    }
    const html::Node* previous = nullptr;
    for (const html::Node* child = node->first_child; child != nullptr;
         child = child->next_sibling) {
      if (child->parent != node || child->previous_sibling() != previous) {
        return 0;
      }
      previous = child;
      pending.push_back(child);
    }
    // `previous` is now the last child reached, or null without children, and last_child() must
    // match in both cases.
    if (node->last_child() != previous) {
      return 0;
    }
    if (const html::Node* content = node->content()) {
      pending.push_back(content);
    }
  }
  return count;
}

std::size_t tree_depth(const html::Node& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const html::Node*, std::size_t>> pending{{&root, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    for (const html::Node* child = node->first_child; child != nullptr;
         child = child->next_sibling) {
      pending.emplace_back(child, depth + 1);
    }
    // The contents take the template's own depth: for a template at 3 they count as 3 and their
    // children as 4.
    if (const html::Node* content = node->content()) {
      pending.emplace_back(content, depth);
    }
  }
  return deepest;
}

}  // namespace test_support
