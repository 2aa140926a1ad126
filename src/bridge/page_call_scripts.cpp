/*
 * Builds the JavaScript text that hands values to a page: expressions for JSON and bytes, and the
 * calls around them. run_callback_script inserts its argument unescaped, so the caller must pass a
 * valid expression, such as the result of json_argument or array_buffer_expression.
 */
#include "bridge/page_call_scripts.h"

#include <charconv>

#include "bridge/json_text.h"

namespace mirvel::bridge {

namespace {
constexpr std::string_view kParseCallOpen = "JSON.parse(";
constexpr std::string_view kParseCallClose = ")";
}  // namespace

std::string json_argument(std::string_view json_text, std::size_t max_call_length) {
  // Looks at the first byte only, so text with leading whitespace is returned unchanged whatever
  // its length.
  const bool container = !json_text.empty() && (json_text.front() == '{' || json_text.front() == '[');
  if (!container || json_text.size() <= kLiteralJsonLimit) return std::string(json_text);
  // Each byte takes at most six characters in the literal: only texts that
  // might reach the limit are measured exactly.
  const std::size_t bound = kParseCallOpen.size() + 2 + 6 * json_text.size() + kParseCallClose.size();
  // Here 0 means short enough without measuring. For 20000 bytes the bound is 11 + 2 + 120000 + 1
  // = 120014, far below the default limit.
  const std::size_t call_length = bound < max_call_length ? 0
      : kParseCallOpen.size() + js_string_literal_length(json_text) + kParseCallClose.size();
  if (call_length >= max_call_length) return std::string(json_text);
  std::string call;
  call += kParseCallOpen;
  append_js_string_literal(call, json_text);
  call += kParseCallClose;
  return call;
}

std::string run_callback_script(std::uint32_t id, std::string_view argument_expression) {
  constexpr std::string_view kOpen = "window.__BRIDGE_INTERNALS__.runCallback(";
  std::string script;
  // Ten digits at most for the id, two characters of separator and the closing parenthesis make
  // 13, so 16 suffices.
  script.reserve(kOpen.size() + 16 + argument_expression.size());
  script += kOpen;
  script += std::to_string(id);
  script += ", ";
  script += argument_expression;
  script += ")";
  return script;
}

std::string byte_array_json(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Up to three digits and a comma for each byte, plus the two brackets.
  text.reserve(bytes.size() * 4 + 2);
  text.push_back('[');
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text.push_back(',');
    const auto end = std::to_chars(digits, digits + sizeof digits, bytes[i]).ptr;
    text.append(digits, end);
  }
  text.push_back(']');
  return text;
}

std::string array_buffer_expression(std::span<const std::uint8_t> bytes) {
  return "new Uint8Array(" + byte_array_json(bytes) + ").buffer";
}

std::string console_error_script(std::string_view text) { return "console.error(" + js_string_literal(text) + ")"; }

}  // namespace mirvel::bridge
