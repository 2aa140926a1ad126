// JSON text helpers for what the bridge writes into the page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/invocation.h"

namespace mirvel::bridge {

using shell::json_text;

// A JSON string literal holding `text`, which is also a JavaScript string
// literal: quote, backslash, control characters, U+2028 and U+2029 are
// escaped, and bytes that are not valid UTF-8 become \ufffd.
std::string js_string_literal(std::string_view text);
// Its length, without building it.
std::size_t js_string_literal_length(std::string_view text);
void append_js_string_literal(std::string& out, std::string_view text);

// Bytes read as text, without a copy.
inline std::string_view bytes_text(const shell::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Nesting deeper than this is refused where page input is parsed, so that
// no later walk over the value can exhaust the stack.
inline constexpr std::size_t kMaxJsonNesting = 512;

// Parses page input. The error is the JSON parser's message, or a message
// about nesting deeper than kMaxJsonNesting. Strings and member names move
// from the parser into the value, so a long string exists once, not twice.
Result<shell::Json> parse_page_json(std::string_view text);

// Whether parse_page_json would accept `text`, with the same failure and
// message, without building the value: a request that is refused later never
// costs a decoded copy of its body.
Result<void> check_page_json(std::string_view text);

}  // namespace mirvel::bridge
