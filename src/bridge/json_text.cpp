#include "bridge/json_text.h"

namespace mirvel::bridge {

namespace {

constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";

bool nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::string json_text(const shell::Json& value) {
  return value.dump(-1, ' ', false, shell::Json::error_handler_t::replace);
}

std::string js_string_literal(std::string_view text) {
  std::string literal = json_text(shell::Json(std::string(text)));
  if (literal.find('\xE2') == std::string::npos) return literal;
  std::string escaped;
  escaped.reserve(literal.size() + 16);
  for (std::size_t i = 0; i < literal.size(); ++i) {
    const std::string_view rest = std::string_view(literal).substr(i);
    if (rest.starts_with(kLineSeparator)) {
      escaped += "\\u2028";
      i += 2;
    } else if (rest.starts_with(kParagraphSeparator)) {
      escaped += "\\u2029";
      i += 2;
    } else {
      escaped.push_back(literal[i]);
    }
  }
  return escaped;
}

std::size_t js_string_literal_length(std::string_view text) {
  // Mirrors what the JSON writer escapes: quote, backslash and control
  // characters; "\b \f \n \r \t" take two characters, the others six.
  std::size_t length = 2;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
      length += 2;
    } else if (c < 0x20) {
      length += 6;
    } else if (text.substr(i).starts_with(kLineSeparator) || text.substr(i).starts_with(kParagraphSeparator)) {
      length += 6;
      i += 2;
    } else {
      length += 1;
    }
  }
  return length;
}

Result<shell::Json> parse_page_json(std::string_view text) {
  if (nesting_exceeds(text, kMaxJsonNesting))
    return make_error("JSON nesting is deeper than " + std::to_string(kMaxJsonNesting) + " levels");
  try {
    return shell::Json::parse(text);
  } catch (const shell::Json::exception& failure) {
    return make_error(failure.what());
  }
}

}  // namespace mirvel::bridge
