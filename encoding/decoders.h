#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"

namespace encoding {

// The Encoding Standard's decoders, each run over a whole body at once and
// with error mode "replacement": every error is one U+FFFD.

// UTF-8; a body that is valid already is moved into the result, not copied.
Text decode_utf8(std::string bytes);

// A single-byte encoding whose index gives the upper half, bytes 0x80-0xFF.
Text decode_single_byte(std::string_view bytes, const std::array<std::uint16_t, 128>& upper_half);

// gb18030, which is also the decoder of GBK.
Text decode_gb18030(std::string_view bytes);

Text decode_big5(std::string_view bytes);
Text decode_euc_jp(std::string_view bytes);
Text decode_iso_2022_jp(std::string_view bytes);
Text decode_shift_jis(std::string_view bytes);
Text decode_euc_kr(std::string_view bytes);

// Byte order of UTF-16 code units.
enum class Endian { big, little };
Text decode_utf16(std::string_view bytes, Endian endian);

// Bytes 0x80-0xFF become U+F780-U+F7FF.
Text decode_user_defined(std::string_view bytes);

}  // namespace encoding
