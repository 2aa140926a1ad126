// The tables the access check reads: admission and denial entries by full
// command name, the scope tables, and the resolution of a grant into them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/permission_catalogue.h"
#include "config/permission_catalogue_data.h"
#include "config/url_pattern.h"
#include "util/glob.h"
#include "util/result.h"
#include "util/url.h"

namespace mirvel::policy {

enum class OriginKind { Local, Remote };

// Where a request comes from: content the shell serves itself, or a remote
// page. The URL is the one the bridge reported for the request.
struct Origin {
  OriginKind kind = OriginKind::Remote;
  Url url;
};

struct AdmissionEntry {
  std::optional<std::uint64_t> scope;        // key into the command-scope table
  std::vector<GlobPattern> window_patterns;  // over the requesting window's label
  std::vector<GlobPattern> webview_patterns; // over the requesting web view's label
  OriginKind origin = OriginKind::Local;
  std::optional<UrlPattern> remote_url;      // present exactly when origin is Remote
};

// Full command name -> entries in the order the grant produced them.
using AdmissionTable = std::map<std::string, std::vector<AdmissionEntry>, std::less<>>;
using DenialTable = AdmissionTable;

struct ScopeValues {
  std::vector<ScopeValue> allowed;
  std::vector<ScopeValue> denied;
};

struct PolicyTables {
  PermissionCatalogue catalogue;
  AdmissionTable admissions;
  DenialTable denials;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, std::vector<ScopeValue>, std::less<>> global_scopes;
  bool check_application_commands = false;
};

// Expands the grant's permissions (default sets followed through qualified
// references) against the catalogue into admission and denial tables.
// Patterns are compiled here, once. Fails on an unknown namespace or
// permission, or a pattern that does not compile.
Result<PolicyTables> resolve_grant(PermissionCatalogue catalogue, const data::GrantData& grant);

}  // namespace mirvel::policy
