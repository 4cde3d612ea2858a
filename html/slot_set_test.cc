#include "html/slot_set.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace html {
namespace {

// The set as a plain vector of flags, asked the slow way.
struct Model {
  std::vector<bool> member;

  std::size_t size() const {
    std::size_t count = 0;
    for (const bool m : member) {
      count += m ? 1 : 0;
    }
    return count;
  }
  std::size_t rank(std::size_t slot) const {
    std::size_t count = 0;
    for (std::size_t s = 0; s < slot && s < member.size(); ++s) {
      count += member[s] ? 1 : 0;
    }
    return count;
  }
  std::optional<std::size_t> below(std::size_t slot) const {
    for (std::size_t s = slot; s-- > 0;) {
      if (member[s]) {
        return s;
      }
    }
    return std::nullopt;
  }
  std::optional<std::size_t> from(std::size_t slot) const {
    for (std::size_t s = slot; s < member.size(); ++s) {
      if (member[s]) {
        return s;
      }
    }
    return std::nullopt;
  }
};

std::string shown(std::optional<std::size_t> slot) { return slot ? std::to_string(*slot) : "none"; }

// Every question about every slot against the model; the first difference, or "".
std::string difference(SlotSet& set, const Model& model) {
  std::ostringstream out;
  if (set.size() != model.size()) {
    out << "size() " << set.size() << ", the model " << model.size();
    return out.str();
  }
  const std::size_t slots = model.member.size();
  for (std::size_t slot = 0; slot <= slots; ++slot) {
    if (slot < slots && set.contains(slot) != model.member[slot]) {
      out << "contains(" << slot << ") " << set.contains(slot);
    } else if (set.rank(slot) != model.rank(slot)) {
      out << "rank(" << slot << ") " << set.rank(slot) << ", the model " << model.rank(slot);
    } else if (set.below(slot) != model.below(slot)) {
      out << "below(" << slot << ") " << shown(set.below(slot)) << ", the model "
          << shown(model.below(slot));
    } else if (set.from(slot) != model.from(slot)) {
      out << "from(" << slot << ") " << shown(set.from(slot)) << ", the model "
          << shown(model.from(slot));
    } else {
      continue;
    }
    return out.str();
  }
  // The rank the last check ended on first: select() may answer it from
  // what it kept.
  for (std::size_t i = 0; i <= model.size(); ++i) {
    const std::size_t rank = i == 0 ? model.size() - 1 : i - 1;
    if (rank >= model.size()) {
      continue;
    }
    const std::size_t slot = set.select(rank);
    if (slot >= slots || !model.member[slot] || model.rank(slot) != rank) {
      out << "select(" << rank << ") " << slot;
      return out.str();
    }
  }
  return "";
}

// Pushes one slot per flag of `members` ('1' a member, '0' not).
void push_all(SlotSet& set, Model& model, std::string_view members) {
  for (const char c : members) {
    set.push_back(c == '1');
    model.member.push_back(c == '1');
  }
}

TEST(SlotSet, RanksAndNeighboursCountMembersOnly) {
  struct Case {
    const char* name;
    const char* members;               // slot 0 first
    std::vector<std::size_t> dropped;  // then made non-members, in this order
  };
  const Case cases[] = {
      {"every slot a member: ranks are slots", "11111111", {}},
      {"no member", "0000", {}},
      {"a gap at the bottom", "01111", {}},
      {"gaps at both ends", "0011100", {}},
      {"members dropped after the tree is built, one of them twice", "111111111111", {3, 0, 11, 3}},
      {"a power of two of slots, the last a non-member", "11111110", {}},
      {"seventeen slots, members at the ends", "10000000000000001", {}},
  };
  for (const Case& c : cases) {
    std::pmr::monotonic_buffer_resource memory;
    SlotSet set(&memory);
    Model model;
    push_all(set, model, c.members);
    EXPECT_EQ(difference(set, model), "") << c.name;
    for (const std::size_t slot : c.dropped) {
      set.set(slot, false);
      model.member[slot] = false;
      EXPECT_EQ(difference(set, model), "") << c.name << ", slot " << slot << " dropped";
    }
  }
}

// select() keeps its last answer; each change below it must drop that.
TEST(SlotSet, SelectsKeptAnswerGoesWhenASlotBelowChanges) {
  std::pmr::monotonic_buffer_resource memory;
  SlotSet set(&memory);
  Model model;
  push_all(set, model, "1011");
  EXPECT_EQ(set.select(2), 3u);
  set.set(1, true);
  EXPECT_EQ(set.select(2), 2u) << "a slot below became a member";
  set.set(1, false);
  EXPECT_EQ(set.select(2), 3u) << "a slot below stopped being one";
  set.pop_back();
  push_all(set, model, "01");
  EXPECT_EQ(set.select(2), 4u) << "the answer was popped, and the slot came back as no member";
  set.push_back(true);
  EXPECT_EQ(set.select(2), 4u) << "a push lies above every answer";
}

// Random pushes, pops and changes of membership, every question asked after each.
TEST(SlotSet, AgreesWithAVectorAfterEveryStepOfARandomRun) {
  constexpr std::size_t steps = 3000;
  constexpr std::size_t most_slots = 150;
  for (const std::uint32_t seed : {1U, 2U, 3U, 4U, 5U}) {
    std::pmr::monotonic_buffer_resource memory;
    SlotSet set(&memory);
    Model model;
    std::mt19937 random(seed);
    auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (std::size_t step = 0; step < steps; ++step) {
      const std::size_t slots = model.member.size();
      const std::size_t choice = below(10);
      std::string operation;
      if (slots == 0 || (choice < 4 && slots < most_slots)) {
        // Mostly members, as on the stack, so that the tree is not built at once.
        const bool member = below(4) != 0;
        set.push_back(member);
        model.member.push_back(member);
        operation = std::string("push_back(") + (member ? "true" : "false") + ")";
      } else if (choice < 7) {
        set.pop_back();
        model.member.pop_back();
        operation = "pop_back()";
      } else {
        const std::size_t slot = below(slots);
        const bool member = below(2) != 0;
        set.set(slot, member);
        model.member[slot] = member;
        operation = "set(" + std::to_string(slot) + ", " + (member ? "true" : "false") + ")";
      }
      const std::string fault = difference(set, model);
      ASSERT_TRUE(fault.empty()) << "SlotSet, seed " << seed << ", step " << step << ", after "
                                 << operation << ": " << fault;
    }
  }
}

}  // namespace
}  // namespace html
