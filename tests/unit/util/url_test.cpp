/*
 * Covers the URL parser from raw text to parts and back to text. Valid addresses are compared part
 * by part after normalisation, refused ones must carry a message, and serialised ones must parse
 * back to an equal URL. Much of the behaviour depends on the scheme: http and https require a
 * host, get a default path and drop their default port, while other schemes keep more of what was
 * written. The closing tests check effective ports and that different spellings of one origin
 * compare equal, since origin checks rely on that.
 */
#include "util/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "util/percent.h"

namespace mirvel {
namespace {

// The unnamed namespace keeps this type apart from the ValidCase of the version tests, which sits
// in the same outer namespace.
struct ValidCase {
  std::string text;
  Url expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the address as the parameter.
// Without it, a failing case would be shown as a dump of raw object bytes.
void PrintTo(const ValidCase& c, std::ostream* os) { *os << c.text; }

// Hosts are treated by scheme. Under http and https an international name is lowercased and turned
// into its ASCII xn-- form, while under custom the same letters are percent-encoded with lowercase
// hex and an existing %41 is left alone. The single quote also differs: it is escaped in an https
// query but kept in a custom one. Tabs and line breaks inside an address are removed, and blanks
// and control characters around it are trimmed.
class UrlValid : public testing::TestWithParam<ValidCase> {};

// The parts are compared one by one, so a failure names the part that differs.
TEST_P(UrlValid, ParsesIntoParts) {
  const auto& [text, expected] = GetParam();
  const auto url = parse_url(text);
  ASSERT_TRUE(url.ok()) << text << ": " << url.error().message;
  EXPECT_EQ(url->scheme, expected.scheme);
  EXPECT_EQ(url->host, expected.host);
  EXPECT_EQ(url->port, expected.port);
  EXPECT_EQ(url->path, expected.path);
  EXPECT_EQ(url->query, expected.query);
  EXPECT_EQ(url->fragment, expected.fragment);
  EXPECT_EQ(url->has_authority, expected.has_authority);
}

// Fields: scheme, host, port, path, query, fragment, has_authority.
INSTANTIATE_TEST_SUITE_P(
    AddressesInUse, UrlValid,
    testing::Values(
        ValidCase{"ipc://localhost/plugin%3Aevent%7Clisten",
                  {"ipc", "localhost", std::nullopt, "/plugin%3Aevent%7Clisten", "", "", true}},
        ValidCase{"http://mirvel.localhost/", {"http", "mirvel.localhost", std::nullopt, "/", "", "", true}},
        ValidCase{"https://app.mirvel.io/", {"https", "app.mirvel.io", std::nullopt, "/", "", "", true}},
        ValidCase{"http://127.0.0.1:8080/", {"http", "127.0.0.1", 8080, "/", "", "", true}},
        ValidCase{"http://127.0.0.1:8080", {"http", "127.0.0.1", 8080, "/", "", "", true}},  // Origin header form
        ValidCase{"http://[::1]:80/", {"http", "[::1]", std::nullopt, "/", "", "", true}},
        ValidCase{"custom:opaque-path", {"custom", "", std::nullopt, "opaque-path", "", "", false}},
        ValidCase{"about:blank", {"about", "", std::nullopt, "blank", "", "", false}}));

// A port equal to the scheme's default becomes nullopt, after reading it as a number: 0080 under
// http is 80 and vanishes, whereas 80 under https stays. User information ends at the last @, so
// a@b@host has the host "host", and it is dropped. The first # starts the fragment and the first ?
// before it starts the query; later ones are plain text. Existing escapes are neither decoded nor
// corrected, so %2F.. and %zz pass unchanged, while raw non-ASCII path bytes are escaped. An empty
// path becomes "/" for http but stays empty for svn+ssh.
INSTANTIATE_TEST_SUITE_P(
    Normalisation, UrlValid,
    testing::Values(
        ValidCase{"HTTPS://App.MIRVEL.io:443/Path?Q=1#Frag",
                  {"https", "app.mirvel.io", std::nullopt, "/Path", "Q=1", "Frag", true}},
        ValidCase{"https://example.com:80/", {"https", "example.com", 80, "/", "", "", true}},
        ValidCase{"http://example.com:443/", {"http", "example.com", 443, "/", "", "", true}},
        ValidCase{"http://example.com:/", {"http", "example.com", std::nullopt, "/", "", "", true}},
        ValidCase{"http://example.com:0080/", {"http", "example.com", std::nullopt, "/", "", "", true}},
        ValidCase{"http://host:0/", {"http", "host", 0, "/", "", "", true}},
        ValidCase{"http://host:65535/", {"http", "host", 65535, "/", "", "", true}},
        ValidCase{"http://user:pa:ss@Example.com:81/a", {"http", "example.com", 81, "/a", "", "", true}},
        ValidCase{"http://a@b@host/", {"http", "host", std::nullopt, "/", "", "", true}},
        ValidCase{"http://example.com?x#y", {"http", "example.com", std::nullopt, "/", "x", "y", true}},
        ValidCase{"http://h/a?b?c#d#e?f", {"http", "h", std::nullopt, "/a", "b?c", "d#e?f", true}},
        ValidCase{"http://h/%7e%2F..%zz", {"http", "h", std::nullopt, "/%7e%2F..%zz", "", "", true}},
        ValidCase{"http://h/caf\xC3\xA9", {"http", "h", std::nullopt, "/caf%C3%A9", "", "", true}},
        ValidCase{"http://[2001:DB8::A]:8080/", {"http", "[2001:db8::a]", 8080, "/", "", "", true}},
        ValidCase{"http://[::ffff:192.168.0.1]/", {"http", "[::ffff:192.168.0.1]", std::nullopt, "/", "", "", true}},
        ValidCase{"http://[1:2:3:4:5:6:7:8]/", {"http", "[1:2:3:4:5:6:7:8]", std::nullopt, "/", "", "", true}},
        ValidCase{"http://[1:2:3:4:5:6:7::]/", {"http", "[1:2:3:4:5:6:7::]", std::nullopt, "/", "", "", true}},
        ValidCase{"svn+ssh.v-2://h", {"svn+ssh.v-2", "h", std::nullopt, "", "", "", true}},
        ValidCase{"file:///etc/hosts", {"file", "", std::nullopt, "/etc/hosts", "", "", true}},
        ValidCase{"custom://Host:99/x?y", {"custom", "host", 99, "/x", "y", "", true}},
        ValidCase{"mailto:a@b.c?subject=x", {"mailto", "", std::nullopt, "a@b.c", "subject=x", "", false}},
        ValidCase{"custom:", {"custom", "", std::nullopt, "", "", "", false}}));

// What a page may send and a browser accepts: an internationalised host, a
// space in a path, blanks around the address.
INSTANTIATE_TEST_SUITE_P(
    WhatBrowsersAccept, UrlValid,
    testing::Values(
        ValidCase{"https://b\xC3\xBC""cher.de/x.png", {"https", "xn--bcher-kva.de", std::nullopt, "/x.png", "", "", true}},
        ValidCase{"http://M\xC3\xBCnchen.DE", {"http", "xn--mnchen-3ya.de", std::nullopt, "/", "", "", true}},
        ValidCase{"http://\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.jp/",
                  {"http", "xn--wgv71a119e.jp", std::nullopt, "/", "", "", true}},
        ValidCase{"http://www.\xC3\xA9.com:8080/", {"http", "www.xn--9ca.com", 8080, "/", "", "", true}},
        ValidCase{"https://h/a b/\"q\"<>`{}?c d'\"#e f`", {"https", "h", std::nullopt,
                  "/a%20b/%22q%22%3C%3E%60%7B%7D", "c%20d%27%22", "e%20f%60", true}},
        ValidCase{"custom://h/a'?b'", {"custom", "h", std::nullopt, "/a'", "b'", "", true}},
        ValidCase{"custom://H\xC3\xB6\x01%41/x", {"custom", "h%c3%b6%01%41", std::nullopt, "/x", "", "", true}},
        ValidCase{"custom:a b\x01""c ", {"custom", "", std::nullopt, "a b%01c", "", "", false}},
        ValidCase{"custom:a  #", {"custom", "", std::nullopt, "a", "", "", false}},
        ValidCase{"http://ho\tst/\na\r", {"http", "host", std::nullopt, "/a", "", "", true}},
        ValidCase{" \x01http://host/ \x1F", {"http", "host", std::nullopt, "/", "", "", true}}));

// Error texts go into answers to the page: whatever the input, they are
// valid UTF-8 and never hold a piece of a character.
TEST(Url, ErrorTextsAreValidUtf8) {
  for (const std::string text :
       {"https://b\xC3\xBC cher.de/", "https://b\xC3\xBC|cher.de/", "https://b\xFC""cher.de/", "http://h:\xC3\xA9/",
        "http://h:1\xC3/", "http://\xF0\x9F\x98\x80:x/", "ht\xC3\xA9tp://h/", "http://a\x01""b/"}) {
    const auto url = parse_url(text);
    ASSERT_FALSE(url.ok()) << text;
    // Repairing leaves valid UTF-8 unchanged, so equality with the repaired text proves that the
    // message was valid already.
    EXPECT_EQ(percent::to_valid_utf8(url.error().message), url.error().message) << url.error().message;
  }
  // A control character is named by its code point and not copied into the message.
  EXPECT_EQ(parse_url("http://a\x01""b/").error().message, "character U+0001 not allowed in host");
  // The quoted port must hold the two-byte character whole; cutting after 0xC3 would leave half of
  // it in the text.
  EXPECT_EQ(parse_url("http://h:1\xC3\xA9/").error().message, "port \"1\xC3\xA9\" is not a decimal number");
}

class UrlInvalid : public testing::TestWithParam<std::string> {};

// If an address is accepted by mistake, the failure shows what it was parsed as.
TEST_P(UrlInvalid, IsRefusedWithAMessage) {
  const auto url = parse_url(GetParam());
  ASSERT_FALSE(url.ok()) << GetParam() << " parsed as " << url->serialize();
  EXPECT_FALSE(url.error().message.empty());
}

// A scheme has to start with a letter, may not contain an underscore or an escape, and must be
// followed by a colon. "null" is what browsers send as the Origin of an opaque origin, and it has
// no scheme.
INSTANTIATE_TEST_SUITE_P(NotAbsolute, UrlInvalid,
                         testing::Values("", "/relative/path", "//host/path", "relative", "?q", "#f", ":nohost",
                                         "://host/", "1http://x/", "ht_tp://x/", "h%74tp://x/", "null"));
// Both slashes are required here, so https:/example.com/ is refused and not repaired. A port or
// user name does not make up for a missing host.
INSTANTIATE_TEST_SUITE_P(HttpWithoutHost, UrlInvalid,
                         testing::Values("http:///path", "http://", "https://:443/", "http://user@/",
                                         "http:example.com", "https:/example.com/", "http://?x", "http://#x"));
// 65535 is the last valid port. The twenty-digit number exceeds even 64 bits, so it must not wrap
// into range. Signs are refused although common number parsers take them. A custom address may
// lack a host, but not once it has a port or user information.
INSTANTIATE_TEST_SUITE_P(BadPort, UrlInvalid,
                         testing::Values("http://host:65536/", "http://host:99999999999999999999/",
                                         "http://host:8o/", "http://host:-1/", "http://host:+80/", "http://host:8:8/",
                                         "http://[::1]:x/", "custom://:80/", "custom://user@/x"));
INSTANTIATE_TEST_SUITE_P(BadHost, UrlInvalid,
                         testing::Values("http://ho st/", "http://\x7Fhost/", "http://a\x01""b/",
                                         std::string("http://ho\0st/", 13), "http://a%20b/", "http://a|b/",
                                         "http://a<b/", "http://a^b/", "http://a\\b/", "http://a[b/",
                                         "custom://a b/", "custom://a^b/", "https://b\xC3\xBC cher.de/",
                                         "https://\xC3\x28.de/", "https://b\xFC""cher.de/"));
// The double colon has to stand for at least one group, so eight written groups plus "::" are too
// many, while seven plus "::" are valid above. An IPv4 tail must come last, with parts up to 255
// and no leading zeros. Zone names such as %25eth0 are refused.
INSTANTIATE_TEST_SUITE_P(BadIpv6, UrlInvalid,
                         testing::Values("http://[::1/", "http://[::1]x/", "http://[]/", "http://[:]/",
                                         "http://[1:2:3:4:5:6:7:8:9]/", "http://[1:2:3:4:5:6:7]/",
                                         "http://[1:2:3:4:5:6:7:8::]/", "http://[::1::2]/", "http://[12345::]/",
                                         "http://[g::]/", "http://[::1.2.3.256]/", "http://[::01.2.3.4]/",
                                         "http://[1.2.3.4::]/", "http://[::1%25eth0]/"));

struct SerializeCase {
  std::string input;
  std::string serialized;
};

class UrlSerialize : public testing::TestWithParam<SerializeCase> {};

// Serialising has to be stable: a second parse may not change anything, for instance by escaping
// the percent sign of %20 again.
TEST_P(UrlSerialize, WritesTheNormalisedForm) {
  const auto url = parse_url(GetParam().input);
  ASSERT_TRUE(url.ok()) << GetParam().input;
  EXPECT_EQ(url->serialize(), GetParam().serialized);
  // The normalised form parses back to the same URL.
  const auto again = parse_url(url->serialize());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *url);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, UrlSerialize,
    testing::Values(SerializeCase{"HTTP://Example.com:80", "http://example.com/"},
                    SerializeCase{"http://u:p@h:8080/p?q#f", "http://h:8080/p?q#f"},
                    SerializeCase{"https://app.mirvel.io/", "https://app.mirvel.io/"},
                    SerializeCase{"ipc://localhost/plugin%3Aevent%7Clisten", "ipc://localhost/plugin%3Aevent%7Clisten"},
                    SerializeCase{"custom:opaque-path", "custom:opaque-path"},
                    SerializeCase{"About:blank", "about:blank"}, SerializeCase{"file:///etc/hosts", "file:///etc/hosts"},
                    SerializeCase{"custom://h", "custom://h"}, SerializeCase{"http://[::1]:8080", "http://[::1]:8080/"},
                    SerializeCase{"https://B\xC3\xBC""cher.de/a b?c d#e f", "https://xn--bcher-kva.de/a%20b?c%20d#e%20f"},
                    SerializeCase{"custom://\xC3\xB6/a b", "custom://%c3%b6/a%20b"},
                    SerializeCase{"custom:a b ?x", "custom:a b ?x"}));

// Parsing removes an explicit 443 from an https address, and the scheme default brings it back
// here. ipc has no default, so without a written port the result is nullopt.
TEST(Url, EffectivePortFallsBackToTheSchemeDefault) {
  EXPECT_EQ(parse_url("http://h/")->effective_port(), 80);
  EXPECT_EQ(parse_url("https://h/")->effective_port(), 443);
  EXPECT_EQ(parse_url("https://h:443/")->effective_port(), 443);
  EXPECT_EQ(parse_url("http://h:8080/")->effective_port(), 8080);
  EXPECT_EQ(parse_url("ipc://localhost/")->effective_port(), std::nullopt);
  EXPECT_EQ(parse_url("ipc://localhost:7/")->effective_port(), 7);
}

// Origin classification compares scheme, host and port; spellings of the same
// origin must compare equal after parsing.
TEST(Url, SpellingsOfOneOriginParseAlike) {
  const auto a = parse_url("HTTP://Mirvel.LOCALHOST:80");
  const auto b = parse_url("http://user@mirvel.localhost/");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, *b);
}

}  // namespace
}  // namespace mirvel
