// Absolute-URL parser for http, https and custom schemes. Good enough to
// classify origins, check configuration and validate addresses from the
// page: scheme and host are lower-cased, the default port of http/https is
// dropped, and the parts are written in the ASCII form a browser reports.
//
// Read as the URL standard reads it: leading and trailing controls and spaces
// are dropped, and tabs and newlines anywhere are removed. Accepted:
// "scheme:" (a letter, then letters, digits, "+", "-", ".") followed either
// by "//authority" and an optional path, or by an opaque path such as
// "about:blank" or "custom:opaque-path"; then optional "?query" and
// "#fragment". The authority is [userinfo@]host[:port]: userinfo is dropped,
// the port is decimal 0-65535 (empty means none). http and https need the
// "//" form and a non-empty host; their path is at least "/".
//
// Host: a bracketed IPv6 address (kept with its brackets), or a name. For
// http and https a name label with non-ASCII text takes its Punycode form
// ("bücher.de" becomes "xn--bcher-kva.de"); controls, spaces, "%" and
// # / : < > ? @ [ \ ] ^ | are refused. For other schemes non-ASCII bytes and
// controls are percent-encoded (lower-case hex) and "%" is kept.
//
// Path, query and fragment keep their escapes; the characters the URL
// standard encodes there (controls, non-ASCII bytes, a space, and per part
// some of " < > ` { } ') are percent-encoded.
//
// Refused: relative references ("/path", "//host/", "name"), an empty or
// malformed scheme, a malformed port, a port or userinfo without a host, the
// host characters above, and a host of http or https that is not valid UTF-8.
// Error texts are valid UTF-8 whatever the input.
//
// Not done (deliberately, these are not needed to compare origins of
// well-formed addresses): the Unicode mapping of IDNA before Punycode (case
// folding, normalisation: "BÜCHER.de" keeps its "Ü"), percent-decoding of the
// host, numeric IPv4 forms other than dotted decimal ("0x7f.1" stays a name),
// compressing IPv6 addresses, removing "." and ".." path segments, treating
// "\" as "/", keeping an empty "?" or "#" (an empty query or fragment counts
// as absent).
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
  bool has_authority = false;       // written with "//" (always for http/https)

  // The port in force: the explicit one, else 80/443 for http/https.
  std::optional<std::uint16_t> effective_port() const;
  // scheme://host[:port]path[?query][#fragment], or scheme:path[?query][#fragment]
  // for a URL without authority.
  std::string serialize() const;
  bool operator==(const Url&) const = default;
};

Result<Url> parse_url(std::string_view text);

}  // namespace mirvel
