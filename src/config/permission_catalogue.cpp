/*
 * Builds the run-time catalogue from the compiled-in namespace data, giving commands an allow and
 * a deny record, and composes the full names under which commands are requested.
 */
#include "config/permission_catalogue.h"

#include <algorithm>

#include "config/permission_catalogue_data.h"

namespace mirvel::policy {
namespace {

constexpr std::string_view kCorePrefix = "core:";

void add_records_for(CatalogueEntry& entry, std::string_view command) {
  const std::string suffix = permission_suffix(command);
  PermissionRecord allow;
  allow.identifier = "allow-" + suffix;
  allow.allowed_commands.emplace_back(command);
  PermissionRecord deny;
  deny.identifier = "deny-" + suffix;
  deny.denied_commands.emplace_back(command);
  // emplace() keeps a record that is already there: "a_b" and "a-b" share the suffix "a-b", so
  // within one namespace the second of them would add nothing.
  entry.permissions.emplace(allow.identifier, std::move(allow));
  entry.permissions.emplace(deny.identifier, std::move(deny));
}

}  // namespace

std::string permission_suffix(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::string full_command_name(std::string_view catalogue_namespace, std::string_view command) {
  // Only a leading "core:" is dropped; a colon further in stays part of the name.
  if (catalogue_namespace.starts_with(kCorePrefix)) catalogue_namespace.remove_prefix(kCorePrefix.size());
  std::string name;
  name.reserve(kCommandPrefix.size() + catalogue_namespace.size() + 1 + command.size());
  name.append(kCommandPrefix).append(catalogue_namespace).append("|").append(command);
  return name;
}

PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue catalogue;
  for (const data::NamespaceData& ns : data::kNamespaces) {
    CatalogueEntry entry;
    // The set is present even when its list is empty, so "default" is a known identifier in every
    // namespace built here. Named sets and the scope schema are left empty.
    entry.default_set = PermissionSet{std::string(kDefaultSetIdentifier), std::string(),
                                      std::vector<std::string>(ns.default_set.begin(), ns.default_set.end())};
    for (std::string_view command : ns.commands) add_records_for(entry, command);
    catalogue.emplace(ns.name, std::move(entry));
  }
  return catalogue;
}

}  // namespace mirvel::policy
