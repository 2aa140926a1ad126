#include "platform/page_rules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/external_address.h"
#include "util/url.h"

namespace mirvel::platform {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool same_origin(std::string_view first, std::string_view second) {
  auto a = parse_url(first);
  auto b = parse_url(second);
  return a.ok() && b.ok() && !a->host.empty() && a->scheme == b->scheme && a->host == b->host &&
         a->effective_port() == b->effective_port();
}

std::string_view local_host_named(std::string_view address, std::span<const std::string> names) {
  if (names.empty()) return {};
  auto url = parse_url(address);
  if (!url.ok()) return {};
  std::string_view host = url->host;  // lower case already
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return {};
  for (const std::string& name : names) {
    if (name.size() == host.size() &&
        std::equal(name.begin(), name.end(), host.begin(), [](char a, char b) { return ascii_lower(a) == b; }))
      return name;
  }
  return {};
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
  if (from_service && facts.user_initiated &&
      (blank(facts.address) || facts.sized || same_origin(facts.address, facts.service_url)))
    return PopupVerdict::in_app;
  if (facts.user_initiated && opens_in_default_browser(facts.address)) return PopupVerdict::open_in_browser;
  return PopupVerdict::drop;
}

namespace {

std::string web_host(std::string_view address) {
  auto url = parse_url(address);
  if (!url.ok() || (url->scheme != "http" && url->scheme != "https")) return {};
  return url->host;
}

// The three-byte UTF-8 forms of U+202A–U+202E and U+2066–U+2069.
bool bidi_control_at(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size() || static_cast<unsigned char>(text[at]) != 0xE2) return false;
  auto second = static_cast<unsigned char>(text[at + 1]), third = static_cast<unsigned char>(text[at + 2]);
  return (second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

// The origin an address speaks for: a blob: address carries its maker's.
bool names_the_service(std::string_view address, std::string_view service_url) {
  if (address.starts_with("blob:")) address.remove_prefix(5);
  return same_origin(address, service_url);
}

}  // namespace

std::string popup_window_title(std::string_view title, std::string_view address, std::string_view opener_address) {
  std::string host = web_host(address);
  if (host.empty()) host = web_host(opener_address);
  // Taking one out can join the bytes around it into another (in text that
  // is not valid UTF-8), so until none is left.
  std::string clean(title);
  for (bool removed = true; removed;) {
    removed = false;
    std::string kept;
    kept.reserve(clean.size());
    for (std::size_t at = 0; at < clean.size(); ++at) {
      if (bidi_control_at(clean, at)) {
        at += 2;
        removed = true;
        continue;
      }
      kept += clean[at];
    }
    clean = std::move(kept);
  }
  if (clean.empty() || clean == host) return host;
  if (host.empty()) return clean;
  return clean + " \u2014 " + host;
}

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

bool keeps_saved_permission(PermissionKind kind, bool from_service, bool allowed) {
  return allowed && decide_permission(kind, from_service).remember_allow;
}

}  // namespace mirvel::platform
