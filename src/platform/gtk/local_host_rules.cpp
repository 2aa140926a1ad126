#include "platform/gtk/local_host_rules.h"

#include <cstdio>
#include <string_view>

namespace mirvel::platform::gtk {

namespace {

// Any scheme, then user info that stays inside the authority.
constexpr std::string_view kBeforeHost = "^[a-z][-+.a-z0-9]*://([^/?#@]*@)?";
// What may follow the host: a port, the path, the query or the fragment, or
// the end (an address of a scheme with an empty path).
constexpr std::string_view kHostEnds[] = {"\\.?[:/?#]", "\\.?$"};

bool is_plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string regex_literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!is_plain(c) && static_cast<unsigned char>(c) < 0x80) out += '\\';
    out += c;
  }
  return out;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string local_host_block_rules(std::span<const std::string> names) {
  std::string rules = "[";
  for (const std::string& name : names) {
    for (std::string_view end : kHostEnds) {
      const std::string filter = std::string(kBeforeHost) + regex_literal(name) + std::string(end);
      if (rules.size() > 1) rules += ",";
      rules += "{\"trigger\":{\"url-filter\":" + json_string(filter) + "},\"action\":{\"type\":\"block\"}}";
    }
  }
  return rules + "]";
}

}  // namespace mirvel::platform::gtk
