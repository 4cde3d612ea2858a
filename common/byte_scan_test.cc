#include "common/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace {

// Text that holds every byte value outside `set`, so that nothing but a
// member of the set can be mistaken for one, whatever its sign bit.
std::string filler(std::size_t size, std::string_view set) {
  std::string text;
  for (unsigned b = 0; text.size() < size; b = (b + 1) % 256) {
    const auto c = static_cast<char>(static_cast<unsigned char>(b));
    if (set.find(c) == std::string_view::npos) {
      text += c;
    }
  }
  return text;
}

// find_first_of against the standard library's, for one set: each member at
// every position of texts from empty to three blocks of sixteen and a
// partial fourth (so at every place in a block and in the byte-at-a-time
// rest), scanned from every start within the first block, and with no member
// at all.
template <std::size_t N>
void expect_finds_like_the_library(const char (&set)[N]) {
  const std::string_view members(set, N);
  for (std::size_t size = 0; size <= 56; ++size) {
    const std::string background = filler(size, members);
    for (std::size_t from = 0; from <= std::min<std::size_t>(size, 17); ++from) {
      EXPECT_EQ(byte_scan::find_first_of(background, from, set), size)
          << "size " << size << " from " << from;
      for (std::size_t at = 0; at < size; ++at) {
        for (const char member : members) {
          std::string text = background;
          text[at] = member;
          const std::size_t found = std::string_view(text).find_first_of(members, from);
          const std::size_t expected = found == std::string_view::npos ? size : found;
          ASSERT_EQ(byte_scan::find_first_of(text, from, set), expected)
              << "size " << size << " from " << from << " byte "
              << static_cast<int>(static_cast<unsigned char>(member)) << " at " << at;
        }
      }
    }
  }
}

TEST(ByteScan, FindsTheFirstMemberWhereverItFalls) {
  expect_finds_like_the_library({'<', '&', '\r', '\0'});
  expect_finds_like_the_library({'>'});
  // High bytes, and a member that sorts below another's sign-flipped twin.
  expect_finds_like_the_library({'\xEF', '\x80', '\x7F', '-', '\xFF'});
}

// The set may be made when the program runs: the attribute value states
// stop at whichever quote opened the value.
TEST(ByteScan, TakesBytesKnownOnlyAtRunTime) {
  const std::string text = std::string(20, 'x') + "'" + std::string(20, 'y') + "\"";
  for (const char quote : {'"', '\''}) {
    EXPECT_EQ(byte_scan::find_first_of(text, 0, {quote, '&'}), text.find(quote)) << quote;
  }
}

// Several members in one block: the first counts, not the first of the set.
TEST(ByteScan, StopsAtTheEarliestOfSeveralMembers) {
  std::string text = std::string(7, 'x') + "\r" + std::string(3, 'x') + "<&";
  text += '\0';
  EXPECT_EQ(byte_scan::find_first_of(text, 0, {'<', '&', '\r', '\0'}), 7U);
  EXPECT_EQ(byte_scan::find_first_of(text, 8, {'<', '&', '\r', '\0'}), 11U);
  EXPECT_EQ(byte_scan::find_first_of(text, 8, {'\0', '&'}), 12U);
}

}  // namespace
