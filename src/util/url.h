// Absolute-URL parser for http, https and custom schemes. Good enough to
// classify origins and check configuration: scheme and host are lower-cased,
// the default port of http/https is dropped, the path keeps its encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace mirvel {

struct Url {
  std::string scheme;               // lower case, without ":"
  std::string host;                 // lower case; may be empty for custom schemes
  std::optional<std::uint16_t> port;  // absent when not given or equal to the scheme's default
  std::string path;                 // "/" at least for http(s); as written otherwise
  std::string query;                // without "?", empty when absent
  std::string fragment;             // without "#", empty when absent

  // The port in force: the explicit one, else 80/443 for http/https.
  std::optional<std::uint16_t> effective_port() const;
  // scheme://host[:port]path[?query][#fragment]
  std::string serialize() const;
  bool operator==(const Url&) const = default;
};

Result<Url> parse_url(std::string_view text);

}  // namespace mirvel
