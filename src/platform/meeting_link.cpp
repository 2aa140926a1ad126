/*
 * Turns an outside link into an address under the service's root. The link is checked as a whole,
 * its scheme and authority are stripped, and the rest is split into path, query and fragment. The
 * path is then resolved segment by segment and the address put together again. Scheme, host and
 * port of the result are taken from the service's address and not from the link, which is what
 * keeps the result on the service's site.
 */
#include "platform/meeting_link.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "util/percent.h"
#include "util/url.h"

namespace mirvel::platform {

namespace {

// Folds ASCII letters only, so the outcome does not depend on the locale.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes an unsigned value so that UTF-8 bytes from 0x80 up compare as large numbers and pass.
bool is_forbidden_byte(unsigned char c) { return c <= 0x20 || c == 0x7f || c == '\\'; }

// Path, query and fragment of what follows the authority (or the scheme).
struct LinkParts {
  // The parts are views into the link, which must outlive them.
  std::string_view path;
  // Absent and empty differ: "meet?" has an empty query and keeps its "?" in the address.
  std::optional<std::string_view> query, fragment;
};

// The fragment is cut first, because a "?" after "#" belongs to it: "/a#x?y" gives path "/a",
// fragment "x?y" and no query.
LinkParts split_rest(std::string_view rest) {
  LinkParts parts;
  auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    parts.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  auto question = rest.find('?');
  if (question != std::string_view::npos) {
    parts.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  parts.path = rest;
  return parts;
}

// The segments of a path below the root, with "." and ".." resolved. Each
// segment is checked in its decoded form, which is what the server will see.
Result<std::vector<std::string_view>> resolve_segments(std::string_view path) {
  std::vector<std::string_view> kept;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::size_t start = 0;
  // The "<=" lets a trailing slash yield a last, empty segment: "meet/" becomes "meet" and "",
  // which join to "meet/" again.
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    // Used for the checks only; what is kept is the raw segment with its escapes.
    std::string decoded;
    for (std::size_t i = 0; i < segment.size(); ++i) {
      if (segment[i] != '%') {
        decoded += segment[i];
        continue;
      }
      // Both hex digits must lie inside the segment, so "%2" at its end is refused.
      if (i + 2 >= segment.size()) return make_error("the link's path has a malformed escape");
      int high = hex_value(segment[i + 1]);
      int low = hex_value(segment[i + 2]);
      if (high < 0 || low < 0) return make_error("the link's path has a malformed escape");
      // "%2e" is 2 * 16 + 14 = 46, a dot, so "%2e%2e" is treated as ".." below.
      auto byte = static_cast<unsigned char>(high * 16 + low);
      // A server that decodes before splitting would see one more segment than was checked here.
      if (byte == '/') return make_error("the link's path has an encoded slash");
      if (byte < 0x20 || byte == 0x7f || byte == '\\')
        return make_error("the link's path has an encoded control character or backslash");
      decoded += static_cast<char>(byte);
      i += 2;
    }
    if (decoded == ".") {
      // dropped; a trailing "." still means a directory
      if (end == path.size()) kept.emplace_back();
    } else if (decoded == "..") {
      // For "a/../.." the first ".." removes "a" and the second finds nothing left, so the link is
      // refused instead of being clamped to the root.
      if (kept.empty()) return make_error("the link's path leaves the service's root");
      kept.pop_back();
      // A closing ".." names a directory: "a/b/.." becomes "a/".
      if (end == path.size()) kept.emplace_back();
    } else if (!segment.empty() || !kept.empty()) {
      // Empty segments at the root collapse, as leading slashes do.
      kept.push_back(segment);
    }
    start = end + 1;
  }
  return kept;
}

std::string service_origin(const Url& service) {
  std::string origin = service.scheme + "://" + service.host;
  if (service.port) origin += ":" + std::to_string(*service.port);
  return origin;
}

// Non-ASCII text is written as the UTF-8 escapes a browser would send.
std::string escape_non_ascii(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // "%" is ASCII and passes unchanged, so existing escapes are not escaped twice. The bytes 0xC3
    // 0xA9 become "%C3%A9".
    if (byte < 0x80) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    }
  }
  return out;
}

}  // namespace

Result<std::string> service_address_for_link(std::string_view link, std::string_view service_url) {
  if (link.size() > kMaxLinkBytes) return make_error("the link is longer than 8 KiB");
  if (std::any_of(link.begin(), link.end(), [](char c) { return is_forbidden_byte(static_cast<unsigned char>(c)); }))
    return make_error("the link holds a space, a control character or a backslash");
  // The conversion returns valid text unchanged, so a difference means the link held invalid
  // bytes.
  if (percent::to_valid_utf8(link) != link) return make_error("the link is not valid UTF-8");

  auto service = parse_url(service_url);
  if (!service) return make_error("the service's address does not parse: " + service.error().message);

  std::string_view rest;
  const std::string scheme_prefix = std::string(kLinkScheme) + ":";
  const std::string service_prefix = service->scheme + "://";
  if (starts_with_ci(link, scheme_prefix)) {
    rest = link.substr(scheme_prefix.size());
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      auto authority_end = rest.find_first_of("/?#");
      std::string_view authority = rest.substr(0, authority_end);
      if (authority.find('@') != std::string_view::npos) return make_error("the link carries user info");
      if (authority.find(':') != std::string_view::npos) return make_error("a mirvel: link names no port");
      // "mirvel://meet/abc": the would-be host is the first path segment.
    }
  } else if (starts_with_ci(link, service_prefix)) {
    std::string_view after = link.substr(service_prefix.size());
    auto authority_end = after.find_first_of("/?#");
    std::string_view authority = after.substr(0, authority_end);
    if (authority.find('@') != std::string_view::npos) return make_error("the link carries user info");
    auto parsed = parse_url(link);
    // effective_port() is compared because the port itself is optional and may be written on one
    // side only.
    if (!parsed || parsed->host != service->host || parsed->effective_port() != service->effective_port())
      return make_error("the link is not on the service's site");
    // A link that ends with the host has no rest; substr() with npos as its start would throw.
    rest = authority_end == std::string_view::npos ? std::string_view() : after.substr(authority_end);
  } else {
    return make_error("the link is neither a mirvel: link nor an address on the service's site");
  }

  auto parts = split_rest(rest);
  auto segments = resolve_segments(parts.path);
  if (!segments) return segments.error();

  std::string address = service_origin(*service);
  address += '/';
  for (std::size_t i = 0; i < segments->size(); ++i) {
    if (i > 0) address += '/';
    address += escape_non_ascii((*segments)[i]);
  }
  // Query and fragment skip the escape checks made on the path; only their non-ASCII bytes are
  // rewritten.
  if (parts.query) address += "?" + escape_non_ascii(*parts.query);
  if (parts.fragment) address += "#" + escape_non_ascii(*parts.fragment);
  // The limit was the link's as given: the service's origin and escapes may
  // make the address longer.
  return address;
}

}  // namespace mirvel::platform
