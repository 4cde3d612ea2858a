#pragma once

#include <algorithm>
#include <string_view>

// The ASCII byte classes and case rules that the web's standards use
// wherever markup, labels and headers are matched.
namespace ascii {

// TAB, LF, FF, CR and SPACE.
constexpr bool is_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// HTTP's whitespace lacks FF.
constexpr bool is_http_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr bool is_alpha(char c) {
  // One comparison: the case bit set, only the letters land in [0, 26).
  return static_cast<unsigned char>((static_cast<unsigned char>(c) | 0x20U) - 'a') < 26U;
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool is_alphanumeric(char c) { return is_alpha(c) || is_digit(c); }

constexpr char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return to_lower(x) == to_lower(y); });
}

constexpr bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equals_ignoring_case(s.substr(0, prefix.size()), prefix);
}

// `s` without the bytes of a class at either end.
constexpr std::string_view trim(std::string_view s, bool (*is_space)(char)) {
  while (!s.empty() && is_space(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && is_space(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace ascii
