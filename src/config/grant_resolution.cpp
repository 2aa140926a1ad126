/*
 * Expands a grant into the tables the access check reads. resolve_grant() first compiles the
 * grant's patterns into one list of entries, then hands each permission reference to
 * GrantResolver. There resolve() and expand() call each other to follow sets down to single
 * permissions, and apply() files the entries under the commands those name. The first error ends
 * the whole run, and the partly filled tables are dropped with it.
 */
#include <set>
#include <string_view>

#include "config/admission_table.h"

namespace mirvel::policy {
namespace {

// Both members are views, so the text a reference was split from must outlive it.
struct Reference {
  std::string_view catalogue_namespace;
  std::string_view identifier;
};

// "core:path:default" -> {"core:path", "default"}; a bare identifier stays in
// the namespace that names it.
Reference split_reference(std::string_view text, std::string_view current_namespace) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return {current_namespace, text};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

Result<std::vector<GlobPattern>> compile_globs(data::Names patterns) {
  std::vector<GlobPattern> out;
  out.reserve(patterns.size());
  for (std::string_view text : patterns) {
    Result<GlobPattern> compiled = GlobPattern::compile(text);
    if (!compiled) return compiled.error();
    out.push_back(std::move(compiled.value()));
  }
  return out;
}

// The entries one granted command receives: one for local content if the
// grant admits it, one per remote URL pattern.
Result<std::vector<AdmissionEntry>> entries_of(const data::GrantData& grant) {
  Result<std::vector<GlobPattern>> windows = compile_globs(grant.windows);
  if (!windows) return windows.error();
  Result<std::vector<GlobPattern>> webviews = compile_globs(grant.webviews);
  if (!webviews) return webviews.error();

  AdmissionEntry base;
  base.window_patterns = std::move(windows.value());
  base.webview_patterns = std::move(webviews.value());
  std::vector<AdmissionEntry> out;
  // The base entry is local by the default of AdmissionEntry. It is copied, not moved, because the
  // remote entries start from it too: a local grant with two remote URLs yields three entries.
  if (grant.local) out.push_back(base);
  for (std::string_view text : grant.remote_urls) {
    Result<UrlPattern> pattern = UrlPattern::compile(text);
    if (!pattern) return pattern.error();
    AdmissionEntry remote = base;
    remote.origin = OriginKind::Remote;
    remote.remote_url = std::move(pattern.value());
    out.push_back(std::move(remote));
  }
  return out;
}

class GrantResolver {
 public:
  GrantResolver(const PermissionCatalogue& catalogue, std::vector<AdmissionEntry> entries, PolicyTables& out)
      : catalogue_(catalogue), entries_(std::move(entries)), out_(out) {}

  // Looks for the default set first, then named sets, then single permissions, so a set hides a
  // permission with the same identifier. "default" in a namespace without a default set falls
  // through to the other two.
  Result<void> resolve(Reference ref) {
    // Each permission or set is taken once, however many paths lead to it;
    // this also keeps a set that names itself from looping.
    std::string key = std::string(ref.catalogue_namespace) + ":" + std::string(ref.identifier);
    if (!visited_.insert(std::move(key)).second) return {};

    auto ns = catalogue_.find(ref.catalogue_namespace);
    if (ns == catalogue_.end()) {
      return make_error("unknown permission namespace \"" + std::string(ref.catalogue_namespace) + "\"");
    }
    const CatalogueEntry& entry = ns->second;
    if (ref.identifier == kDefaultSetIdentifier && entry.default_set) {
      return expand(ns->first, *entry.default_set);
    }
    if (auto set = entry.permission_sets.find(ref.identifier); set != entry.permission_sets.end()) {
      return expand(ns->first, set->second);
    }
    if (auto record = entry.permissions.find(ref.identifier); record != entry.permissions.end()) {
      apply(ns->first, record->second);
      return {};
    }
    return make_error("unknown permission \"" + std::string(ref.catalogue_namespace) + ":" +
                      std::string(ref.identifier) + "\"");
  }

 private:
  Result<void> expand(std::string_view catalogue_namespace, const PermissionSet& set) {
    for (const std::string& member : set.permissions) {
      // A bare member belongs to the namespace of its set: "allow-show" in a set of "core:window"
      // is looked up there, and its command "show" ends up under "plugin:window|show".
      Result<void> done = resolve(split_reference(member, catalogue_namespace));
      if (!done) return done;
    }
    return {};
  }

  void apply(std::string_view catalogue_namespace, const PermissionRecord& record) {
    for (const std::string& command : record.allowed_commands) add(out_.admissions, catalogue_namespace, command);
    for (const std::string& command : record.denied_commands) add(out_.denials, catalogue_namespace, command);
  }

  void add(AdmissionTable& table, std::string_view catalogue_namespace, std::string_view command) {
    // Entries are appended, so a command named by two permissions holds them twice. The list is
    // created even when the grant yields no entries; the command is then listed, but nothing fits
    // it. Denials receive the same entries as admissions and so reach just the origins the grant
    // covers.
    std::vector<AdmissionEntry>& list = table[full_command_name(catalogue_namespace, command)];
    list.insert(list.end(), entries_.begin(), entries_.end());
  }

  const PermissionCatalogue& catalogue_;
  std::vector<AdmissionEntry> entries_;
  PolicyTables& out_;
  std::set<std::string, std::less<>> visited_;
};

}  // namespace

Result<PolicyTables> resolve_grant(PermissionCatalogue catalogue, const data::GrantData& grant) {
  Result<std::vector<AdmissionEntry>> entries = entries_of(grant);
  if (!entries) return entries.error();

  PolicyTables tables;
  tables.catalogue = std::move(catalogue);
  // The resolver reads the catalogue inside tables while it fills the other members. The catalogue
  // must therefore be moved in before this line and stay unchanged until the last resolve().
  GrantResolver resolver(tables.catalogue, std::move(entries.value()), tables);
  for (std::string_view reference : grant.permissions) {
    // No namespace surrounds the grant's own references, so each has to spell its own out, as in
    // "core:window:default".
    Result<void> done = resolver.resolve(split_reference(reference, {}));
    if (!done) return done.error();
  }
  return tables;
}

}  // namespace mirvel::policy
