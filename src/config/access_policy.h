// The command permission policy: which page requests reach the host's
// commands. Built once with the application context from the compiled-in
// catalogue and the main-window grant; read-only afterwards.
//
// Only content the shell serves itself ("http(s)://mirvel.localhost", or a
// registered custom scheme's "<scheme>.localhost" host) in the window "main"
// is admitted, and only to the granted command names. The service's page is
// remote content and is refused every command it sends.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/admission_table.h"
#include "util/result.h"
#include "util/url.h"

namespace mirvel::policy {

// The host under ".localhost" where the shell serves its own content.
inline constexpr std::string_view kLocalHostName = "mirvel.localhost";
// The host of the bridge endpoint's http form ("http://ipc.localhost/").
inline constexpr std::string_view kEndpointHostName = "ipc.localhost";
// The bridge's own fetch of queued channel data; never checked.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__BRIDGE_CHANNEL__|fetch";

// "Command <name as sent> not allowed by ACL"
std::string refusal_message(std::string_view command);

class AccessPolicy {
 public:
  // `frontend_location`: the base address of local content when the build
  // names one; otherwise the shell's own local origin is the base.
  AccessPolicy(PolicyTables tables, std::optional<Url> frontend_location);

  // Local content when, in this order: the URL has the local origin's scheme
  // ("https" for an https URL, "http" otherwise) and host kLocalHostName; or
  // the scheme, host and port of the base address; or the local origin's
  // scheme and a host "<registered custom scheme>.localhost". Otherwise
  // remote content carrying the URL.
  Origin classify_origin(const Url& request_url) const;
  // Thread-safe; scheme names compare in lower case.
  void register_custom_scheme(std::string scheme) const;

  // Every "plugin:" name, every request from remote content, and every
  // request when application commands are checked; the channel-data fetch
  // command is exempt.
  bool requires_check(std::string_view command, const Origin& origin) const;

  // Admitted entries in table order, or nullopt when refused.
  std::optional<std::vector<const AdmissionEntry*>> check(std::string_view command, std::string_view window_label,
                                                          std::string_view webview_label,
                                                          const Origin& origin) const;

  // The one call the bridge makes: ok when exempt or admitted, otherwise
  // an error carrying refusal_message(command).
  Result<void> authorize(std::string_view command, std::string_view window_label, std::string_view webview_label,
                         const Origin& origin) const;

  // The tables never change after construction, so reading them needs no lock.
  const PolicyTables& tables() const { return tables_; }

 private:
  bool is_denied(std::string_view command, const Origin& origin) const;
  const std::vector<AdmissionEntry>* admission_entries(std::string_view command) const;
  bool is_base_address(const Url& url, std::string_view local_scheme) const;
  bool is_custom_scheme_host(std::string_view host) const;

  mutable std::mutex tables_lock_;  // held for one check
  const PolicyTables tables_;
  const std::optional<Url> frontend_location_;

  mutable std::mutex schemes_lock_;
  mutable std::set<std::string, std::less<>> custom_schemes_;
};

// The compiled-in policy: the catalogue, and the tables resolved from the
// main-window grant. Fails only if that compiled-in data is inconsistent.
Result<std::shared_ptr<const AccessPolicy>> create_access_policy(
    std::optional<Url> frontend_location = std::nullopt);

}  // namespace mirvel::policy
