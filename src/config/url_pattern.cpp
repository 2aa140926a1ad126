/*
 * Turns a URL pattern into six stored strings and tests parsed URLs against them. Compiling cuts
 * the text from the outside in: protocol, authority, then hash and query off the remaining tail,
 * so that what is left is the path. Each piece is normalised while it is stored, which lets
 * matching be six independent wildcard comparisons that must all succeed. Both sides reduce a
 * scheme's default port to the empty string, and they have to keep doing so in the same way.
 */
#include "config/url_pattern.h"

#include <algorithm>
#include <cctype>

namespace mirvel::policy {
namespace {

// The unsigned char parameter matters: std::tolower is undefined for negative values, which plain
// char can yield for bytes above 127.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

Error refuse(std::string_view pattern, std::string_view why) {
  return make_error("invalid URL pattern \"" + std::string(pattern) + "\": " + std::string(why));
}

// Syntax of the full standard that this subset does not carry.
bool has_unsupported_syntax(std::string_view text) {
  // "?" is not in this set because it opens the query, and "[" is not because it opens a bracketed
  // IPv6 hostname.
  return text.find_first_of("(){}+\\") != std::string_view::npos;
}

bool valid_protocol(std::string_view protocol) {
  // Needed because all_of is true for an empty range, which would let "://host" through.
  if (protocol.empty()) return false;
  return std::all_of(protocol.begin(), protocol.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.' || c == '*';
  });
}

bool valid_port(std::string_view port) {
  return std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c) || c == '*'; });
}

std::string_view default_port(std::string_view protocol) {
  if (protocol == "http") return "80";
  if (protocol == "https") return "443";
  return {};
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Greedy scan that backtracks only to the last star: linear in practice,
  // never worse than pattern length times text length.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // The star is tested before the literal case, so a "*" in the text never uses up a star of the
    // pattern.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last star swallow one more character and retries. For "*ab" against "aab", "b"
      // fails on the second "a"; the scan resumes at index 1 and then matches to the end.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Result<UrlPattern> UrlPattern::compile(std::string_view pattern) {
  if (has_unsupported_syntax(pattern)) return refuse(pattern, "groups, modifiers and escapes are not supported");
  const std::size_t separator = pattern.find("://");
  if (separator == std::string_view::npos) return refuse(pattern, "must be absolute (protocol://hostname...)");

  UrlPattern out;
  out.text_ = std::string(pattern);
  out.protocol_ = lower(pattern.substr(0, separator));
  if (!valid_protocol(out.protocol_)) return refuse(pattern, "bad protocol");

  std::string_view rest = pattern.substr(separator + 3);
  // find_first_of gives npos when only an authority is present; min turns that into the full
  // length.
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end);
  if (authority.find('@') != std::string_view::npos) return refuse(pattern, "user names are not supported");

  std::size_t port_colon = std::string_view::npos;
  // Colons inside brackets belong to the address. "[::1]:8080" has its "]" at 4, so the port colon
  // is at 5 and the hostname keeps its brackets.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return refuse(pattern, "unterminated \"[\" in hostname");
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return refuse(pattern, "text after \"]\" in hostname");
      port_colon = close + 1;
    }
  } else {
    port_colon = authority.find(':');
  }
  std::string_view hostname = authority.substr(0, port_colon);
  if (hostname.empty()) return refuse(pattern, "empty hostname");
  out.hostname_ = lower(hostname);
  if (port_colon != std::string_view::npos) {
    std::string_view port = authority.substr(port_colon + 1);
    if (!valid_port(port)) return refuse(pattern, "bad port");
    out.port_ = port == default_port(out.protocol_) ? std::string() : std::string(port);
  }

  // What follows the authority may not open a named group.
  if (rest.find(':') != std::string_view::npos) return refuse(pattern, "named groups are not supported");
  // Components written after an omitted one make it empty: "/meet#x" has
  // no query, "https://host?x" has the path "/".
  const std::size_t hash_at = rest.find('#');
  // The hash is cut off before the query is sought, so in "/a#b?c" the "?c" stays part of the
  // hash.
  if (hash_at != std::string_view::npos) {
    out.hash_ = std::string(rest.substr(hash_at + 1));
    out.search_.clear();
    rest = rest.substr(0, hash_at);
  }
  const std::size_t query_at = rest.find('?');
  if (query_at != std::string_view::npos) {
    out.search_ = std::string(rest.substr(query_at + 1));
    rest = rest.substr(0, query_at);
  }
  if (!rest.empty()) {
    out.pathname_ = std::string(rest);
  } else if (hash_at != std::string_view::npos || query_at != std::string_view::npos) {
    out.pathname_ = default_port(out.protocol_).empty() ? "" : "/";
  }
  return out;
}

bool UrlPattern::matches(const Url& url) const {
  std::string port = url.port ? std::to_string(*url.port) : std::string();
  // An https URL with an explicit 443 becomes portless here, as compile() does for the pattern.
  // Scheme and host are compared as Url holds them; only the pattern's were lowered.
  if (port == default_port(url.scheme)) port.clear();
  return wildcard_match(protocol_, url.scheme) && wildcard_match(hostname_, url.host) &&
         wildcard_match(port_, port) && wildcard_match(pathname_, url.path) &&
         wildcard_match(search_, url.query) && wildcard_match(hash_, url.fragment);
}

}  // namespace mirvel::policy
