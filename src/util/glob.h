// Glob patterns over window and web view labels: "*" any sequence, "?" one
// character, "[...]" a class ("[!...]" or "[^...]" negated, ranges "a-z").
// The whole label must match; case-sensitive; "*" also crosses ".".
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace mirvel {

class GlobPattern {
 public:
  // Fails on an unterminated "[" class.
  static Result<GlobPattern> compile(std::string_view pattern);
  bool matches(std::string_view text) const;
  const std::string& text() const { return pattern_; }
  // A pattern without wildcards matches by plain comparison.
  bool is_literal() const { return literal_; }

 private:
  std::string pattern_;
  bool literal_ = true;
};

}  // namespace mirvel
