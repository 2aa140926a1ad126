// Classification of request URLs as the shell's own local content or remote
// content.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/access_policy.h"
#include "util/url.h"

namespace mirvel::policy {
namespace {

// The optional argument is the location of a frontend served from elsewhere. Without it, just the
// shell's own host and registered schemes can be local.
std::shared_ptr<const AccessPolicy> make_policy(std::optional<Url> frontend = std::nullopt) {
  auto policy = create_access_policy(std::move(frontend));
  EXPECT_TRUE(policy.ok());
  return policy.value();
}

// Falls back to Remote when the URL does not parse, so that no missing value is read. The EXPECT
// has already failed the test by then, so the fallback cannot make a bad URL pass as a Remote
// case.
OriginKind kind_of(const AccessPolicy& policy, std::string_view url) {
  auto parsed = parse_url(url);
  EXPECT_TRUE(parsed.ok()) << url;
  return parsed.ok() ? policy.classify_origin(parsed.value()).kind : OriginKind::Remote;
}

// The host must be equal as a whole after case folding. A subdomain, a longer name that starts
// with the host, or the host's name inside a query does not count. In the row with "user@", the
// part before the sign is user information and the host is what follows.
TEST(OriginClassification, OnlyTheShellsOwnHostIsLocal) {
  const auto policy = make_policy();
  struct Case {
    const char* url;
    OriginKind expected;
  };
  const std::vector<Case> cases = {
      {"http://mirvel.localhost/", OriginKind::Local},
      {"https://mirvel.localhost/index.html?x=1#top", OriginKind::Local},
      {"http://mirvel.localhost:8080/", OriginKind::Local},  // the port is not part of the first test
      {"HTTP://MIRVEL.LOCALHOST/", OriginKind::Local},
      {"https://app.mirvel.io/", OriginKind::Remote},       // the service's page
      {"https://app.mirvel.io/meet?room=mirvel.localhost", OriginKind::Remote},
      {"http://127.0.0.1:4321/", OriginKind::Remote},       // loopback test service
      {"http://localhost/", OriginKind::Remote},
      {"http://ipc.localhost/", OriginKind::Remote},        // no scheme registered yet
      {"ipc://localhost/plugin%3Awindow%7Cshow", OriginKind::Remote},
      {"mirvel://localhost/", OriginKind::Remote},
      {"ftp://mirvel.localhost/", OriginKind::Remote},      // the local scheme is http for anything but https
      {"wss://mirvel.localhost/", OriginKind::Remote},
      {"http://app.mirvel.localhost/", OriginKind::Remote},
      {"http://mirvel.localhost.example.com/", OriginKind::Remote},
      {"http://user@mirvel.localhost.example.com/", OriginKind::Remote},
      // Where the Windows client's offline page reports itself: no commands there.
      {"about:blank", OriginKind::Remote},
      {"data:text/html,offline", OriginKind::Remote},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_of(*policy, c.url), c.expected) << c.url;
}

// The origin keeps the full URL, path and query included, because remote admission entries are
// matched against it later.
TEST(OriginClassification, RemoteOriginCarriesTheRequestUrl) {
  const auto policy = make_policy();
  const Url url = parse_url("https://app.mirvel.io/meetings/7?join=1").value();
  const Origin origin = policy->classify_origin(url);
  EXPECT_EQ(origin.kind, OriginKind::Remote);
  EXPECT_EQ(origin.url, url);
}

// Registering a scheme makes its "localhost" subdomain local for http and https. The name is given
// as "Asset" and found as "asset", so case is ignored. The scheme used directly, as in the asset:
// row, stays remote. Registration works through a pointer to a const policy, so it changes
// internal state that a const method may alter.
TEST(OriginClassification, RegisteredCustomSchemeHostsBecomeLocal) {
  const auto policy = make_policy();
  EXPECT_EQ(kind_of(*policy, "http://asset.localhost/logo.png"), OriginKind::Remote);
  policy->register_custom_scheme("Asset");
  EXPECT_EQ(kind_of(*policy, "http://asset.localhost/logo.png"), OriginKind::Local);
  EXPECT_EQ(kind_of(*policy, "https://asset.localhost/logo.png"), OriginKind::Local);
  EXPECT_EQ(kind_of(*policy, "asset://localhost/logo.png"), OriginKind::Remote);
  EXPECT_EQ(kind_of(*policy, "ws://asset.localhost/"), OriginKind::Remote);
  EXPECT_EQ(kind_of(*policy, "http://other.localhost/"), OriginKind::Remote);
  EXPECT_EQ(kind_of(*policy, "http://x.asset.localhost/"), OriginKind::Remote);
  EXPECT_EQ(kind_of(*policy, "http://asset.localhost.example.com/"), OriginKind::Remote);

  // The registry belongs to one policy.
  EXPECT_EQ(kind_of(*make_policy(), "http://asset.localhost/"), OriginKind::Remote);
}

// Unlike the shell's own host, the frontend location is compared with its port: 1430 is local and
// 1431 is not. The scheme must match too. Setting a frontend adds to the local origins and leaves
// the shell's own host local.
TEST(OriginClassification, FrontendLocationIsLocalBySchemeHostAndPort) {
  const auto policy = make_policy(parse_url("http://127.0.0.1:1430/").value());
  EXPECT_EQ(kind_of(*policy, "http://127.0.0.1:1430/settings"), OriginKind::Local);
  EXPECT_EQ(kind_of(*policy, "http://127.0.0.1:1431/"), OriginKind::Remote);
  EXPECT_EQ(kind_of(*policy, "https://127.0.0.1:1430/"), OriginKind::Remote);
  EXPECT_EQ(kind_of(*policy, "http://mirvel.localhost/"), OriginKind::Local);
}

// Three readers classify and authorize while the main thread registers ten schemes, so reads and
// writes of the scheme registry overlap. The verdicts for the local page must not waver: show
// stays admitted and close stays refused.
TEST(OriginClassification, RegistrationWhileOtherThreadsClassifyAndCheck) {
  const auto policy = make_policy();
  const Url custom = parse_url("http://scheme7.localhost/").value();
  const Url local = parse_url("http://mirvel.localhost/").value();
  // Set to true by any reader and never reset, so one wrong answer in thousands of rounds is kept.
  // It is atomic because several threads may write it.
  std::atomic<bool> wrong{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        // The result is ignored on purpose: until scheme7 is registered the answer may be either
        // kind. The call is there to read the registry during the writes.
        policy->classify_origin(custom);
        const Origin origin = policy->classify_origin(local);
        if (!policy->authorize("plugin:window|show", "main", "main", origin).ok()) wrong = true;
        if (policy->authorize("plugin:window|close", "main", "main", origin).ok()) wrong = true;
      }
    });
  }
  for (int i = 0; i < 10; ++i) policy->register_custom_scheme("scheme" + std::to_string(i));
  // All readers must end before the flag is read and before the policy and URLs they use by
  // reference go away. Destroying a thread that is still joinable would terminate the program.
  for (std::thread& reader : readers) reader.join();
  EXPECT_FALSE(wrong);
  // Registration of scheme0 to scheme9 is complete here, so the answer for scheme7 is now fixed.
  EXPECT_EQ(policy->classify_origin(custom).kind, OriginKind::Local);
}

}  // namespace
}  // namespace mirvel::policy
