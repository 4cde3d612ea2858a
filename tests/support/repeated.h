#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

}  // namespace test_support
