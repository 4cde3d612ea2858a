/*
 * Turns the raw bytes of a response body into UTF-8 text. The encoding comes from a byte order
 * mark, then from the charset parameter of the Content-Type value, and failing both is UTF-8; the
 * entry found in the static table carries the decoder kind that picks the conversion routine. The
 * mark has to be looked for first, since finding one also strips it from the body. Encoding
 * pointers passed between these steps point into that static table, so nobody frees them.
 * Single-byte tables are cached in a static map with no lock, so calls must not overlap across
 * threads.
 */
#include "harvest/charset.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>

#include "common/iconv.h"

namespace {

// U+FFFD in UTF-8. Its three bytes fit the four-byte slots of UpperHalf, and decode_with_iconv
// makes sure that much room is left before writing it.
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The labels of the WHATWG Encoding Standard with the glibc converter that
// decodes each encoding as that standard does. GBK is decoded as gb18030, its
// superset, and windows-31j, windows-949 and Big5 by the Microsoft and HKSCS
// tables, which is what the web means by those labels.
struct Entry {
  // Its name is the key for encoding_named and for the cache in upper_half, so two entries must
  // not share one.
  Encoding encoding;
  std::initializer_list<std::string_view> labels;
};

// Built on the first call and kept until the process ends, which lets callers hold pointers into
// it. An entry may have a null iconv_name only if its decoder doesn't open a converter, as with
// replacement and user_defined.
const std::initializer_list<Entry>& entries() {
  using enum Decoder;
  static const std::initializer_list<Entry> table = {
      {{"UTF-8", "UTF-8", utf8},
       {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
      {{"IBM866", "IBM866", single_byte}, {"866", "cp866", "csibm866", "ibm866"}},
      {{"ISO-8859-2", "ISO-8859-2", single_byte},
       {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
        "iso_8859-2:1987", "l2", "latin2"}},
      {{"ISO-8859-3", "ISO-8859-3", single_byte},
       {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
        "iso_8859-3:1988", "l3", "latin3"}},
      {{"ISO-8859-4", "ISO-8859-4", single_byte},
       {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
        "iso_8859-4:1988", "l4", "latin4"}},
      {{"ISO-8859-5", "ISO-8859-5", single_byte},
       {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
        "iso_8859-5", "iso_8859-5:1988"}},
      {{"ISO-8859-6", "ISO-8859-6", single_byte},
       {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
        "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
        "iso_8859-6", "iso_8859-6:1987"}},
      {{"ISO-8859-7", "ISO-8859-7", single_byte},
       {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
        "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
      {{"ISO-8859-8", "ISO-8859-8", single_byte},
       {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
        "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
      {{"ISO-8859-8-I", "ISO-8859-8", single_byte}, {"csiso88598i", "iso-8859-8-i", "logical"}},
      {{"ISO-8859-10", "ISO-8859-10", single_byte},
       {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
      {{"ISO-8859-13", "ISO-8859-13", single_byte}, {"iso-8859-13", "iso8859-13", "iso885913"}},
      {{"ISO-8859-14", "ISO-8859-14", single_byte}, {"iso-8859-14", "iso8859-14", "iso885914"}},
      {{"ISO-8859-15", "ISO-8859-15", single_byte},
       {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
      {{"ISO-8859-16", "ISO-8859-16", single_byte}, {"iso-8859-16"}},
      {{"KOI8-R", "KOI8-R", single_byte}, {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
      {{"KOI8-U", "KOI8-U", single_byte}, {"koi8-ru", "koi8-u"}},
      {{"macintosh", "MACINTOSH", single_byte}, {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
      {{"windows-874", "CP874", single_byte},
       {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
      {{"windows-1250", "CP1250", single_byte}, {"cp1250", "windows-1250", "x-cp1250"}},
      {{"windows-1251", "CP1251", single_byte}, {"cp1251", "windows-1251", "x-cp1251"}},
      {{"windows-1252", "CP1252", single_byte},
       {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
        "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
        "us-ascii", "windows-1252", "x-cp1252"}},
      {{"windows-1253", "CP1253", single_byte}, {"cp1253", "windows-1253", "x-cp1253"}},
      {{"windows-1254", "CP1254", single_byte},
       {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
        "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
      {{"windows-1255", "CP1255", single_byte}, {"cp1255", "windows-1255", "x-cp1255"}},
      {{"windows-1256", "CP1256", single_byte}, {"cp1256", "windows-1256", "x-cp1256"}},
      {{"windows-1257", "CP1257", single_byte}, {"cp1257", "windows-1257", "x-cp1257"}},
      {{"windows-1258", "CP1258", single_byte}, {"cp1258", "windows-1258", "x-cp1258"}},
      {{"x-mac-cyrillic", "MAC-CYRILLIC", single_byte}, {"x-mac-cyrillic", "x-mac-ukrainian"}},
      {{"GBK", "GB18030", multi_byte},
       {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
        "iso-ir-58", "x-gbk"}},
      {{"gb18030", "GB18030", multi_byte}, {"gb18030"}},
      {{"Big5", "BIG5-HKSCS", multi_byte}, {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
      {{"EUC-JP", "EUC-JP", multi_byte}, {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
      {{"ISO-2022-JP", "ISO-2022-JP", multi_byte}, {"csiso2022jp", "iso-2022-jp"}},
      {{"Shift_JIS", "CP932", multi_byte},
       {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
        "x-sjis"}},
      {{"EUC-KR", "CP949", multi_byte},
       {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
        "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
      {{"replacement", nullptr, replacement},
       {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr",
        "replacement"}},
      {{"UTF-16BE", "UTF-16BE", utf16}, {"unicodefffe", "utf-16be"}},
      {{"UTF-16LE", "UTF-16LE", utf16},
       {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
      {{"x-user-defined", nullptr, user_defined}, {"x-user-defined"}},
  };
  return table;
}

// Looks up a canonical name exactly, case included, unlike encoding_for_label, which searches the
// labels. The callers pass names written in this file, so the throw means that the table lost an
// entry they rely on.
const Encoding& encoding_named(std::string_view name) {
  for (const Entry& entry : entries()) {
    if (entry.encoding.name == name) {
      return entry.encoding;
    }
  }
  throw Error("unknown encoding " + std::string(name));
}

bool is_http_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_label_whitespace(char c) { return is_http_whitespace(c) || c == '\f'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view s, bool (*is_space)(char)) {
  while (!s.empty() && is_space(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && is_space(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Writes one code point as one to four bytes, six bits in each byte after the first. U+F780 gives
// EF 9E 80. Surrogates and values past U+10FFFF aren't checked for, so callers must not pass them.
void append_utf8(Text& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One step of the UTF-8 decoder: the length of the sequence at `i`, and
// whether it is complete and valid. An invalid one is its maximal prefix that
// could have begun a valid sequence (at least one byte), and stands for one
// U+FFFD, so that decoding resumes at the byte that broke it.
struct Sequence {
  std::size_t length;
  bool valid;
};

// Needs i to be inside s. In E2 82 41 the lead asks for two more bytes, 82 fits and 41 doesn't, so
// the result is length 2, invalid, and 41 is read afresh. In ED A0 80 the surrogate bound rejects
// A0 at once, so ED has length 1 and the two bytes after it are each invalid alone.
Sequence utf8_sequence_at(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead < 0x80) {
    return {1, true};
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    lower = lead == 0xE0 ? 0xA0 : 0x80;  // overlong
    upper = lead == 0xED ? 0x9F : 0xBF;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    lower = lead == 0xF0 ? 0x90 : 0x80;  // overlong
    upper = lead == 0xF4 ? 0x8F : 0xBF;  // past U+10FFFF
  } else {
    return {1, false};
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < needed; ++k, ++j) {
    if (j >= s.size()) {
      return {j - i, false};
    }
    const auto byte = static_cast<unsigned char>(s[j]);
    if (byte < lower || byte > upper) {
      return {j - i, false};
    }
    // From the third byte on the full continuation range applies, whatever the lead was.
    lower = 0x80;
    upper = 0xBF;
  }
  return {j - i, true};
}

// The end of the valid UTF-8 run that starts at `i`.
std::size_t valid_utf8_end(std::string_view s, std::size_t i) {
  // The top bit of each of eight bytes. A word with none of them set is all ASCII, in either byte
  // order.
  constexpr std::uint64_t high_bits = 0x8080808080808080;
  while (i < s.size()) {
    // Eight ASCII bytes at a time: most of a page is markup.
    std::uint64_t word = 0;
    if (i + sizeof word <= s.size()) {
      std::memcpy(&word, s.data() + i, sizeof word);
      if ((word & high_bits) == 0) {
        i += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const Sequence sequence = utf8_sequence_at(s, i);
    if (!sequence.valid) {
      // i stays on the first byte of the bad sequence, which is where decode_utf8 measures it
      // again.
      break;
    }
    i += sequence.length;
  }
  return i;
}

Text decode_utf8(std::string bytes) {
  std::size_t end = valid_utf8_end(bytes, 0);
  if (end == bytes.size()) {
    return bytes;  // the usual case: no copy
  }
  Text out;
  out.reserve(bytes.size() + bytes.size() / 8);
  std::size_t i = 0;
  while (true) {
    // Copies the valid run, which may be empty, before testing for the end, so the tail isn't
    // lost. For 61 FF 62 the first pass appends 61 and U+FFFD and sets i to 2; the second appends
    // 62 and returns.
    out.append(bytes, i, end - i);
    if (end == bytes.size()) {
      return out;
    }
    out += replacement_character;
    i = end + utf8_sequence_at(bytes, end).length;
    end = valid_utf8_end(bytes, i);
  }
}

// The upper half of a single-byte encoding, each character already in UTF-8.
struct UpperHalf {
  // Slot b - 0x80 belongs to byte b. Four bytes hold the longest UTF-8 form, and nothing marks the
  // end of a shorter one, so readers need the length beside it.
  std::array<std::array<char, 4>, 128> bytes{};
  std::array<unsigned char, 128> lengths{};
};

// Made once per encoding from glibc's table. Bytes 0x80-0x9F that glibc
// leaves undefined (0x81 in windows-1252, say) are the C1 controls of the
// same value on the web; undefined bytes above them are errors.
const UpperHalf& upper_half(const Encoding& encoding) {
  // The keys are views of names in the static table, so their text stays alive. Adding to a
  // std::map leaves its other elements in place, so references handed out earlier stay good.
  static std::map<std::string_view, UpperHalf> tables;
  auto [it, inserted] = tables.try_emplace(encoding.name);
  UpperHalf& half = it->second;
  if (!inserted) {
    return half;
  }
  IconvHandle cd = open_iconv("UTF-8", encoding.iconv_name);
  for (std::size_t b = 0x80; b <= 0xFF; ++b) {
    char in = static_cast<char>(b);
    char* in_ptr = &in;
    std::size_t in_left = 1;
    std::array<char, 8> out{};
    char* out_ptr = out.data();
    std::size_t out_left = out.size();
    // Puts the converter back in its initial state, so that nothing left over from the last byte
    // affects this one.
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    Text utf8;
    if (iconv(cd.get(), &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1)) {
      utf8.assign(out.data(), out_ptr);
    } else if (b <= 0x9F) {
      append_utf8(utf8, static_cast<char32_t>(b));
    } else {
      utf8 = replacement_character;
    }
    std::ranges::copy(utf8, half.bytes[b - 0x80].begin());
    half.lengths[b - 0x80] = static_cast<unsigned char>(utf8.size());
  }
  return half;
}

// Copies bytes below 0x80 unchanged, so single_byte is right only for an encoding whose lower half
// is ASCII.
Text decode_single_byte(const Encoding& encoding, std::string_view bytes) {
  const UpperHalf& half = upper_half(encoding);
  Text out;
  out.reserve(bytes.size() + bytes.size() / 2);
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Pages are mostly ASCII markup, which goes across a run at a time.
    const std::size_t run_start = i;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
    }
    out.append(bytes, run_start, i - run_start);
    if (i < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i++]);
      out.append(half.bytes[b - 0x80].data(), half.lengths[b - 0x80]);
    }
  }
  return out;
}

Text decode_with_iconv(const Encoding& encoding, std::string_view bytes) {
  // A converter for this body alone, so a shift state that ISO-2022-JP left at the end of one body
  // can't reach the next.
  IconvHandle cd = open_iconv("UTF-8", encoding.iconv_name);
  // How far to move past an invalid sequence. One byte in UTF-16 would put the later code units
  // out of step.
  const std::size_t unit = encoding.decoder == Decoder::utf16 ? 2 : 1;
  Text out(bytes.size() * 2 + 16, '\0');
  // iconv's interface wants non-const input; it does not write through it.
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::size_t used = 0;
  while (in_left > 0) {
    char* out_ptr = out.data() + used;
    std::size_t out_left = out.size() - used;
    const std::size_t rc = iconv(cd.get(), &in, &in_left, &out_ptr, &out_left);
    // Saved at once, before another call can overwrite errno.
    const int error = errno;
    // iconv moves its pointers past what it converted even when it fails, so the text before the
    // error is kept. used is an offset, as a resize can move the buffer.
    used = out.size() - out_left;
    if (rc != static_cast<std::size_t>(-1)) {
      break;
    }
    // Also grows when the error is in the input but U+FFFD wouldn't fit. iconv then runs again,
    // stops at the same bytes and comes back here with room.
    if (error == E2BIG || out_left < replacement_character.size()) {
      out.resize(out.size() * 2);
      continue;
    }
    // An invalid sequence, or one cut off at the end of the body.
    out.replace(used, replacement_character.size(), replacement_character);
    used += replacement_character.size();
    // After an incomplete sequence nothing can follow, so all the rest is dropped for one U+FFFD:
    // UTF-16LE 41 00 42 gives A and U+FFFD. After an invalid one a single unit goes: 00 D8 41 00
    // gives U+FFFD, then A. The outer min keeps in_left from wrapping below zero.
    const std::size_t skip = std::min(error == EILSEQ ? unit : in_left, in_left);
    in += skip;
    in_left -= skip;
  }
  out.resize(used);
  return out;
}

Text decode_user_defined(std::string_view bytes) {
  Text out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // 0xE9 becomes 0xF780 + 0x69, U+F7E9, written as EF 9F A9.
    append_utf8(out, b < 0x80 ? b : 0xF780 + (b - 0x80));
  }
  return out;
}

// A byte order mark names the encoding whatever the header says.
const Encoding* sniff_byte_order_mark(std::string& body) {
  auto starts_with = [&](std::string_view mark) { return body.starts_with(mark); };
  const char* name = nullptr;
  std::size_t length = 0;
  if (starts_with("\xEF\xBB\xBF")) {
    name = "UTF-8";
    length = 3;
  } else if (starts_with("\xFE\xFF")) {
    name = "UTF-16BE";
    length = 2;
  } else if (starts_with("\xFF\xFE")) {
    name = "UTF-16LE";
    length = 2;
  } else {
    return nullptr;
  }
  // Without this the mark would be decoded as U+FEFF at the start of the text. FF FE 41 00 is left
  // as 41 00 for the UTF-16LE decoder.
  body.erase(0, length);
  return &encoding_named(name);
}

}  // namespace

// The pointer is into the static table. An empty label matches nothing, so a missing charset ends
// as nullptr here, while Latin1 with spaces around it finds windows-1252.
const Encoding* encoding_for_label(std::string_view label) {
  label = trim(label, is_label_whitespace);
  for (const Entry& entry : entries()) {
    for (std::string_view known : entry.labels) {
      if (equals_ignoring_case(label, known)) {
        return &entry.encoding;
      }
    }
  }
  return nullptr;
}

// Walks the parameters from semicolon to semicolon, with i on the one before the next parameter,
// and returns the first charset. The result is a view into content_type and mustn't outlive its
// text. In text/html; x="a;charset=b"; charset=l1 the quoted part is skipped whole and the value
// is l1.
std::string_view charset_of(std::string_view content_type) {
  std::size_t i = content_type.find(';');
  while (i != std::string_view::npos) {
    const std::size_t name_start = i + 1;
    const std::size_t name_end = content_type.find_first_of("=;", name_start);
    if (name_end == std::string_view::npos || content_type[name_end] == ';') {
      i = name_end;
      continue;
    }
    const std::string_view name =
        trim(content_type.substr(name_start, name_end - name_start), is_http_whitespace);
    std::string_view value;
    std::size_t value_start = name_end + 1;
    if (value_start < content_type.size() && content_type[value_start] == '"') {
      // A quoted value runs to the closing quote, semicolons included.
      ++value_start;
      const std::size_t quote = content_type.find('"', value_start);
      // With no closing quote, quote is npos and the count is huge, which substr cuts to the end
      // of the text. value_start is at most the size, so substr doesn't throw.
      value = content_type.substr(value_start, quote - value_start);
      i = quote == std::string_view::npos ? quote : content_type.find(';', quote);
    } else {
      i = content_type.find(';', value_start);
      value = trim(content_type.substr(value_start, i - value_start), is_http_whitespace);
    }
    if (equals_ignoring_case(name, "charset")) {
      return value;
    }
  }
  return {};
}

Text decode_body(std::string body, std::string_view content_type) {
  const Encoding* encoding = sniff_byte_order_mark(body);
  if (encoding == nullptr) {
    encoding = encoding_for_label(charset_of(content_type));
  }
  if (encoding == nullptr) {
    encoding = &encoding_named("UTF-8");
  }
  switch (encoding->decoder) {
    case Decoder::utf8:
      return decode_utf8(std::move(body));
    case Decoder::single_byte:
      return decode_single_byte(*encoding, body);
    case Decoder::multi_byte:
    case Decoder::utf16:
      return decode_with_iconv(*encoding, body);
    case Decoder::replacement:
      // An empty body stays empty rather than turning into a U+FFFD.
      return body.empty() ? Text() : Text(replacement_character);
    case Decoder::user_defined:
      return decode_user_defined(body);
  }
  return body;
}
