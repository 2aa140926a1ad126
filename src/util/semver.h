// Semantic versions (MAJOR.MINOR.PATCH[-PRE][+BUILD]), parsed strictly:
// numeric parts are decimal without leading zeros and fit in 64 bits; the
// pre-release and build parts are non-empty dot-separated identifiers of
// [0-9A-Za-z-]; numeric pre-release identifiers have no leading zeros.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace mirvel {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty when absent
  std::string build;        // empty when absent

  // "major.minor.patch" (pre-release and build parts left out).
  std::string core_text() const;
  bool operator==(const SemVer&) const = default;
};

Result<SemVer> parse_semver(std::string_view text);

}  // namespace mirvel
