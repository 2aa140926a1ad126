// The permission catalogue: namespaces, commands, generated records and
// default sets, checked against the figures of the published policy.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "config/permission_catalogue.h"
#include "config/permission_catalogue_data.h"

namespace mirvel::policy {
namespace {

// Expected sizes for one namespace. The commands figure counts commands, not records; the
// catalogue holds two records for each command.
struct NamespaceFigures {
  std::string name;
  std::size_t commands;
  std::size_t default_entries;
};

// The order of rows is part of the test: row i is compared with entry i of the data, and the same
// sequence must come out when the built catalogue is iterated. "core" has no commands of its own,
// and its 9 default entries refer to the default sets of other namespaces.
const std::vector<NamespaceFigures> kFigures = {
    {"core", 0, 9},           {"core:app", 15, 8},     {"core:event", 4, 4},       {"core:image", 5, 5},
    {"core:menu", 22, 22},    {"core:path", 8, 8},     {"core:resources", 1, 1},   {"core:tray", 12, 12},
    {"core:webview", 18, 4},  {"core:window", 78, 28}, {"global-shortcut", 5, 0},  {"notification", 16, 16},
};

TEST(PermissionCatalogue, NamespacesCommandsAndRecordsCountFromTheData) {
  // Asserted before the loop, which indexes the data by the row numbers of kFigures and would
  // otherwise read past a shorter array.
  ASSERT_EQ(std::size(data::kNamespaces), 12u);
  std::size_t commands = 0;
  for (std::size_t i = 0; i < kFigures.size(); ++i) {
    SCOPED_TRACE(kFigures[i].name);
    EXPECT_EQ(data::kNamespaces[i].name, kFigures[i].name);
    EXPECT_EQ(data::kNamespaces[i].commands.size(), kFigures[i].commands);
    EXPECT_EQ(data::kNamespaces[i].default_set.size(), kFigures[i].default_entries);
    commands += data::kNamespaces[i].commands.size();
  }
  // 0 + 15 + 4 + 5 + 22 + 8 + 1 + 12 + 18 + 78 + 5 + 16 = 184.
  EXPECT_EQ(commands, 184u);

  const PermissionCatalogue catalogue = build_permission_catalogue();
  ASSERT_EQ(catalogue.size(), 12u);
  std::vector<std::string> order;
  std::size_t records = 0;
  for (const auto& [name, entry] : catalogue) {
    order.push_back(name);
    records += entry.permissions.size();
  }
  std::vector<std::string> expected_order;
  for (const NamespaceFigures& figures : kFigures) expected_order.push_back(figures.name);
  EXPECT_EQ(order, expected_order);
  // One allow and one deny record for each of the 184 commands.
  EXPECT_EQ(records, 368u);
}

// The size check and the lookups work together: with exactly twice as many records as commands,
// and both records found for each command, there is no room for an extra one. at() throws on a
// missing key, which gtest reports as a failure of this test.
TEST(PermissionCatalogue, EveryCommandYieldsExactlyItsAllowAndDenyRecord) {
  const PermissionCatalogue catalogue = build_permission_catalogue();
  for (const data::NamespaceData& ns : data::kNamespaces) {
    const CatalogueEntry& entry = catalogue.at(std::string(ns.name));
    ASSERT_EQ(entry.permissions.size(), 2 * ns.commands.size()) << ns.name;
    for (std::string_view command : ns.commands) {
      std::string suffix(command);
      // The suffix is worked out here instead of calling permission_suffix, so the expected keys
      // do not depend on the helper. Every underscore changes, as in "set_focus" to "set-focus".
      for (char& c : suffix) c = c == '_' ? '-' : c;
      SCOPED_TRACE(std::string(ns.name) + " " + suffix);
      const PermissionRecord& allow = entry.permissions.at("allow-" + suffix);
      const PermissionRecord& deny = entry.permissions.at("deny-" + suffix);
      EXPECT_EQ(allow.identifier, "allow-" + suffix);
      EXPECT_EQ(allow.allowed_commands, std::vector<std::string>{std::string(command)});
      EXPECT_TRUE(allow.denied_commands.empty());
      EXPECT_EQ(deny.identifier, "deny-" + suffix);
      EXPECT_TRUE(deny.allowed_commands.empty());
      EXPECT_EQ(deny.denied_commands, std::vector<std::string>{std::string(command)});
      for (const PermissionRecord* record : {&allow, &deny}) {
        // Generated records carry just an identifier and one command; each of these fields must be
        // unset in both.
        EXPECT_FALSE(record->description || record->allowed_scope_values || record->denied_scope_values ||
                     record->platforms || record->version);
      }
    }
  }
}

// A default set may name a permission of its own namespace or the default set of another one. Both
// forms are followed to their target, so a reference that leads nowhere fails here and not first
// when a grant is resolved.
TEST(PermissionCatalogue, DefaultSetsKeepTheirOrderAndNameExistingPermissions) {
  const PermissionCatalogue catalogue = build_permission_catalogue();
  for (const auto& [name, entry] : catalogue) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(entry.default_set.has_value());
    EXPECT_EQ(entry.default_set->identifier, "default");
    EXPECT_EQ(entry.default_set->description, "");
    EXPECT_TRUE(entry.permission_sets.empty());
    EXPECT_FALSE(entry.global_scope_schema.has_value());
    for (const std::string& reference : entry.default_set->permissions) {
      // Splits at the last colon because namespace names contain colons themselves.
      // "core:window:default" gives "core:window" and "default"; the first colon would give
      // "core". Without any colon the reference stays inside its own namespace.
      const std::size_t colon = reference.rfind(':');
      if (colon == std::string::npos) {
        EXPECT_TRUE(entry.permissions.contains(reference)) << reference;
      } else {
        const auto target = catalogue.find(reference.substr(0, colon));
        ASSERT_NE(target, catalogue.end()) << reference;
        EXPECT_EQ(reference.substr(colon + 1), "default");
      }
    }
  }

  // This order is not alphabetical and differs from the catalogue's, so the comparison fails if
  // the set is ever sorted or rebuilt from the map.
  const std::vector<std::string> core = {
      "core:path:default", "core:event:default",     "core:window:default", "core:webview:default",
      "core:app:default",  "core:image:default",     "core:resources:default", "core:menu:default",
      "core:tray:default"};
  EXPECT_EQ(catalogue.at("core").default_set->permissions, core);
  const std::vector<std::string>& app = catalogue.at("core:app").default_set->permissions;
  ASSERT_EQ(app.size(), 8u);
  // The first, third and last of the 8 entries are pinned, which notices reordering that a count
  // alone would miss.
  EXPECT_EQ(app[0], "allow-version");
  EXPECT_EQ(app[2], "allow-shell-version");
  EXPECT_EQ(app[7], "allow-supports-multiple-windows");
  EXPECT_TRUE(catalogue.at("global-shortcut").default_set->permissions.empty());
  EXPECT_EQ(catalogue.at("core:window").default_set->permissions.back(), "allow-internal-toggle-maximize");
}

// "core:window" becomes "window", while a namespace without the prefix is kept whole.
// permission_suffix replaces all underscores, not just the first, as the long menu name shows.
TEST(PermissionCatalogue, CommandNamesDropTheCorePrefixOnly) {
  EXPECT_EQ(full_command_name("core:window", "set_focus"), "plugin:window|set_focus");
  EXPECT_EQ(full_command_name("global-shortcut", "register"), "plugin:global-shortcut|register");
  EXPECT_EQ(full_command_name("notification", "notify"), "plugin:notification|notify");
  EXPECT_EQ(permission_suffix("set_as_windows_menu_for_nsapp"), "set-as-windows-menu-for-nsapp");
}

}  // namespace
}  // namespace mirvel::policy
