// URL patterns of remote admission entries: the part of the WHATWG URL
// Pattern syntax that such an entry needs, and nothing more.
//
//   <protocol>://<hostname>[:<port>][<pathname>][?<search>][#<hash>]
//
// - Every component is literal text in which "*" stands for any run of
//   characters, the empty run included; it crosses "." and "/".
// - Protocol and hostname are compared in lower case; the other components
//   exactly as written (no percent-encoding is applied to either side).
// - An omitted port matches the scheme's default port only (a URL without a
//   port); with the protocol http or https written out, its default port
//   (80, 443) written in the pattern means the same.
// - Components after the last one written match any value; an omitted
//   pathname or search before a written one matches only its empty value
//   (the path "/" for http and https, no query).
//
// Refused by compile(): relative patterns, user names and passwords ("@"),
// named groups (":name"), regular-expression groups "(...)", groups "{...}",
// the modifiers "+" and "?" on groups, and escapes with "\".
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"
#include "util/url.h"

namespace mirvel::policy {

class UrlPattern {
 public:
  static Result<UrlPattern> compile(std::string_view pattern);
  bool matches(const Url& url) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string protocol_;
  std::string hostname_;
  std::string port_ = "";  // "" = the default port
  std::string pathname_ = "*";
  std::string search_ = "*";
  std::string hash_ = "*";
};

// Whole-text match where "*" in `pattern` stands for any run of characters.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace mirvel::policy
