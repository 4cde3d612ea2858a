#include "tests/support/tree_links.h"

#include <vector>

namespace test_support {

std::size_t check_links(const html::Node& root, std::size_t limit,
                        const std::function<bool(const html::Node&)>& each) {
  std::size_t count = 0;
  std::vector<const html::Node*> pending{&root};
  while (!pending.empty()) {
    const html::Node* node = pending.back();
    pending.pop_back();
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
    if (node->last_child() != previous) {
      return 0;
    }
    if (const html::Node* content = node->content()) {
      pending.push_back(content);
    }
  }
  return count;
}

}  // namespace test_support
