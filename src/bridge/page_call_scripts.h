// Scripts the host evaluates in a page to hand it an answer or data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mirvel::bridge {

// JSON objects and arrays longer than this travel through JSON.parse: a
// large literal costs the page's script parser far more than the JSON parser.
inline constexpr std::size_t kLiteralJsonLimit = 10240;
// The longest string a page's script engine can hold; a JSON.parse call that
// would reach it is written as a literal instead.
inline constexpr std::size_t kMaxParseCallLength = 1073741822;

// The JSON text as a script expression: unchanged, or JSON.parse("...") for a
// JSON object or array longer than kLiteralJsonLimit whose call stays shorter
// than max_call_length.
std::string json_argument(std::string_view json_text, std::size_t max_call_length = kMaxParseCallLength);

// window.__BRIDGE_INTERNALS__.runCallback(<id>, <argument expression>)
std::string run_callback_script(std::uint32_t id, std::string_view argument_expression);

// The JSON array of the byte values, e.g. "[1,2,255]".
std::string byte_array_json(std::span<const std::uint8_t> bytes);
// A script expression for an ArrayBuffer holding these bytes.
std::string array_buffer_expression(std::span<const std::uint8_t> bytes);

// console.error(<text as a JSON string>)
std::string console_error_script(std::string_view text);

}  // namespace mirvel::bridge
