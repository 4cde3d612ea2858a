#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace test_support {

// `unit` repeated until the page holds at least `bytes`: the shape of the
// pages built against the parser.
inline std::string repeated(std::string_view unit, std::size_t bytes) {
  std::string page;
  page.reserve(bytes + unit.size());
  while (page.size() < bytes) {
    page += unit;
  }
  return page;
}

// `start`, then `before`, a running number (0, 1, 2, ...) and `after` again
// and again until the page holds at least `bytes`: units that all differ, so
// that the parser takes none for another (no formatting element dropped as a
// fourth equal one, no attribute as a duplicate).
inline std::string numbered(std::string start, std::string_view before, std::string_view after,
                            std::size_t bytes) {
  std::string page = std::move(start);
  for (std::size_t n = 0; page.size() < bytes; ++n) {
    page += before;
    page += std::to_string(n);
    page += after;
  }
  return page;
}

}  // namespace test_support
