// JSON reading for page input where the text itself matters: a member given
// twice in one object is refused instead of silently keeping one of them, and
// nesting is bounded so that hostile input cannot exhaust the stack later.
// Numbers keep their kind: integers stay integers, fractions stay floats.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace mirvel::notification {

inline constexpr std::size_t kMaxJsonDepth = 128;

// Errors: "duplicate member `<name>`", "nesting deeper than 128 levels", or
// the JSON reader's syntax error.
Result<nlohmann::json> parse_json_strict(std::string_view text);

// The same depth bound for a value that was parsed elsewhere, checked without
// recursion (copying or writing out a deeper value would recurse that deep).
bool nested_deeper_than(const nlohmann::json& value, std::size_t levels);

}  // namespace mirvel::notification
