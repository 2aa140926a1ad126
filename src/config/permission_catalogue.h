// The permission catalogue as the policy keeps it at run time: namespace ->
// default set, permission records, named sets and scope schema. Built once
// from the compiled-in data (permission_catalogue_data.h); every record comes
// from the one rule: command c yields "allow-" + c' allowing [c] and
// "deny-" + c' denying [c], where c' is c with "_" replaced by "-".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirvel::policy {

using ScopeValue = nlohmann::json;

enum class TargetPlatform { Windows, Linux, MacOS, Android, IOS };

struct PermissionRecord {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::string> description;
  std::optional<std::vector<ScopeValue>> allowed_scope_values;
  std::optional<std::vector<ScopeValue>> denied_scope_values;
  std::optional<std::vector<TargetPlatform>> platforms;  // absent: valid everywhere
  std::optional<std::uint64_t> version;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // bare identifiers or "namespace:identifier"
};

struct CatalogueEntry {
  std::optional<PermissionSet> default_set;
  std::map<std::string, PermissionRecord, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
  std::optional<ScopeValue> global_scope_schema;
};

using PermissionCatalogue = std::map<std::string, CatalogueEntry, std::less<>>;

inline constexpr std::string_view kDefaultSetIdentifier = "default";
inline constexpr std::string_view kCommandPrefix = "plugin:";

// "set_focus" -> "set-focus"
std::string permission_suffix(std::string_view command);

// The name a command is requested under: "plugin:" + namespace without its
// "core:" prefix + "|" + command ("core:window", "show" -> "plugin:window|show").
std::string full_command_name(std::string_view catalogue_namespace, std::string_view command);

// The catalogue of the shell and its extensions.
PermissionCatalogue build_permission_catalogue();

}  // namespace mirvel::policy
