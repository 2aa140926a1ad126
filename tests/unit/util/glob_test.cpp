/*
 * Checks glob patterns in two stages: compiling a text, which may be refused, and matching the
 * compiled pattern against a whole string. Most cases are rows of pattern, text and expected
 * answer fed to one parameterised test, grouped by the syntax they exercise. A second
 * parameterised test takes malformed patterns and looks at the error. Plain tests at the end cover
 * how literal patterns are recognised and how matching copes with many stars.
 */
#include "util/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvel {
namespace {

struct MatchCase {
  std::string pattern;
  std::string text;
  bool matches;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// MatchCase. Without it, a failing row would be shown as raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << '"' << c.pattern << "\" vs \"" << c.text << '"'; }

class GlobMatch : public testing::TestWithParam<MatchCase> {};

// The compile result is asserted first, because the arrow operator below needs a value.
TEST_P(GlobMatch, MatchesTheWholeText) {
  const auto& [pattern, text, expected] = GetParam();
  const auto glob = GlobPattern::compile(pattern);
  ASSERT_TRUE(glob.ok()) << pattern << ": " << glob.error().message;
  EXPECT_EQ(glob->matches(text), expected) << '"' << pattern << "\" vs \"" << text << '"';
}

// A match must cover the whole text, so neither a longer nor a shorter one passes, and the empty
// pattern fits just the empty text. The dot has no special meaning.
INSTANTIATE_TEST_SUITE_P(
    Literals, GlobMatch,
    testing::Values(MatchCase{"main", "main", true}, MatchCase{"main", "Main", false},
                    MatchCase{"main", "main2", false}, MatchCase{"main", "mai", false},
                    MatchCase{"main", "", false}, MatchCase{"", "", true}, MatchCase{"", "a", false},
                    MatchCase{"a.b", "a.b", true}, MatchCase{"a.b", "axb", false}));
// A star may take nothing, and the matcher has to retry with a longer run. For "*aab" against
// "aaab", an empty star matches two letters and then meets a where b is due; giving the star one
// letter makes the rest fit. "a*a*a" needs three letters, as each literal uses its own.
INSTANTIATE_TEST_SUITE_P(
    Stars, GlobMatch,
    testing::Values(MatchCase{"*", "", true}, MatchCase{"*", "anything.with.dots", true},
                    MatchCase{"**", "x", true}, MatchCase{"main*", "main", true},
                    MatchCase{"main*", "main-2", true}, MatchCase{"*.child", "main.child", true},
                    MatchCase{"*.child", "main.child.x", false}, MatchCase{"*a", "ba", true},
                    MatchCase{"*a", "ab", false}, MatchCase{"a*b", "a-b-b", true}, MatchCase{"a*b", "a-b-c", false},
                    MatchCase{"*a*b*c*", "xxaxxbxxcxx", true}, MatchCase{"*a*b*c*", "xxaxxcxxbxx", false},
                    MatchCase{"a*a*a", "aa", false}, MatchCase{"a*a*a", "aaa", true},
                    MatchCase{"*ab", "aab", true}, MatchCase{"*aab", "aaab", true}));
// A question mark takes exactly one character, counted in code points and not in bytes. Bytes that
// form no valid sequence count one by one: the lone lead byte before "c" is a character. That
// literal is written in two pieces because the compiler would otherwise read the c as part of the
// hex escape.
INSTANTIATE_TEST_SUITE_P(
    SingleCharacters, GlobMatch,
    testing::Values(MatchCase{"m?in", "main", true}, MatchCase{"m?in", "min", false},
                    MatchCase{"m?in", "maain", false}, MatchCase{"?", "", false},
                    MatchCase{"?", "\xC3\xA9", true},            // one code point, two bytes
                    MatchCase{"??", "\xC3\xA9", false}, MatchCase{"?", "\xF0\x9F\x98\x80", true},
                    MatchCase{"?", "\xFF", true},                // a stray byte is one character
                    MatchCase{"a?c", "a\xC3" "c", true}, MatchCase{"*?", "x", true}, MatchCase{"?*?", "x", false}));
// Either "!" or "^" negates a class, and a negated class still needs a character to take. A
// closing bracket in first place is a member, and a dash in first or last place is literal. An
// escaped dash makes no range, so "[a\-z]" holds a, dash and z but not b. Ranges compare code
// points, so two-byte characters work as bounds.
INSTANTIATE_TEST_SUITE_P(
    Classes, GlobMatch,
    testing::Values(MatchCase{"[abc]x", "bx", true}, MatchCase{"[a-c]x", "dx", false},
                    MatchCase{"[a-c]x", "cx", true}, MatchCase{"[!a-c]x", "dx", true},
                    MatchCase{"[^a-c]x", "ax", false}, MatchCase{"[!a]", "", false},
                    MatchCase{"[]]", "]", true}, MatchCase{"[!]]", "a", true}, MatchCase{"[!]]", "]", false},
                    MatchCase{"[-a]", "-", true}, MatchCase{"[a-]", "-", true}, MatchCase{"[a-]", "b", false},
                    MatchCase{"[0-9a-f]", "e", true}, MatchCase{"[0-9a-f]", "E", false},
                    MatchCase{"[\\]]", "]", true}, MatchCase{"[\\!a]", "!", true}, MatchCase{"[a\\-z]", "b", false},
                    MatchCase{"[*?]", "*", true}, MatchCase{"[*?]", "x", false},
                    MatchCase{"[\xC3\xA9]", "\xC3\xA9", true}, MatchCase{"[\xC3\xA0-\xC3\xA4]", "\xC3\xA3", true},
                    MatchCase{"[!\xC3\xA9]", "\xC3\xA9", false}, MatchCase{"[!a]", "\xC3\xA9", true}));
// Each doubled backslash in the source is one in the pattern. A backslash makes the next character
// literal, also when that character has no special meaning.
INSTANTIATE_TEST_SUITE_P(
    Escapes, GlobMatch,
    testing::Values(MatchCase{"\\*", "*", true}, MatchCase{"\\*", "a", false}, MatchCase{"a\\?b", "a?b", true},
                    MatchCase{"a\\?b", "axb", false}, MatchCase{"\\[x]", "[x]", true},
                    MatchCase{"\\\\", "\\", true}, MatchCase{"\\a", "a", true}, MatchCase{"*\\*", "ab*", true},
                    MatchCase{"*\\*", "ab", false}));

class GlobCompileError : public testing::TestWithParam<std::string> {};

// The message has to quote the offending pattern, so whoever wrote it can find it.
TEST_P(GlobCompileError, IsRefusedWithAMessage) {
  const auto glob = GlobPattern::compile(GetParam());
  ASSERT_FALSE(glob.ok()) << GetParam();
  EXPECT_NE(glob.error().message.find(GetParam()), std::string::npos) << glob.error().message;
}

// "[]" and "[!]" are unclosed classes, since a bracket in first place counts as a member. The
// others end inside a class or after a lone backslash, or hold a range whose bounds run backwards.
INSTANTIATE_TEST_SUITE_P(Malformed, GlobCompileError,
                         testing::Values("[", "[abc", "main[", "[!", "[^", "[]", "[!]", "[a-", "[a\\", "a\\",
                                         "[z-a]", "x*[9-0]"));

// Escaped wildcards still leave a pattern literal, and text() gives back the source with its
// backslashes, not the unescaped form. In the last pattern of the second list the first star is
// escaped and the second is live, so it is not literal.
TEST(GlobLiteral, PatternsWithoutWildcardsAreLiteral) {
  for (std::string pattern : {"main", "", "a.b-c_d", "a\\*b", "\\[x\\]"}) {
    const auto glob = GlobPattern::compile(pattern);
    ASSERT_TRUE(glob.ok()) << pattern;
    EXPECT_TRUE(glob->is_literal()) << pattern;
    EXPECT_EQ(glob->text(), pattern);
  }
  for (std::string pattern : {"m*", "m?", "[m]", "\\**"}) {
    const auto glob = GlobPattern::compile(pattern);
    ASSERT_TRUE(glob.ok()) << pattern;
    EXPECT_FALSE(glob->is_literal()) << pattern;
  }
}

// Literal patterns must be compared in unescaped form. The pattern matches the three characters a,
// star, b and not its own source text, which a plain comparison with text() would accept.
TEST(GlobLiteral, EscapedWildcardsCompareAsPlainCharacters) {
  const auto glob = GlobPattern::compile("a\\*b");
  ASSERT_TRUE(glob.ok());
  EXPECT_TRUE(glob->matches("a*b"));
  EXPECT_FALSE(glob->matches("axb"));
  EXPECT_FALSE(glob->matches("a\\*b"));
}

// Backtracking that re-explores every star split would take exponential time
// here; the two-pointer matcher answers at once.
TEST(GlobPathological, ManyStarsAgainstALongNearMiss) {
  // The text lacks just the final b, so all stars can be placed and the mismatch shows only at the
  // very end. With the b added, the same pattern matches.
  const auto glob = GlobPattern::compile("a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(glob.ok());
  EXPECT_FALSE(glob->matches(std::string(20000, 'a')));
  EXPECT_TRUE(glob->matches(std::string(20000, 'a') + "b"));
}

}  // namespace
}  // namespace mirvel
