/*
 * Validates event names by decoding the text one UTF-8 sequence at a time and testing each code
 * point against four punctuation marks and a table of alphanumeric ranges. The decoder advances
 * the caller's position only once a sequence has passed its checks, and validation stops at the
 * first failure.
 */
#include "bridge/event_name.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "mirvel/bridge/alphanumeric_ranges.h"

namespace mirvel::bridge {

namespace {

// Decodes one UTF-8 sequence at `pos`, advancing it; nullopt for ill-formed
// input (overlong forms, surrogates, values above U+10FFFF, truncation).
std::optional<std::uint32_t> next_code_point(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  std::uint32_t value = 0;
  // The smallest value that needs this length. C0 AF decodes to 0x2F, below 0x80, so it is refused
  // as overlong.
  std::uint32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // Must come before the loop, which reads up to `length` bytes without checking the end.
  if (pos + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  pos += length;
  return value;
}

}  // namespace

bool is_unicode_alphanumeric(std::uint32_t code_point) {
  const auto& ranges = unicode::kAlphanumericRanges;
  // The first range whose last code point is not below this one.
  const auto* found = std::lower_bound(std::begin(ranges), std::end(ranges), code_point,
                                       [](const unicode::CodePointRange& range, std::uint32_t value) {
                                         return range.last < value;
                                       });
  // The range found may start beyond the code point, when that lies in a gap between ranges, so
  // its start is tested too. The search relies on the table being in ascending order.
  return found != std::end(ranges) && found->first <= code_point;
}

bool is_valid_event_name(std::string_view name) {
  std::size_t pos = 0;
  while (pos < name.size()) {
    const auto code_point = next_code_point(name, pos);
    if (!code_point) return false;
    const std::uint32_t c = *code_point;
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (!is_unicode_alphanumeric(c)) return false;
  }
  return true;
}

}  // namespace mirvel::bridge
