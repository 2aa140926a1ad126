/*
 * Runs tables of links through service_address_for_link against a fixed service root. An accepted
 * link must give the exact whole address, so origin, path, query and fragment are compared at
 * once. A refused one must give an error with a message that does not contain the link. The last
 * test passes a loopback root to show that the origin follows the service argument.
 */
#include "platform/meeting_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvel::platform {
namespace {

constexpr const char* kService = "https://app.mirvel.io/";

struct Accepted {
  std::string link;
  std::string address;
};

// "mirvel:meet/" and as many "a" as make `bytes` in all.
std::string link_of(std::size_t bytes) { return "mirvel:meet/" + std::string(bytes - 12, 'a'); }

// With none, one, two or three slashes after "mirvel:", "meet" still becomes the first path
// segment, even where URL syntax would read it as a host. Scheme and host ignore case, but the
// path keeps it, as in "/meet/Abc".
TEST(MeetingLink, BecomesTheServicesAddressWithThatPathQueryAndFragment) {
  const std::vector<Accepted> cases = {
      {"mirvel://meet/abc?pw=1", "https://app.mirvel.io/meet/abc?pw=1"},
      {"mirvel:meet/abc", "https://app.mirvel.io/meet/abc"},
      {"mirvel:/meet/abc", "https://app.mirvel.io/meet/abc"},
      {"mirvel:///meet/abc", "https://app.mirvel.io/meet/abc"},
      {"MIRVEL://meet/abc#chat", "https://app.mirvel.io/meet/abc#chat"},
      {"mirvel://meet", "https://app.mirvel.io/meet"},
      {"mirvel:", "https://app.mirvel.io/"},
      {"mirvel://?x=1", "https://app.mirvel.io/?x=1"},
      {"mirvel:meet/abc/", "https://app.mirvel.io/meet/abc/"},
      {"https://app.mirvel.io/meet/abc?pw=1#x", "https://app.mirvel.io/meet/abc?pw=1#x"},
      {"HTTPS://APP.MIRVEL.IO/meet/Abc", "https://app.mirvel.io/meet/Abc"},
      {"https://app.mirvel.io:443/meet", "https://app.mirvel.io/meet"},
      {"https://app.mirvel.io", "https://app.mirvel.io/"},
      // Dots that stay under the root are resolved, escaped ones too.
      {"mirvel:meet/./x/../abc", "https://app.mirvel.io/meet/abc"},
      {"mirvel:meet/%2e%2E/abc", "https://app.mirvel.io/abc"},
      {"mirvel:meet/x/..", "https://app.mirvel.io/meet/"},
      // Escapes are kept as given; text a browser would escape is escaped.
      {"mirvel:meet/a%20b?q=%26", "https://app.mirvel.io/meet/a%20b?q=%26"},
      {"mirvel:meet/caf\xc3\xa9", "https://app.mirvel.io/meet/caf%C3%A9"},
      // Query and fragment may hold what a path may not: they never name a file.
      {"mirvel:meet?next=/a/../..", "https://app.mirvel.io/meet?next=/a/../.."},
      // The limit is the link's as given, whatever the address grows to.
      {link_of(8179), "https://app.mirvel.io/meet/" + std::string(8167, 'a')},
      {link_of(kMaxLinkBytes), "https://app.mirvel.io/meet/" + std::string(kMaxLinkBytes - 12, 'a')},
      {"https://app.mirvel.io/" + std::string(kMaxLinkBytes - 22, 'b'),
       "https://app.mirvel.io/" + std::string(kMaxLinkBytes - 22, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link.substr(0, 60) + " (" + std::to_string(c.link.size()) + " bytes)");
    auto address = service_address_for_link(c.link, kService);
    // Ends the test at the first refused link, because there is then no address to compare.
    ASSERT_TRUE(address) << address.error().message;
    EXPECT_EQ(*address, c.address);
  }
}

TEST(MeetingLink, AnythingElseIsRefusedWithoutRepeatingIt) {
  // The NUL row passes its length, 12 + 3 + 2 = 17; built from the bare literal, the string would
  // end at the NUL and become the acceptable "mirvel:meet/abc".
  const std::vector<std::string> refused = {
      "https://evil.example/meet/abc",
      "https://app.mirvel.io.evil.example/meet",
      "https://app.mirvel.io:8443/meet",
      "http://app.mirvel.io/meet",
      "https://user:pw@app.mirvel.io/meet",
      "https://app.mirvel.io@evil.example/",
      "mirvel://user@meet/abc",
      "mirvel://meet:80/abc",
      "javascript:alert(1)",
      "file:///etc/passwd",
      "meet/abc",
      "mirvel:meet\\abc",
      "mirvel:meet/abc def",
      std::string("mirvel:meet/abc\0x", 17),
      "mirvel:meet/abc\n",
      "mirvel:meet/abc\x7f",
      "mirvel:../etc",
      "mirvel:meet/../../etc",
      "mirvel:%2e%2e/etc",
      "mirvel:meet/..%2f..%2fetc",
      "mirvel:meet%2F..",
      "mirvel:meet/%5c",
      "mirvel:meet/%00",
      "mirvel:meet/%0a",
      "mirvel:meet/%zz",
      "mirvel:meet/%4",
      "mirvel:meet/\xff\xfe",
      "mirvel:meet/" + std::string(kMaxLinkBytes, 'a'),
      link_of(kMaxLinkBytes + 1),
      "",
  };
  for (const auto& link : refused) {
    SCOPED_TRACE(link.substr(0, 60));
    auto address = service_address_for_link(link, kService);
    ASSERT_FALSE(address) << *address;
    EXPECT_FALSE(address.error().message.empty());
    // An empty string is found at position 0 of every message, so the empty row must skip this
    // search.
    if (link.size() > 4) {
      EXPECT_EQ(address.error().message.find(link), std::string::npos);
    }
  }
}

TEST(MeetingLink, ALoopbackServiceKeepsItsSchemeAndPort) {
  constexpr const char* service = "http://127.0.0.1:47613/";
  auto link = service_address_for_link("mirvel://meet/abc?x=1", service);
  ASSERT_TRUE(link);
  EXPECT_EQ(*link, "http://127.0.0.1:47613/meet/abc?x=1");
  auto own = service_address_for_link("http://127.0.0.1:47613/meet", service);
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, "http://127.0.0.1:47613/meet");
  // A different port or a different scheme is enough to make the link foreign, even with the same
  // host.
  EXPECT_FALSE(service_address_for_link("http://127.0.0.1:47614/meet", service));
  EXPECT_FALSE(service_address_for_link("https://127.0.0.1:47613/meet", service));
}

}  // namespace
}  // namespace mirvel::platform
