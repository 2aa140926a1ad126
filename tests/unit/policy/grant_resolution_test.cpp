// Resolution of grants other than the compiled-in one, to exercise the paths
// the main-window grant leaves unused: denials, web view patterns, remote
// entries and bad references.
#include <gtest/gtest.h>

#include <string>

#include "config/access_policy.h"
#include "config/admission_table.h"
#include "config/permission_catalogue.h"
#include "util/url.h"

namespace mirvel::policy {
namespace {

using Names = std::vector<std::string_view>;

// Resolves against the real catalogue, so that just the grant varies between tests. The arguments
// follow the order of the GrantData fields: windows, web views, local flag, remote URLs,
// permissions.
Result<PolicyTables> resolve(const Names& windows, const Names& webviews, bool local, const Names& remote_urls,
                             const Names& permissions) {
  return resolve_grant(build_permission_catalogue(), data::GrantData{windows, webviews, local, remote_urls, permissions});
}

// Reports a resolution error with its message before the tables are moved into the policy. The
// result is taken by value because it is emptied here.
AccessPolicy policy_from(Result<PolicyTables> tables) {
  EXPECT_TRUE(tables.ok()) << (tables.ok() ? "" : tables.error().message);
  return AccessPolicy(std::move(tables.value()), std::nullopt);
}

// Both helpers set the kind by hand and bypass classify_origin. A test can thereby pair any URL
// with either kind and exercise the entry matching by itself.
Origin local_origin() { return {OriginKind::Local, parse_url("http://mirvel.localhost/").value()}; }
Origin remote_origin(std::string_view url) { return {OriginKind::Remote, parse_url(url).value()}; }

// The title permission is reached four ways: named twice, through the window default set, and
// through core:default, which includes that set. One entry must remain.
TEST(GrantResolution, PermissionsReachedTwiceGiveOneEntry) {
  auto tables = resolve({"main"}, {}, true, {},
                        {"core:window:allow-title", "core:window:default", "core:default", "core:window:allow-title"});
  ASSERT_TRUE(tables.ok()) << tables.error().message;
  EXPECT_EQ(tables->admissions.at("plugin:window|title").size(), 1u);
  // The sum is 92 distinct names. The title command is already part of the window defaults;
  // otherwise the count would be 93.
  EXPECT_EQ(tables->admissions.size(), 8u + 4u + 5u + 22u + 8u + 1u + 12u + 4u + 28u);  // the nine core default sets
}

// A denial wins over an allow for the same command, here with both in one grant. It touches that
// command alone: hide stays admitted.
TEST(GrantResolution, DeniedCommandsAreRefusedWhateverTheWindow) {
  AccessPolicy policy = policy_from(
      resolve({"main"}, {}, true, {}, {"core:window:allow-show", "core:window:deny-show", "core:window:allow-hide"}));
  EXPECT_EQ(policy.tables().denials.size(), 1u);
  EXPECT_FALSE(policy.check("plugin:window|show", "main", "main", local_origin()).has_value());
  EXPECT_FALSE(policy.authorize("plugin:window|show", "main", "main", local_origin()).ok());
  EXPECT_TRUE(policy.check("plugin:window|hide", "main", "main", local_origin()).has_value());
}

// The two pattern lists are alternatives. Window "other" passes through web view "panel-7", and
// web view "other" passes through window "tools"; when neither fits, the request is refused. Web
// view labels are case-sensitive, as "Panel-7" shows.
TEST(GrantResolution, WebviewPatternOrWindowPatternAdmits) {
  AccessPolicy policy = policy_from(resolve({"tools"}, {"panel-*"}, true, {}, {"core:window:allow-show"}));
  EXPECT_TRUE(policy.check("plugin:window|show", "other", "panel-7", local_origin()).has_value());
  EXPECT_TRUE(policy.check("plugin:window|show", "tools", "other", local_origin()).has_value());
  EXPECT_FALSE(policy.check("plugin:window|show", "other", "other", local_origin()).has_value());
  EXPECT_FALSE(policy.check("plugin:window|show", "other", "Panel-7", local_origin()).has_value());
}

// With the local flag off, the grant yields a single remote entry. The refusals each break one
// condition: the first has a path outside the pattern, the second uses http instead of https, and
// the third comes from local content, for which no entry exists.
TEST(GrantResolution, RemoteEntriesAdmitOnlyMatchingRemoteUrls) {
  AccessPolicy policy =
      policy_from(resolve({"main"}, {}, false, {"https://*.mirvel.io/meet/*"}, {"notification:allow-notify"}));
  const auto& entries = policy.tables().admissions.at("plugin:notification|notify");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.front().origin, OriginKind::Remote);

  EXPECT_TRUE(policy.authorize("plugin:notification|notify", "main", "main",
                               remote_origin("https://app.mirvel.io/meet/1")).ok());
  EXPECT_FALSE(policy.authorize("plugin:notification|notify", "main", "main",
                                remote_origin("https://app.mirvel.io/admin")).ok());
  EXPECT_FALSE(policy.authorize("plugin:notification|notify", "main", "main",
                                remote_origin("http://app.mirvel.io/meet/1")).ok());
  EXPECT_FALSE(policy.authorize("plugin:notification|notify", "main", "main", local_origin()).ok());
}

// One permission granted to local content and to one remote URL gives two entries, local first.
// The result of check points at the first of them, which shows that the origin kind filters the
// entries before any URL is considered.
TEST(GrantResolution, LocalAndRemoteEntriesKeepGrantOrder) {
  AccessPolicy policy =
      policy_from(resolve({"main"}, {}, true, {"http://mirvel.localhost/*"}, {"core:event:allow-emit"}));
  const auto& entries = policy.tables().admissions.at("plugin:event|emit");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].origin, OriginKind::Local);
  EXPECT_EQ(entries[1].origin, OriginKind::Remote);
  // A local request never fits the remote entry even though its URL matches it.
  auto admitted = policy.check("plugin:event|emit", "main", "main", local_origin());
  ASSERT_TRUE(admitted.has_value());
  ASSERT_EQ(admitted->size(), 1u);
  EXPECT_EQ(admitted->front(), &entries[0]);
}

TEST(GrantResolution, BadReferencesAndPatternsFail) {
  // A null message means that the case must fail but its wording is not pinned; this is used for
  // the pattern errors.
  struct Case {
    Names windows;
    Names remote;
    Names permissions;
    const char* message;
  };
  // References split at the last colon: "core:windows:default" asks for namespace "core:windows",
  // and "allow-show", having no colon, asks for an empty one. The last two cases hold an unclosed
  // class in a window pattern and a named group in a URL pattern. Both must stop the resolution,
  // not merely drop the entry.
  const std::vector<Case> cases = {
      {{"main"}, {}, {"core:window:allow-fly"}, "unknown permission \"core:window:allow-fly\""},
      {{"main"}, {}, {"core:windows:default"}, "unknown permission namespace \"core:windows\""},
      {{"main"}, {}, {"allow-show"}, "unknown permission namespace \"\""},
      {{"[main"}, {}, {"core:default"}, nullptr},
      {{"main"}, {"https://app.mirvel.io/:id"}, {"core:default"}, nullptr},
  };
  for (const Case& c : cases) {
    auto tables = resolve(c.windows, {}, true, c.remote, c.permissions);
    // An ASSERT, since the error read below exists only if resolution failed.
    ASSERT_FALSE(tables.ok());
    if (c.message) {
      EXPECT_EQ(tables.error().message, c.message);
    }
  }
}

}  // namespace
}  // namespace mirvel::policy
