#include "platform/page_rules.h"

#include <array>

#include "platform/external_address.h"
#include "util/url.h"

namespace mirvel::platform {

bool same_origin(std::string_view first, std::string_view second) {
  auto a = parse_url(first);
  auto b = parse_url(second);
  return a.ok() && b.ok() && !a->host.empty() && a->scheme == b->scheme && a->host == b->host &&
         a->effective_port() == b->effective_port();
}

NavigationVerdict decide_navigation(const NavigationFacts& facts) {
  if (facts.redirect || !facts.user_initiated) return NavigationVerdict::stay;
  if (!facts.current_url.empty() && !same_origin(facts.current_url, facts.service_url)) return NavigationVerdict::stay;
  if (same_origin(facts.address, facts.service_url)) return NavigationVerdict::stay;
  // Other schemes (blob: and data: downloads, about:) stay with the engine's
  // own rules.
  return opens_in_default_browser(facts.address) ? NavigationVerdict::open_in_browser : NavigationVerdict::stay;
}

namespace {

bool blank(std::string_view address) { return address.empty() || address == "about:blank"; }

}  // namespace

PopupVerdict decide_popup(const PopupFacts& facts) {
  bool from_service = facts.asked_by_main_window && same_origin(facts.asker_url, facts.service_url);
  if (from_service && (blank(facts.address) || facts.sized || same_origin(facts.address, facts.service_url)))
    return PopupVerdict::in_app;
  if (facts.user_initiated && opens_in_default_browser(facts.address)) return PopupVerdict::open_in_browser;
  return PopupVerdict::drop;
}

namespace {

// The origin an address speaks for: a blob: address carries its maker's.
bool names_the_service(std::string_view address, std::string_view service_url) {
  if (address.starts_with("blob:")) address.remove_prefix(5);
  return same_origin(address, service_url);
}

}  // namespace

DownloadVerdict decide_download(const DownloadFacts& facts) {
  if (!facts.from_navigation || !facts.user_gesture || !facts.main_frame || !facts.unspent_user_input)
    return DownloadVerdict::refuse;
  if (!same_origin(facts.top_document, facts.service_url)) return DownloadVerdict::refuse;
  // Without a referrer only the service's own address shows who asked: a
  // frame of another origin can make blob: addresses of its own origin only,
  // and a data: address names nobody.
  const std::string_view asker = facts.asker.empty() ? facts.address : facts.asker;
  return names_the_service(asker, facts.service_url) ? DownloadVerdict::save : DownloadVerdict::refuse;
}

namespace {

struct PermissionRow {
  PermissionKind kind;
  PermissionDecision from_service;
};

// Any other origin is refused every kind.
constexpr std::array kPermissionTable{
    PermissionRow{PermissionKind::microphone, {PermissionAnswer::ask, true}},
    PermissionRow{PermissionKind::camera, {PermissionAnswer::ask, true}},
    // The desktop's picker has asked the user before the request arrives.
    PermissionRow{PermissionKind::display_capture, {PermissionAnswer::allow, false}},
    // The page's Notification is the client's own; the engine's stays off.
    PermissionRow{PermissionKind::notifications, {PermissionAnswer::deny, false}},
    PermissionRow{PermissionKind::other, {PermissionAnswer::ask, false}},
};

}  // namespace

PermissionDecision decide_permission(PermissionKind kind, bool from_service) {
  if (!from_service) return {PermissionAnswer::deny, false};
  for (const auto& row : kPermissionTable)
    if (row.kind == kind) return row.from_service;
  return {PermissionAnswer::deny, false};
}

}  // namespace mirvel::platform
