// Small readers for HTTP header fields as the bridge endpoint receives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/backend.h"

namespace mirvel::bridge {

// The value of the first header with this name (names compare ASCII case-insensitively).
const std::string* find_header(const platform::HeaderList& headers, std::string_view name);

// Header text: only tabs and the characters from space to tilde.
bool is_header_text(std::string_view value);

// A decimal unsigned 32-bit number: one or more ASCII digits, no sign, no blanks.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

inline bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace mirvel::bridge
