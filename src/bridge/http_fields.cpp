/*
 * Looks up header fields and checks their text strictly, reporting absence or bad input through
 * null, false or an empty optional.
 */
#include "bridge/http_fields.h"

#include <algorithm>

namespace mirvel::bridge {

// The pointer refers into `headers` and lasts only as long as that entry does.
const std::string* find_header(const platform::HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return &value;
  }
  return nullptr;
}

bool is_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps the 64-bit value from overflowing, however long the text.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace mirvel::bridge
