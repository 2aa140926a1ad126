// JSON reading for page input where the text itself matters. The value comes
// out as the ordinary reading makes it (of a member given twice the later one
// stays), and every object that kept a member given twice is noted, so that a
// decoder can refuse duplicates exactly where its format forbids them.
// Nesting is bounded so that hostile input cannot exhaust the stack later.
// Numbers keep their kind: integers stay integers, fractions stay floats.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace mirvel::notification {

inline constexpr std::size_t kMaxJsonDepth = 128;

struct JsonReading {
  nlohmann::json value;
  // By the JSON pointer of an object in `value` ("" for the top level,
  // "/options", "/list/0"): the first member name given twice in it. An
  // object that a later member replaced is not in here.
  std::map<std::string, std::string> duplicates;
};

// Errors: "nesting deeper than <max_depth> levels", or the JSON reader's
// syntax error.
Result<JsonReading> read_json_noting_duplicates(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// The same depth bound for a value that was parsed elsewhere, checked without
// recursion (copying or writing out a deeper value would recurse that deep).
bool nested_deeper_than(const nlohmann::json& value, std::size_t levels);

}  // namespace mirvel::notification
