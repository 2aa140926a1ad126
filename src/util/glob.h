// Glob patterns over window and web view labels: "*" any sequence, "?" one
// character, "[...]" a class ("[!...]" or "[^...]" negated, ranges "a-z").
// The whole label must match; case-sensitive; "*" also crosses ".".
//
// Characters are UTF-8 code points: "?" and a class each consume one code
// point, and class ranges compare code point values. A byte that is not part
// of well-formed UTF-8 counts as one character of its own that only a literal
// of the same byte, "?", "*" or a negated class matches.
// "\" makes the next character literal, also inside a class. A "]" right after
// "[" (or after "[!" / "[^") is a member, as is a "-" first or last in a class.
// Matching runs in O(pattern x label) time at worst (no exponential
// backtracking).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace mirvel {

class GlobPattern {
 public:
  // Fails on an unterminated "[" class, a "\" at the end of the pattern and a
  // reversed class range such as "[z-a]".
  static Result<GlobPattern> compile(std::string_view pattern);
  bool matches(std::string_view text) const;
  const std::string& text() const { return pattern_; }
  // A pattern without wildcards matches by plain comparison.
  bool is_literal() const { return literal_; }

 private:
  struct Range {
    std::uint32_t first;
    std::uint32_t last;
  };
  enum class Kind : std::uint8_t { kLiteral, kAnyOne, kAnySequence, kClass };
  struct Token {
    Kind kind = Kind::kLiteral;
    std::uint32_t literal = 0;  // kLiteral: the character
    bool negated = false;       // kClass
    std::vector<Range> ranges;  // kClass
    bool matches(std::uint32_t character) const;
  };

  std::string pattern_;
  bool literal_ = true;
  std::string literal_text_;   // the pattern with escapes resolved, when literal_
  std::vector<Token> tokens_;  // when !literal_
};

}  // namespace mirvel
