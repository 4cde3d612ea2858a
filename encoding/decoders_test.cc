#include "encoding/decoders.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/encoding.h"

namespace encoding {
namespace {

using namespace std::string_literals;

// Bytes and the text the Encoding Standard's decoder makes of them, through
// the label a page would carry.
struct Case {
  const char* label;
  std::string bytes;
  std::string text;
};

std::string hex(const std::string& bytes) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string written;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    written += digits[byte >> 4];
    written += digits[byte & 0x0F];
  }
  return written;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.label << " " << hex(c.bytes); }

// A case's test is named by its encoding and its bytes: "euc_kr_8121".
std::string case_name(const testing::TestParamInfo<Case>& info) {
  std::string name = info.param.label;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      c = '_';
    }
  }
  return name + "_" + (info.param.bytes.empty() ? "nothing" : hex(info.param.bytes));
}

class Decodes : public testing::TestWithParam<Case> {};

TEST_P(Decodes, ToItsText) {
  const Case& c = GetParam();
  const Encoding* encoding = for_label(c.label);
  ASSERT_NE(encoding, nullptr) << c.label;
  EXPECT_EQ(decode(c.bytes, *encoding), c.text)
      << c.label << " " << testing::PrintToString(c.bytes);
}

// A lead byte whose trail makes no character is one error with that trail,
// unless the trail is ASCII: then the trail is decoded again on its own. A
// lead byte at the end is one error.
std::vector<Case> broken_pairs() {
  return {
      {"euc-kr", "\xC9\xA1\xB4\xBA\xBD\xBA\xB1\xE2\xBB\xE7\xC0\xD4\xB4\xCF\xB4\xD9"s,
       "\uFFFD뉴스기사입니다"},
      {"euc-kr",
       "\x81"
       "!"s,
       "\uFFFD!"},
      {"euc-kr", "\x81\x80"s, "\uFFFD"},
      {"euc-kr", "a\x81"s, "a\uFFFD"},
      {"euc-kr", "\x80\xFF"s, "\uFFFD\uFFFD"},
      {"shift_jis",
       "\x81"
       "!"s,
       "\uFFFD!"},
      {"shift_jis", "\x81\x7F"s, "\uFFFD\x7F"},
      {"shift_jis", "\x81\xFD"s, "\uFFFD"},
      {"shift_jis", "\x82\x20\x82\xA0"s, "\uFFFD あ"},
      {"shift_jis", "a\xE0"s, "a\uFFFD"},
      {"euc-jp",
       "\xA4"
       "A"s,
       "\uFFFDA"},
      {"euc-jp", "\xA2\xAF"s, "\uFFFD"},
      {"euc-jp", "\xA4\x8E\xA1"s, "\uFFFD\uFFFD"},
      {"euc-jp", "\x8E\xE0"s, "\uFFFD"},
      {"euc-jp",
       "\x8E"
       "A"s,
       "\uFFFDA"},
      {"euc-jp",
       "\x8F"
       "A"s,
       "\uFFFDA"},
      {"euc-jp",
       "\x8F\xA1"
       "A"s,
       "\uFFFDA"},
      {"euc-jp", "\x8F\xA1\xA1"s, "\uFFFD"},
      {"euc-jp", "\x8F\xB0"s, "\uFFFD"},
      {"euc-jp", "\x8F"s, "\uFFFD"},
      {"big5",
       "\xA4"
       "!"s,
       "\uFFFD!"},
      {"big5", "\xA4\x80"s, "\uFFFD"},
      // Unmapped, yet its trail is ASCII and comes back.
      {"big5", "\x81\x40"s, "\uFFFD@"},
      {"big5", "\x81\xA1"s, "\uFFFD"},
      {"big5", "a\xFE"s, "a\uFFFD"},
      {"gbk", "\x81\x7F"s, "\uFFFD\x7F"},
      {"gbk", "\x81\xFF"s, "\uFFFD"},
      {"gb18030", "\xA1"s, "\uFFFD"},
  };
}
INSTANTIATE_TEST_SUITE_P(ResynchronisesAfterABrokenPair, Decodes, testing::ValuesIn(broken_pairs()),
                         case_name);

// Bytes that start nothing: each is one error, or the character these
// encodings give a byte of its own.
std::vector<Case> single_bytes() {
  return {
      {"shift_jis", "\x80\xA0\xA1\xDF\xFD\xFE\xFF"s, "\u0080\uFFFD\uFF61\uFF9F\uFFFD\uFFFD\uFFFD"},
      {"euc-jp", "\x80\xA0\xFF"s, "\uFFFD\uFFFD\uFFFD"},
      {"big5", "\x80\xFF"s, "\uFFFD\uFFFD"},
      {"gbk", "\x80\xFF"s, "€\uFFFD"},
      {"gb18030", "\x80"s, "€"},
      {"x-user-defined", "a\x80\xFF"s, "a\uF780\uF7FF"},
      {"replacement", "a"s, "\uFFFD"},
      {"replacement", ""s, ""},
  };
}
INSTANTIATE_TEST_SUITE_P(SingleBytesOutsidePairs, Decodes, testing::ValuesIn(single_bytes()),
                         case_name);

std::vector<Case> big5_two_code_points() {
  return {
      {"big5", "\x88\x62\x88\x64\x88\xA3\x88\xA5"s,
       "\u00CA\u0304\u00CA\u030C\u00EA\u0304\u00EA\u030C"},
      // Beyond the BMP, from the HKSCS rows of the index.
      {"big5", "\x87\x45"s, "\U00027267"},
  };
}
INSTANTIATE_TEST_SUITE_P(Big5PointersThatGiveTwoCodePoints, Decodes,
                         testing::ValuesIn(big5_two_code_points()), case_name);

// Four-byte codes map through the ranges index; past its last range, and
// between the BMP's end and the supplementary planes, there is nothing.
std::vector<Case> gb18030_four_byte_codes() {
  return {
      {"gb18030", "\x81\x30\x81\x30"s, "\u0080"},
      {"gbk", "\x81\x30\x81\x30"s, "\u0080"},
      {"gb18030", "\x81\x35\xF4\x37"s, "\uE7C7"},
      {"gb18030", "\x84\x31\xA4\x39"s, "\uFFFF"},
      {"gb18030", "\x84\x31\xA5\x30"s, "\uFFFD"},
      {"gb18030", "\x8F\x39\xFE\x39"s, "\uFFFD"},
      {"gb18030", "\x90\x30\x81\x30"s, "\U00010000"},
      {"gb18030", "\xE3\x32\x9A\x35"s, "\U0010FFFF"},
      {"gb18030", "\xE3\x32\x9A\x36"s, "\uFFFD"},
      {"gb18030", "\xFE\x39\xFE\x39"s, "\uFFFD"},
      // A bad third or fourth byte: only the first is the error.
      {"gb18030",
       "\x81\x30"
       "A"s,
       "\uFFFD0A"},
      {"gb18030",
       "\x81\x30\x81"
       "A"s,
       "\uFFFD0丄"},
      // Cut off by the end: one error.
      {"gb18030", "\x81\x30"s, "\uFFFD"},
      {"gb18030", "\x81\x30\x81"s, "\uFFFD"},
  };
}
INSTANTIATE_TEST_SUITE_P(Gb18030FourByteCodes, Decodes,
                         testing::ValuesIn(gb18030_four_byte_codes()), case_name);

std::vector<Case> iso_2022_jp() {
  return {
      {"iso-2022-jp", "a\x1B$B\x30\x21\x1B(Bb"s, "a亜b"},
      {"iso-2022-jp", "\x1B$@\x30\x21"s, "亜"},
      {"iso-2022-jp", "\x1B(J\\~a"s, "¥‾a"},
      {"iso-2022-jp", "\\~"s, "\\~"},
      {"iso-2022-jp", "\x1B(I\x21\x5F\x60"s, "\uFF61\uFF9F\uFFFD"},
      // An escape sequence right after another is an error; one at either
      // end is not.
      {"iso-2022-jp", "\x1B(B\x1B(Ja"s, "\uFFFDa"},
      {"iso-2022-jp", "a\x1B(B"s, "a"},
      // Not an escape sequence: the bytes after ESC are read again.
      {"iso-2022-jp", "\x1B(X"s, "\uFFFD(X"},
      {"iso-2022-jp",
       "\x1B"
       "A"s,
       "\uFFFDA"},
      {"iso-2022-jp", "a\x1B"s, "a\uFFFD"},
      {"iso-2022-jp", "a\x1B("s, "a\uFFFD("},
      // ...in the mode before ESC: here a lead byte, and then a lone one.
      {"iso-2022-jp", "\x1B$B\x1B("s, "\uFFFD\uFFFD"},
      // Shift controls and bytes past ASCII are never text.
      {"iso-2022-jp", "\x0E\x0F\x80"s, "\uFFFD\uFFFD\uFFFD"},
      // Two-byte mode: a byte out of range is one error, whole.
      {"iso-2022-jp", "\x1B$B\n"s, "\uFFFD"},
      {"iso-2022-jp", "\x1B$B\x30\n\x30\x21"s, "\uFFFD亜"},
      {"iso-2022-jp", "\x1B$B\x22\x2F"s, "\uFFFD"},
      {"iso-2022-jp", "\x1B$B\x30"s, "\uFFFD"},
      // ESC in place of a trail byte is an error and still starts a sequence.
      {"iso-2022-jp", "\x1B$B\x30\x1B(Ba"s, "\uFFFDa"},
  };
}
INSTANTIATE_TEST_SUITE_P(Iso2022JpModesAndEscapes, Decodes, testing::ValuesIn(iso_2022_jp()),
                         case_name);

std::vector<Case> utf16() {
  return {
      {"utf-16le", "a\0\x3D\xD8\x00\xDE"s, "a😀"},
      {"utf-16be", "\0a\xD8\x3D\xDE\x00"s, "a😀"},
      {"utf-16le", "\x3D\xD8"s, "\uFFFD"},
      {"utf-16le",
       "\x3D\xD8"
       "a"s,
       "\uFFFD"},
      {"utf-16le",
       "\x3D\xD8"
       "a\0"s,
       "\uFFFDa"},
      {"utf-16le", "\x3D\xD8\x3D\xD8\x00\xDE"s, "\uFFFD😀"},
      {"utf-16le",
       "\x00\xDC"
       "a\0"s,
       "\uFFFDa"},
      {"utf-16be", "\xDC\x00\0a"s, "\uFFFDa"},
      {"utf-16le", "a\0b"s, "a\uFFFD"},
      {"utf-16be", "\xFF"s, "\uFFFD"},
  };
}
INSTANTIATE_TEST_SUITE_P(Utf16SurrogatesAndOddLengths, Decodes, testing::ValuesIn(utf16()),
                         case_name);

// Single-byte decoders map byte by byte: a letter before a combining mark
// stays a letter of its own.
std::vector<Case> single_byte_letters() {
  return {
      {"windows-1258", "a\xCC\xC3"s, "a\u0300\u0102"},
      {"windows-1255", "\xE0\xC8\xE0"s, "\u05D0\u05B8\u05D0"},
      {"windows-1253",
       "\xAA"
       "a"s,
       "\uFFFDa"},
  };
}
INSTANTIATE_TEST_SUITE_P(SingleByteKeepsEveryLetter, Decodes,
                         testing::ValuesIn(single_byte_letters()), case_name);

// Long ASCII runs go across in bulk; a non-ASCII byte at any position of
// the sixteen-byte blocks must still be found.
TEST(Decode, FindsNonAsciiAtEveryOffsetOfARun) {
  for (std::size_t at = 0; at < 40; ++at) {
    std::string bytes(40, 'x');
    bytes[at] = '\xE9';
    std::string text(40, 'x');
    text.replace(at, 1, "é");
    EXPECT_EQ(decode(bytes, *for_label("windows-1252")), text) << at;
    text.replace(at, 2, "\uFFFD");
    EXPECT_EQ(decode(bytes, *for_label("euc-kr")), text) << at;
    EXPECT_EQ(decode(bytes, *for_label("utf-8")), text) << at;
  }
}

}  // namespace
}  // namespace encoding
