/*
 * Decides whether a page's command is let through, from tables fixed at construction.
 * classify_origin() turns the request URL into an Origin, which authorize() then weighs together
 * with the command and both labels. Exempt commands pass at once; for the others a fitting denial
 * wins over any admission, and without a fitting admission the command is refused. Custom schemes
 * can still be registered while the policy is in use, so they have a lock of their own.
 */
#include "config/access_policy.h"

#include <algorithm>
#include <cctype>

#include "config/permission_catalogue_data.h"

namespace mirvel::policy {
namespace {

constexpr std::string_view kLocalhostSuffix = ".localhost";

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return std::nullopt;
}

// Local entries ignore the URL. A remote entry has to carry a pattern that matches it; without a
// pattern it fits nothing.
bool origin_fits(const AdmissionEntry& entry, const Origin& origin) {
  if (entry.origin != origin.kind) return false;
  return entry.origin == OriginKind::Local || (entry.remote_url && entry.remote_url->matches(origin.url));
}

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [label](const GlobPattern& pattern) { return pattern.matches(label); });
}

// The origin must fit, and then a match on either label is enough. An empty pattern list matches
// nothing, so an entry with both lists empty fits no request.
bool fits(const AdmissionEntry& entry, std::string_view window_label, std::string_view webview_label,
          const Origin& origin) {
  return origin_fits(entry, origin) &&
         (any_matches(entry.webview_patterns, webview_label) || any_matches(entry.window_patterns, window_label));
}

}  // namespace

std::string refusal_message(std::string_view command) {
  std::string message = "Command ";
  message.append(command).append(" not allowed by ACL");
  return message;
}

AccessPolicy::AccessPolicy(PolicyTables tables, std::optional<Url> frontend_location)
    : tables_(std::move(tables)), frontend_location_(std::move(frontend_location)) {}

Origin AccessPolicy::classify_origin(const Url& request_url) const {
  // An https URL is held against "https", any other against "http". With "docs" registered, the
  // host "docs.localhost" is local over http and https; over ftp the scheme differs from "http",
  // so only a configured base address could still make it local.
  const std::string_view local_scheme = request_url.scheme == "https" ? "https" : "http";
  const bool local = (request_url.scheme == local_scheme && request_url.host == kLocalHostName) ||
                     is_base_address(request_url, local_scheme) ||
                     (request_url.scheme == local_scheme && is_custom_scheme_host(request_url.host));
  return Origin{local ? OriginKind::Local : OriginKind::Remote, request_url};
}

bool AccessPolicy::is_base_address(const Url& url, std::string_view local_scheme) const {
  // A configured address replaces the shell's own base in this test instead of joining it;
  // classify_origin() accepts kLocalHostName separately.
  if (frontend_location_) {
    return url.scheme == frontend_location_->scheme && url.host == frontend_location_->host &&
           url.effective_port() == frontend_location_->effective_port();
  }
  return url.scheme == local_scheme && url.host == kLocalHostName && url.effective_port() == default_port(local_scheme);
}

bool AccessPolicy::is_custom_scheme_host(std::string_view host) const {
  // The size test refuses a bare ".localhost", which has no scheme name in front; "docs.localhost"
  // leaves "docs". The lookup is exact and names are stored in lower case, so a host with capitals
  // is not found.
  if (host.size() <= kLocalhostSuffix.size() || !host.ends_with(kLocalhostSuffix)) return false;
  host.remove_suffix(kLocalhostSuffix.size());
  std::lock_guard lock(schemes_lock_);
  return custom_schemes_.contains(host);
}

void AccessPolicy::register_custom_scheme(std::string scheme) const {
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme.empty()) return;
  std::lock_guard lock(schemes_lock_);
  custom_schemes_.insert(std::move(scheme));
}

bool AccessPolicy::requires_check(std::string_view command, const Origin& origin) const {
  // This test has to come first, because the name itself begins with "plugin:" and would otherwise
  // be checked below.
  if (command == kChannelFetchCommand) return false;
  return tables_.check_application_commands || origin.kind == OriginKind::Remote ||
         command.starts_with(kCommandPrefix);
}

bool AccessPolicy::is_denied(std::string_view command, const Origin& origin) const {
  auto found = tables_.denials.find(command);
  if (found == tables_.denials.end()) return false;
  // Only the origin counts here. The label patterns of a denial entry are not consulted, so a
  // denial holds in every window.
  return std::any_of(found->second.begin(), found->second.end(),
                     [&origin](const AdmissionEntry& entry) { return origin_fits(entry, origin); });
}

const std::vector<AdmissionEntry>* AccessPolicy::admission_entries(std::string_view command) const {
  auto found = tables_.admissions.find(command);
  return found == tables_.admissions.end() ? nullptr : &found->second;
}

// The returned pointers lead into tables_ and are valid only as long as this policy lives. A
// denied command, an unlisted one and one without a fitting entry all give nullopt, so a returned
// list is never empty.
std::optional<std::vector<const AdmissionEntry*>> AccessPolicy::check(std::string_view command,
                                                                      std::string_view window_label,
                                                                      std::string_view webview_label,
                                                                      const Origin& origin) const {
  std::lock_guard lock(tables_lock_);
  if (is_denied(command, origin)) return std::nullopt;
  const std::vector<AdmissionEntry>* entries = admission_entries(command);
  if (!entries) return std::nullopt;
  std::vector<const AdmissionEntry*> admitted;
  for (const AdmissionEntry& entry : *entries) {
    if (fits(entry, window_label, webview_label, origin)) admitted.push_back(&entry);
  }
  if (admitted.empty()) return std::nullopt;
  return admitted;
}

Result<void> AccessPolicy::authorize(std::string_view command, std::string_view window_label,
                                     std::string_view webview_label, const Origin& origin) const {
  if (!requires_check(command, origin)) return {};
  {
    // Same decision as check(), without collecting the entries.
    std::lock_guard lock(tables_lock_);
    // A denial becomes a null list, so denied and unlisted commands reach the same refusal.
    const std::vector<AdmissionEntry>* entries = is_denied(command, origin) ? nullptr : admission_entries(command);
    if (entries && std::any_of(entries->begin(), entries->end(), [&](const AdmissionEntry& entry) {
          return fits(entry, window_label, webview_label, origin);
        })) {
      return {};
    }
  }
  return make_error(refusal_message(command));
}

Result<std::shared_ptr<const AccessPolicy>> create_access_policy(std::optional<Url> frontend_location) {
  Result<PolicyTables> tables = resolve_grant(build_permission_catalogue(), data::kMainWindowGrant);
  if (!tables) return make_error("permission tables: " + tables.error().message);
  // Set before the move, since the tables are const once inside the policy.
  tables->check_application_commands = data::kCheckApplicationCommands;
  return std::shared_ptr<const AccessPolicy>(
      std::make_shared<AccessPolicy>(std::move(tables.value()), std::move(frontend_location)));
}

}  // namespace mirvel::policy
