/*
 * Parses a semantic version strictly and writes its numeric core back as text. The build part is
 * cut off at the first "+", then the pre-release part at the first "-", and what remains must be
 * three numbers. The order matters, since build metadata may contain hyphens that would otherwise
 * be taken for the start of a pre-release. The first failed check returns an error, so no partly
 * filled version reaches the caller.
 */
#include "util/semver.h"

#include <limits>
#include <optional>

namespace mirvel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
  for (char c : text)
    if (!is_digit(c)) return false;
  return true;
}

// Decimal without leading zeros that fits in 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  // all_digits holds for empty text, so that case needs its own test.
  if (text.empty() || !all_digits(text)) return std::nullopt;
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying: once value is 1844674407370955161, a final 5 gives exactly the
    // 64-bit maximum and a 6 is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Checks dot-separated identifiers; numeric ones may not have leading zeros
// when `numeric_strict` (pre-release) holds.
bool valid_identifiers(std::string_view text, bool numeric_strict) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    // Rejects empty text, doubled dots and a dot at either end: after "a." the next part starts at
    // the end and is empty.
    if (part.empty()) return false;
    for (char c : part)
      if (!is_identifier_char(c)) return false;
    // A single "0" passes, and so does "0a", which is not numeric.
    if (numeric_strict && part.size() > 1 && part[0] == '0' && all_digits(part)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::string SemVer::core_text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

Result<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  std::string_view rest = text;

  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    const std::string_view build = rest.substr(plus + 1);
    if (!valid_identifiers(build, false)) return make_error("invalid build metadata in version");
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Later hyphens belong to the identifiers: "1.0.0-a-b" has the pre-release "a-b".
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    const std::string_view pre = rest.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return make_error("invalid pre-release part in version");
    version.pre_release = std::string(pre);
    rest = rest.substr(0, dash);
  }

  std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  constexpr const char* kNames[] = {"major", "minor", "patch"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    const bool last = i == 2;
    if (last != (dot == std::string_view::npos)) {
      return make_error(last ? "version has more than three numeric parts"
                             : "version needs major, minor and patch numbers");
    }
    const auto number = parse_number(rest.substr(0, dot));
    if (!number) {
      return make_error(std::string("invalid ") + kNames[i] +
                        " number in version (digits only, no leading zeros, at most 64 bits)");
    }
    *fields[i] = *number;
    if (!last) rest = rest.substr(dot + 1);
  }
  return version;
}

}  // namespace mirvel
