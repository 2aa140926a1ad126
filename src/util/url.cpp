/*
 * Turns the text of an absolute URL into a Url and writes a Url back as text. parse_url first
 * cleans the input into a string of its own, cuts the scheme at the first colon and hands the
 * authority to parse_authority, which fills in host and port. What remains is cut from the back:
 * fragment, then query, then path. The scheme must be stored before the authority is read, because
 * is_special(url.scheme) picks the host rules, the default port and the encoding sets. Failures
 * come back as error results that carry a message.
 */
#include "util/url.h"

#include <vector>

#include "util/percent.h"
#include "util/punycode.h"

namespace mirvel {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_lower(c);
  return out;
}

bool is_special(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return std::nullopt;
}

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, compare as
// below 0x20 and be stripped from the ends of the input.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Characters that no host may hold; a domain (the host of http and https)
// further excludes controls, DEL and "%".
bool is_forbidden_in_host(char c, bool domain) {
  // The length is given because the literal begins with a NUL; measured as a C string it would be
  // empty. It counts 14 characters, the NUL and the space included.
  constexpr std::string_view kForbidden = std::string_view("\0 #/:<>?@[\\]^|", 14);
  const auto byte = static_cast<unsigned char>(c);
  // Non-ASCII bytes pass here and are dealt with later, by Punycode for http and https or by
  // percent-encoding for other schemes.
  if (byte >= 0x80) return false;
  if (domain && (byte < 0x20 || byte == 0x7F || c == '%')) return true;
  return kForbidden.find(c) != std::string_view::npos;
}

// How a character of the input is named in an error text.
std::string shown(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // The space is left out of the quoted form, so it reads as U+0020, and DEL as U+007F. Two hex
  // digits suffice, since the host check lets bytes from 0x80 up pass and does not report them.
  if (byte > 0x20 && byte < 0x7F) return std::string("\"") + c + "\"";
  constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("U+00") + kHex[byte >> 4] + kHex[byte & 0xF];
}

// Which characters of a part are percent-encoded (besides controls and
// non-ASCII bytes, which always are).
constexpr std::string_view kOpaquePathSet = "";
constexpr std::string_view kPathSet = " \"<>`{}";
constexpr std::string_view kQuerySet = " \"<>";
// Differs from kQuerySet by the apostrophe, which is encoded in http and https queries only.
constexpr std::string_view kSpecialQuerySet = " \"<>'";
constexpr std::string_view kFragmentSet = " \"<>`";

// "%" is in none of the sets, so escapes already in the text survive and encoding twice changes
// nothing more: "%41 b" with the path set becomes "%41%20b", and stays so. Each byte is encoded by
// itself, so "é" (C3 A9) becomes "%C3%A9".
std::string percent_encoded(std::string_view text, std::string_view set, const char* hex = "0123456789ABCDEF") {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || set.find(c) != std::string_view::npos) {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// The input as the URL standard reads it: without leading and trailing
// controls and spaces, and without any tab or newline.
std::string trimmed_input(std::string_view text) {
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!is_tab_or_newline(c)) out += c;
  return out;
}

// The host of http and https: lower case, each label with non-ASCII text in
// its Punycode form.
Result<std::string> domain_to_ascii(std::string_view host) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    // The dots are put back between the labels, so the host keeps its number of labels. lower_case
    // touches ASCII letters only, and the bytes of a non-ASCII letter reach the Punycode step
    // unchanged.
    const std::size_t end = host.find('.', start);
    const std::string_view label = host.substr(start, end == std::string_view::npos ? host.size() - start : end - start);
    auto ascii = punycode::encode_label(lower_case(label));
    if (!ascii) return make_error("host is not valid UTF-8");
    out += *ascii;
    if (end == std::string_view::npos) return out;
    out += '.';
    start = end + 1;
  }
}

// Returns at least one part: empty text gives one empty part, and "1:" gives "1" and "". Callers
// rely on these empty parts to detect stray separators. The parts are views into the text, which
// must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

bool is_dotted_ipv4(std::string_view text) {
  const auto parts = split(text, '.');
  if (parts.size() != 4) return false;
  for (std::string_view part : parts) {
    // At most three digits keeps the value at 999 or less, so it can't overflow before the check
    // against 255. "0" is accepted, "01" is not.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    int value = 0;
    for (char c : part) {
      if (!is_digit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
  }
  return true;
}

// Counts the 16-bit groups of one side of "::"; -1 when malformed. A dotted
// IPv4 address may end the address and counts as two groups.
int count_ipv6_groups(std::string_view side, bool ends_address) {
  // An empty side is normal next to "::": "::1" has 0 groups before the gap and 1 after it. Empty
  // text without a gap also counts 0 and then fails the test for 8.
  if (side.empty()) return 0;
  const auto groups = split(side, ':');
  int count = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const std::string_view group = groups[i];
    if (ends_address && i + 1 == groups.size() && group.find('.') != std::string_view::npos) {
      if (!is_dotted_ipv4(group)) return -1;
      count += 2;
      continue;
    }
    if (group.empty() || group.size() > 4) return -1;
    for (char c : group)
      if (!is_hex(c)) return -1;
    ++count;
  }
  return count;
}

bool is_ipv6_address(std::string_view text) {
  const std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) return count_ipv6_groups(text, true) == 8;
  // Searching from gap + 1 rather than gap + 2 also catches ":::", whose second "::" overlaps the
  // first.
  if (text.find("::", gap + 1) != std::string_view::npos) return false;
  const int before = count_ipv6_groups(text.substr(0, gap), false);
  const int after = count_ipv6_groups(text.substr(gap + 2), true);
  // The sum stops at 7 because "::" has to stand for at least one group: "1:2:3:4:5:6:7::" passes,
  // eight written groups plus "::" do not.
  return before >= 0 && after >= 0 && before + after <= 7;
}

Result<std::optional<std::uint16_t>> parse_port(std::string_view text) {
  if (text.empty()) return std::optional<std::uint16_t>{};
  std::uint32_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return make_error("port \"" + percent::to_valid_utf8(text) + "\" is not a decimal number");
    // The range is tested after each digit, so the value entering this line is at most 65535 and
    // the result at most 655359, which fits 32 bits however long the text is.
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return make_error("port \"" + std::string(text) + "\" is above 65535");
  }
  return std::optional<std::uint16_t>{static_cast<std::uint16_t>(value)};
}

Result<void> parse_authority(std::string_view authority, Url& url) {
  bool had_userinfo = false;
  // The last "@" ends the userinfo, so "a@b@host" gives the host "host". The userinfo itself is
  // not stored; that there was one matters only for the empty-host check below.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
    had_userinfo = true;
  }

  std::string_view host;
  std::string_view port_text;
  bool has_port = false;
  // Brackets are handled first because the address contains colons, which the other branch would
  // take for the start of a port.
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return make_error("unterminated \"[\" in host");
    host = authority.substr(0, close + 1);
    if (!is_ipv6_address(host.substr(1, host.size() - 2))) return make_error("invalid IPv6 address in host");
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return make_error("unexpected characters after the IPv6 address");
      port_text = after.substr(1);
      has_port = true;
    }
  } else {
    // The first colon ends the name, so "host:80:90" leaves "80:90" as the port, which parse_port
    // refuses. Without a colon, substr with npos takes the whole authority.
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      has_port = true;
    }
    for (char c : host)
      if (is_forbidden_in_host(c, is_special(url.scheme))) return make_error("character " + shown(c) + " not allowed in host");
  }

  if (host.empty()) {
    if (is_special(url.scheme)) return make_error(url.scheme + " URL needs a host");
    if (has_port || had_userinfo) return make_error("port or user information without a host");
  }

  auto port = parse_port(port_text);
  if (!port) return port.error();
  if (is_special(url.scheme)) {
    auto ascii = domain_to_ascii(host);
    if (!ascii) return ascii.error();
    url.host = std::move(ascii).value();
  } else {
    // Lower-case escapes, so that the lower-cased host reads back the same.
    url.host = percent_encoded(lower_case(host), "", "0123456789abcdef");
  }
  url.port = *port;
  if (url.port && url.port == default_port(url.scheme)) url.port.reset();
  return {};
}

}  // namespace

std::optional<std::uint16_t> Url::effective_port() const {
  if (port) return port;
  return default_port(scheme);
}

std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (has_authority) {
    out += "//";
    out += host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (!query.empty()) out += "?" + query;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

Result<Url> parse_url(std::string_view input) {
  // Owns the characters that the views below point into. The Url gets its own strings, so none of
  // those views outlives this call.
  const std::string cleaned = trimmed_input(input);
  const std::string_view text = cleaned;
  if (text.empty()) return make_error("empty URL");

  // The first colon ends the scheme whatever follows it: "localhost:8080" parses as scheme
  // "localhost" with the opaque path "8080".
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return make_error("not an absolute URL (no scheme)");
  const std::string_view scheme = text.substr(0, colon);
  if (scheme.empty()) return make_error("not an absolute URL (empty scheme)");
  if (!is_alpha(scheme[0])) return make_error("not an absolute URL (scheme must start with a letter)");
  for (char c : scheme) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
      return make_error("not an absolute URL (invalid character in scheme)");
  }

  Url url;
  url.scheme = lower_case(scheme);
  std::string_view rest = text.substr(colon + 1);

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t end = rest.find_first_of("/?#");
    auto authority = parse_authority(rest.substr(0, end), url);
    if (!authority) return authority.error();
    url.has_authority = true;
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  } else if (is_special(url.scheme)) {
    return make_error(url.scheme + " URL needs \"//\" and a host");
  }

  const bool special = is_special(url.scheme);
  // The fragment has to go before the query is looked for, since a "?" after "#" belongs to the
  // fragment: "/a#b?c" has the fragment "b?c" and no query.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = percent_encoded(rest.substr(hash + 1), kFragmentSet);
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query = percent_encoded(rest.substr(question + 1), special ? kSpecialQuerySet : kQuerySet);
    rest = rest.substr(0, question);
  }
  url.path = percent_encoded(rest, url.has_authority ? kPathSet : kOpaquePathSet);
  // Spaces that end up last in the written form would be dropped on reading
  // it again.
  if (!url.has_authority && url.query.empty() && url.fragment.empty()) {
    while (!url.path.empty() && url.path.back() == ' ') url.path.pop_back();
  }
  if (is_special(url.scheme) && url.path.empty()) url.path = "/";
  return url;
}

}  // namespace mirvel
