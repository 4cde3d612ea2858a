#include "common/ascii.h"

#include <gtest/gtest.h>

namespace {

// Only ASCII letters have case here, whatever the locale says: bytes of
// UTF-8 sequences and Latin-1 letters stay as they are.
TEST(Ascii, FoldsCaseOfAsciiLettersAlone) {
  EXPECT_TRUE(ascii::equals_ignoring_case("Content-TYPE", "content-type"));
  EXPECT_TRUE(ascii::equals_ignoring_case("", ""));
  EXPECT_FALSE(ascii::equals_ignoring_case("utf-8", "utf-8 "));
  EXPECT_FALSE(ascii::equals_ignoring_case("\xC9", "\xE9"));  // Latin-1 É, é
  EXPECT_FALSE(ascii::equals_ignoring_case("[", "{"));        // 0x5B and 0x7B differ by 0x20 too
  EXPECT_FALSE(ascii::equals_ignoring_case("@", "`"));
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<char>(b);
    const char expected = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c;
    EXPECT_EQ(ascii::to_lower(c), expected) << b;
  }
}

// The classes of the HTML standard's names and references: ASCII letters and
// digits only, none of their neighbours a case bit away, no high byte.
TEST(Ascii, ClassifiesLettersAndDigitsAlone) {
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<char>(b);
    const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    const bool digit = b >= '0' && b <= '9';
    EXPECT_EQ(ascii::is_alpha(c), letter) << b;
    EXPECT_EQ(ascii::is_digit(c), digit) << b;
    EXPECT_EQ(ascii::is_alphanumeric(c), letter || digit) << b;
  }
}

// A prefix matches however its ASCII letters are cased, and only as a whole:
// a prefix longer than the text never matches.
TEST(Ascii, MatchesPrefixesIgnoringCase) {
  EXPECT_TRUE(ascii::starts_with_ignoring_case("-//W3C//DTD HTML 4.01//EN", "-//w3c//dtd html"));
  EXPECT_TRUE(ascii::starts_with_ignoring_case("HTML", "html"));
  EXPECT_TRUE(ascii::starts_with_ignoring_case("html", ""));
  EXPECT_FALSE(ascii::starts_with_ignoring_case("htm", "html"));
  EXPECT_FALSE(ascii::starts_with_ignoring_case("xhtml", "html"));
  EXPECT_FALSE(
      ascii::starts_with_ignoring_case("\xC9t\xC9", "\xE9t"));  // Latin-1 letters have no case here
}

// ASCII whitespace is TAB, LF, FF, CR and SPACE; HTTP's has no FF; neither
// has VT or NBSP.
TEST(Ascii, TrimsEachKindOfWhitespace) {
  EXPECT_EQ(ascii::trim(" \t\n\f\rutf-8\r\f\n\t ", ascii::is_whitespace), "utf-8");
  EXPECT_EQ(ascii::trim("\f utf-8 \f", ascii::is_http_whitespace), "\f utf-8 \f");
  EXPECT_EQ(ascii::trim("\vutf-8\xA0", ascii::is_whitespace), "\vutf-8\xA0");
  EXPECT_EQ(ascii::trim("a b", ascii::is_whitespace), "a b");
  EXPECT_EQ(ascii::trim("   ", ascii::is_whitespace), "");
}

}  // namespace
