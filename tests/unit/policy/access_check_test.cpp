// The access check of the compiled-in policy: every catalogue command from
// every kind of requester, and the cases that are easy to get wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/access_policy.h"
#include "config/permission_catalogue.h"
#include "config/permission_catalogue_data.h"
#include "expected_admissions.h"
#include "util/url.h"

namespace mirvel::policy {
namespace {

// The error message is read only when creation failed; on success the streamed text is empty. Each
// call builds a fresh policy, so two calls share no state.
std::shared_ptr<const AccessPolicy> make_policy() {
  auto policy = create_access_policy();
  EXPECT_TRUE(policy.ok()) << (policy.ok() ? "" : policy.error().message);
  return policy.value();
}

// Turns a URL text into an Origin the way a request would get one: parse first, then let the
// policy classify it. The tests so use the policy's own verdict on local and remote rather than a
// kind set by hand.
Origin origin_of(const AccessPolicy& policy, std::string_view url) {
  auto parsed = parse_url(url);
  EXPECT_TRUE(parsed.ok()) << url;
  return policy.classify_origin(parsed.value());
}

// gtest builds a new fixture object for each test, so every test gets its own policy. Member order
// matters: members are initialised in declaration order and both origins are classified through
// policy, which must therefore stay declared before them.
class AccessCheck : public ::testing::Test {
 protected:
  std::shared_ptr<const AccessPolicy> policy = make_policy();
  Origin service_page = origin_of(*policy, "https://app.mirvel.io/meetings/42?join=1");
  Origin local = origin_of(*policy, "http://mirvel.localhost/index.html");

  // Asks both entry points and requires them to agree, returning the answer of check. Use it only
  // for names that need a check: an exempt name such as kChannelFetchCommand passes authorize
  // while check returns nothing, so the comparison here would fail. The web view label is fixed to
  // "main", which leaves the window as the variable part.
  bool admitted(std::string_view command, std::string_view window, const Origin& origin) const {
    const bool checked = policy->check(command, window, "main", origin).has_value();
    const bool authorized = policy->authorize(command, window, "main", origin).ok();
    EXPECT_EQ(checked, authorized) << command << " in " << window;
    return checked;
  }
};

// Walks the whole catalogue with four requesters and compares each answer with the handwritten
// list. The windows "main2" and "Main" show that the grant's "main" is neither a prefix nor
// case-insensitive. The origin kinds are asserted first, since with a wrong kind the four rows
// would not test what their labels say.
TEST_F(AccessCheck, OnlyLocalContentInMainIsAdmittedAndOnlyToTheGrantedNames) {
  ASSERT_EQ(service_page.kind, OriginKind::Remote);
  ASSERT_EQ(local.kind, OriginKind::Local);
  struct Requester {
    const char* what;
    std::string window;
    Origin origin;
    // Necessary but not sufficient: the name must also be in the expected set before admission is
    // wanted.
    bool may_be_admitted;
  };
  const std::vector<Requester> requesters = {
      {"service page in main", "main", service_page, false},
      {"local in main", "main", local, true},
      {"local in main2", "main2", local, false},
      {"local in Main", "Main", local, false},
  };
  const std::set<std::string> expected = testing::expected_admitted_names();
  // The groups add up as 9 app, 4 event, 3 global-shortcut, 5 image, 22 menu, 16 notification, 8
  // path, 1 resources, 12 tray, 4 webview and 32 window names, which makes 116.
  ASSERT_EQ(expected.size(), 116u);

  std::set<std::string> walked;
  std::size_t admitted_locally = 0;
  for (const data::NamespaceData& ns : data::kNamespaces) {
    for (std::string_view command : ns.commands) {
      const std::string name = full_command_name(ns.name, command);
      walked.insert(name);
      for (const Requester& requester : requesters) {
        const bool want = requester.may_be_admitted && expected.contains(name);
        EXPECT_EQ(admitted(name, requester.window, requester.origin), want) << name << " from " << requester.what;
        // Just one requester may be admitted, so a name is counted at most once and the total is
        // the number of expected names met in the walk.
        if (want) ++admitted_locally;
      }
    }
  }
  // A set of 184 also shows that no two namespaces produce the same full name once the "core:"
  // prefix is dropped.
  EXPECT_EQ(walked.size(), 184u);
  EXPECT_EQ(admitted_locally, 116u);
  // Checks the other direction. An expected name absent from the catalogue is never visited by the
  // loop above; the total would fall short, and this line says which name is to blame.
  for (const std::string& name : expected) EXPECT_TRUE(walked.contains(name)) << name << " is not in the catalogue";
}

TEST_F(AccessCheck, TablesHoldOneLocalMainEntryPerAdmittedNameAndNothingElse) {
  const PolicyTables& tables = policy->tables();
  std::set<std::string> names;
  for (const auto& [name, entries] : tables.admissions) {
    names.insert(name);
    // Must be an ASSERT, because front() on an empty vector is undefined. The same holds for the
    // pattern count below.
    ASSERT_EQ(entries.size(), 1u) << name;
    const AdmissionEntry& entry = entries.front();
    EXPECT_FALSE(entry.scope.has_value());
    ASSERT_EQ(entry.window_patterns.size(), 1u);
    EXPECT_EQ(entry.window_patterns.front().text(), "main");
    EXPECT_TRUE(entry.webview_patterns.empty());
    EXPECT_EQ(entry.origin, OriginKind::Local);
    EXPECT_FALSE(entry.remote_url.has_value());
  }
  // Comparing whole sets catches both a missing name and a surplus one.
  EXPECT_EQ(names, testing::expected_admitted_names());
  EXPECT_TRUE(tables.denials.empty());
  EXPECT_TRUE(tables.command_scopes.empty());
  EXPECT_TRUE(tables.global_scopes.empty());
  EXPECT_FALSE(tables.check_application_commands);
}

// The result holds pointers to the policy's own entries, not copies, so they depend on the policy
// staying alive. The odd web view label makes no difference: the entry has no web view patterns
// and its window pattern matches by itself.
TEST_F(AccessCheck, AdmittedEntriesPointIntoTheTable) {
  auto entries = policy->check("plugin:window|show", "main", "whatever-webview", local);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front(), &policy->tables().admissions.at("plugin:window|show").front());
}

// All three commands are granted to local content in "main", so the remote origin alone causes the
// refusal. The last line repeats one call with the local origin, which passes.
TEST_F(AccessCheck, ServicePageIsRefusedWithTheExactMessage) {
  for (const char* command : {"plugin:notification|notify", "plugin:event|listen", "plugin:global-shortcut|register"}) {
    ASSERT_TRUE(policy->requires_check(command, service_page));
    EXPECT_FALSE(policy->check(command, "main", "main", service_page).has_value());
    Result<void> verdict = policy->authorize(command, "main", "main", service_page);
    ASSERT_FALSE(verdict.ok());
    EXPECT_EQ(verdict.error().message, std::string("Command ") + command + " not allowed by ACL");
  }
  EXPECT_EQ(refusal_message("plugin:notification|notify"), "Command plugin:notification|notify not allowed by ACL");
  EXPECT_TRUE(policy->authorize("plugin:notification|notify", "main", "main", local).ok());
}

// Being in the catalogue grants nothing. The namespace counts too: "close" is admitted under
// resources but refused here under window.
TEST_F(AccessCheck, CataloguedButUngrantedCommandsAreRefusedLocally) {
  for (const char* command : {"plugin:global-shortcut|register_all", "plugin:global-shortcut|unregister_all",
                              "plugin:window|close", "plugin:webview|print", "plugin:app|app_hide"}) {
    EXPECT_FALSE(admitted(command, "main", local)) << command;
  }
}

// First shows that the permission is missing from the default set, then that the command is
// admitted all the same, so it must come from a grant of its own. For set_focus the permission
// looked up is "allow-set-focus".
TEST_F(AccessCheck, SingleWindowPermissionsAreAdmittedBeyondTheWindowDefaultSet) {
  const auto& window_defaults = policy->tables().catalogue.at("core:window").default_set->permissions;
  for (const char* command : {"show", "hide", "set_focus", "unminimize"}) {
    const std::string permission = "allow-" + permission_suffix(command);
    EXPECT_EQ(std::find(window_defaults.begin(), window_defaults.end(), permission), window_defaults.end());
    EXPECT_TRUE(admitted(full_command_name("core:window", command), "main", local)) << command;
  }
}

// No trimming, case folding or repair takes place before the lookup. "plugin:core:window|show"
// fails because command names carry the namespace without "core:".
TEST_F(AccessCheck, NamesAreMatchedExactlyAsBytes) {
  for (const char* command : {"plugin:window", "plugin:window|", "plugin:window|show ", " plugin:window|show",
                              "plugin:window|Show", "PLUGIN:window|show", "plugin:core:window|show",
                              "plugin:window||show", "plugin:", ""}) {
    EXPECT_FALSE(policy->check(command, "main", "main", local).has_value()) << '"' << command << '"';
  }
  // The visible name has 18 bytes; the explicit length of 19 keeps the trailing NUL, which a plain
  // C string conversion would drop. A lookup that stopped at the NUL would wrongly find the
  // admitted name.
  const std::string with_nul("plugin:window|show\0", 19);
  EXPECT_FALSE(policy->check(with_nul, "main", "main", local).has_value());
  Result<void> verdict = policy->authorize("plugin:window", "main", "main", local);
  ASSERT_FALSE(verdict.ok());
  EXPECT_EQ(verdict.error().message, "Command plugin:window not allowed by ACL");
}

// The local call uses "main2", a window in which no catalogue command is admitted, to show that
// the window plays no part when no check is required. The same name from remote content is checked
// and refused.
TEST_F(AccessCheck, NamesWithoutThePluginPrefixAreCheckedOnlyForRemoteContent) {
  EXPECT_FALSE(policy->requires_check("greet", local));
  EXPECT_TRUE(policy->authorize("greet", "main2", "main2", local).ok());

  EXPECT_TRUE(policy->requires_check("greet", service_page));
  Result<void> verdict = policy->authorize("greet", "main", "main", service_page);
  ASSERT_FALSE(verdict.ok());
  EXPECT_EQ(verdict.error().message, "Command greet not allowed by ACL");
}

TEST_F(AccessCheck, ChannelFetchPassesWithoutACheck) {
  for (const Origin* origin : {&local, &service_page}) {
    EXPECT_FALSE(policy->requires_check(kChannelFetchCommand, *origin));
    EXPECT_TRUE(policy->authorize(kChannelFetchCommand, "other", "other", *origin).ok());
  }
  // It passes as an exemption, not as an admitted name.
  EXPECT_FALSE(policy->check(kChannelFetchCommand, "main", "main", local).has_value());
  // The exemption does not extend to this name, which still needs a check even from local content.
  EXPECT_TRUE(policy->requires_check("plugin:__BRIDGE_CHANNEL__|fetchx", local));
}

}  // namespace
}  // namespace mirvel::policy
