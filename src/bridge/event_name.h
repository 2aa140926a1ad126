// Event names: Unicode letters and digits, "-", "/", ":" and "_"; the empty
// name is valid.
#pragma once

#include <cstdint>
#include <string_view>

namespace mirvel::bridge {

inline constexpr std::string_view kInvalidEventNameReason =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Alphabetic or numeric by the Unicode character database.
bool is_unicode_alphanumeric(std::uint32_t code_point);

// False as well for text that is not valid UTF-8.
bool is_valid_event_name(std::string_view name);

}  // namespace mirvel::bridge
