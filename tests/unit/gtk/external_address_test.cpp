// Which addresses a page's new-window request may send to the default browser.
#include "platform/external_address.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvel::platform {
namespace {

TEST(ExternalAddress, OnlyAbsoluteHttpAndHttpsAddressesWithAHostLeaveTheClient) {
  struct Case {
    std::string address;
    bool opens;
  };
  const Case cases[] = {
      {"https://example.com/", true},
      {"http://example.com/path?q=1#top", true},
      {"HTTPS://Example.COM/", true},
      {"https://user:secret@example.com:8443/x", true},
      {"http://127.0.0.1:8080/", true},
      {"https://[::1]/", true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"about:blank", false},
      {"blob:https://example.com/0b4e", false},
      {"ipc://localhost/plugin%3Aevent%7Clisten", false},
      {"ftp://example.com/", false},
      {"mailto:someone@example.com", false},
      {"https:example.com", false},
      {"https://", false},
      {"//example.com/", false},
      {"/relative", false},
      {"", false},
      {" https://example.com/", false},
      {"https://example.com/\n", false},
      {"https://exa mple.com/", false},
      {std::string("https://example.com/\0x", 21), false},
  };
  for (const auto& c : cases) EXPECT_EQ(opens_in_default_browser(c.address), c.opens) << '"' << c.address << '"';
}

}  // namespace
}  // namespace mirvel::platform
