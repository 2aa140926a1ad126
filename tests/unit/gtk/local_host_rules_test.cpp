// The content-blocker rules for the client's own host names block exactly
// the addresses the shared rule takes for those names: each rule's filter is
// run here as the ECMAScript expression it is (the engine's are a subset,
// matched without regard to case) over addresses in the engine's canonical
// form. That the engine compiles and applies them is the unit-gtk and e2e
// tests' part.
#include "platform/gtk/local_host_rules.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "platform/page_rules.h"

namespace mirvel::platform::gtk {
namespace {

const std::vector<std::string> kNames{"mirvel.localhost", "ipc.localhost"};

std::vector<std::string> url_filters(const std::string& rules) {
  std::vector<std::string> filters;
  const auto list = nlohmann::json::parse(rules);
  for (const auto& rule : list) {
    EXPECT_EQ(rule.at("action"), nlohmann::json({{"type", "block"}}));
    EXPECT_EQ(rule.at("trigger").size(), 1u) << rule;
    filters.push_back(rule.at("trigger").at("url-filter").get<std::string>());
  }
  return filters;
}

bool blocked(const std::vector<std::string>& filters, const std::string& address) {
  for (const auto& filter : filters)
    if (std::regex_search(address, std::regex(filter, std::regex::ECMAScript | std::regex::icase))) return true;
  return false;
}

TEST(LocalHostRules, BlockExactlyTheAddressesOnTheNames) {
  const auto filters = url_filters(local_host_block_rules(kNames));
  for (const auto& filter : filters) {
    // The engine refuses "|" and anything outside ASCII.
    EXPECT_EQ(filter.find('|'), std::string::npos) << filter;
    for (unsigned char c : filter) EXPECT_LT(c, 0x80) << filter;
  }
  const char* addresses[] = {
      "http://mirvel.localhost/",
      "http://mirvel.localhost:47614/local.html?x#y",
      "https://mirvel.localhost/",
      "ws://mirvel.localhost:9/socket",
      "wss://ipc.localhost/",
      "http://ipc.localhost:80/plugin%3Aapp%7Cname",
      "http://user:secret@mirvel.localhost:1/",
      "http://mirvel.localhost.:1/",
      "http://mirvel.localhost?q",
      "http://mirvel.localhost#f",
      "custom://mirvel.localhost",
      "ipc://localhost/plugin%3Aapp%7Cname",
      "http://localhost:47614/",
      "http://127.0.0.1:47614/",
      "http://x.mirvel.localhost/",
      "http://mirvel.localhost.example/",
      "http://mirvel.localhostx/",
      "http://amirvel.localhost/",
      "http://mirvel-localhost/",
      "http://mirvelxlocalhost/",
      "http://mirvel.localhost../",
      "http://evil.example/mirvel.localhost/",
      "http://evil.example/x@mirvel.localhost/",
      "http://evil.example/?to=http://mirvel.localhost/",
      "http://mirvel.localhost@evil.example/",
      "blob:http://mirvel.localhost/1234",
      "data:text/html,http://mirvel.localhost/",
  };
  for (const char* address : addresses)
    EXPECT_EQ(blocked(filters, address), !local_host_named(address, kNames).empty()) << address;
}

TEST(LocalHostRules, NamesAreTakenLiterally) {
  EXPECT_EQ(local_host_block_rules({}), "[]");
  const std::vector<std::string> odd{"a+b.localhost", "quote\"back\\slash"};
  const auto filters = url_filters(local_host_block_rules(odd));
  EXPECT_TRUE(blocked(filters, "http://a+b.localhost/"));
  EXPECT_FALSE(blocked(filters, "http://aab.localhost/"));
  EXPECT_FALSE(blocked(filters, "http://a+bxlocalhost/"));
  EXPECT_TRUE(blocked(filters, "http://quote\"back\\slash/"));
}

}  // namespace
}  // namespace mirvel::platform::gtk
