#pragma once

#include <string>
#include <string_view>

#include "common/text.h"

// How the bytes of one encoding become Unicode.
enum class Decoder {
  utf8,          // by hand: invalid sequences become U+FFFD as browsers do
  single_byte,   // a 128-entry table for the upper half, made once with iconv
  multi_byte,    // iconv, resynchronising one byte after an invalid sequence
  utf16,         // iconv, resynchronising one code unit after an invalid one
  replacement,   // encodings browsers refuse: the whole body is one U+FFFD
  user_defined,  // bytes 0x80-0xFF map to U+F780-U+F7FF
};

// An encoding a page may be served in, named as browsers name it.
struct Encoding {
  std::string_view name;   // the canonical name, e.g. "windows-949"
  const char* iconv_name;  // a fixed glibc name; never a label taken from a page
  Decoder decoder;
};

// The encoding a charset label stands for, or nullptr for an unknown label.
// Labels are matched without case and surrounding whitespace.
const Encoding* encoding_for_label(std::string_view label);

// The charset parameter of a Content-Type value, or "" when it has none.
std::string_view charset_of(std::string_view content_type);

// Decodes a response body into Text by the charset its Content-Type names.
// A byte order mark wins over the label; no label, or an unknown one, means
// UTF-8. Bytes that don't decode become U+FFFD; nothing ever fails.
Text decode_body(std::string body, std::string_view content_type);
