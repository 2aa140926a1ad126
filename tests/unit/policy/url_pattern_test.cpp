// The URL patterns of remote admission entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/url_pattern.h"
#include "util/url.h"

namespace mirvel::policy {
namespace {

// The star is the sole special character; "?" and "[a]" stand for themselves, unlike in the glob
// patterns for window labels. The whole text must match: "a*b*c" takes "aXbYbZc" with X and YbZ
// for its stars, but refuses "aXcYb" because the end is not c.
TEST(WildcardMatch, StarsSpanAnyRunAndEverythingElseIsLiteral) {
  struct Case {
    const char* pattern;
    const char* text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"", "", true},           {"", "a", false},           {"*", "", true},
      {"*", "a/b.c", true},     {"abc", "abc", true},       {"abc", "abC", false},
      {"a*c", "ac", true},      {"a*c", "abbbc", true},     {"a*c", "abcd", false},
      {"*.io", "app.mirvel.io", true}, {"*.io", "io", false}, {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXcYb", false}, {"?", "x", false},         {"[a]", "[a]", true},
      {"**a", "bba", true},
  };
  for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.text), c.expected) << c.pattern << " ~ " << c.text;
}

// Scheme and host ignore case, while the path does not. Query and hash left out at the end match
// anything, but a part left out before a written one must be empty or at its default: with a query
// written and no path, the path must be "/". The port is stricter: if omitted, it means the
// scheme's default wherever the pattern ends. Colons inside an IPv6 host's brackets do not start a
// port.
TEST(UrlPattern, ComponentsMatchLiterallyWithWildcards) {
  struct Case {
    const char* pattern;
    const char* url;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"https://app.mirvel.io/*", "https://app.mirvel.io/", true},
      {"https://app.mirvel.io/*", "https://app.mirvel.io/meet/1?x=2#y", true},
      {"https://app.mirvel.io/*", "http://app.mirvel.io/", false},
      {"https://app.mirvel.io/*", "https://app.mirvel.io:8443/", false},  // omitted port: default only
      {"https://app.mirvel.io:443/*", "https://app.mirvel.io/", true},
      {"https://app.mirvel.io:*/*", "https://app.mirvel.io:8443/", true},
      {"https://*.mirvel.io", "https://eu.app.mirvel.io/any/path?q", true},
      {"https://*.mirvel.io", "https://mirvel.io/", false},
      {"HTTPS://APP.Mirvel.IO/Meet", "https://app.mirvel.io/Meet", true},
      {"https://app.mirvel.io/Meet", "https://app.mirvel.io/meet", false},
      {"https://app.mirvel.io/meet?room=*", "https://app.mirvel.io/meet?room=7", true},
      {"https://app.mirvel.io/meet?room=*", "https://app.mirvel.io/meet", false},
      {"https://app.mirvel.io/meet#*", "https://app.mirvel.io/meet?x", false},  // omitted before a written hash
      {"https://app.mirvel.io/meet#*", "https://app.mirvel.io/meet#top", true},
      {"https://app.mirvel.io?x=*", "https://app.mirvel.io/?x=1", true},
      {"https://app.mirvel.io?x=*", "https://app.mirvel.io/a?x=1", false},
      {"*://app.mirvel.io/*", "http://app.mirvel.io/", true},
      {"http://[::1]:8080/*", "http://[::1]:8080/x", true},
  };
  for (const Case& c : cases) {
    auto pattern = UrlPattern::compile(c.pattern);
    // A pattern that does not compile ends the test here, so the remaining rows are not run.
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error().message;
    auto url = parse_url(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(pattern->matches(url.value()), c.expected) << c.pattern << " ~ " << c.url;
  }
}

// Groups, named parts, modifiers and escapes are refused instead of being read as literal text, so
// a pattern written for a richer syntax fails at once and does not quietly match something else.
// The other rows lack a scheme or host, carry user information, or have a malformed port, bracket
// or scheme. A grant with such a pattern fails to resolve.
TEST(UrlPattern, SyntaxBeyondTheSubsetIsRefused) {
  for (const char* text : {"", "app.mirvel.io/*", "/meet/*", "://app.mirvel.io", "https://",
                           "https://user@app.mirvel.io/", "https://app.mirvel.io/meet/:id",
                           "https://app.mirvel.io/(meet|call)", "https://app.mirvel.io/{meet}?",
                           "https://app.mirvel.io/meet+", "https://app.mirvel.io/\\*", "https://app.mirvel.io:x/",
                           "https://[::1/", "ht tp://app.mirvel.io/"}) {
    EXPECT_FALSE(UrlPattern::compile(text).ok()) << text;
  }
}

}  // namespace
}  // namespace mirvel::policy
