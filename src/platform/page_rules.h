// What the page may do with its window, on every desktop: where a navigation
// goes, what becomes of a request for a new window, and how a permission
// request is answered. Pure decisions over the facts each engine reports, so
// both backends answer alike and the rules are tested without an engine.
#pragma once

#include <string_view>

namespace mirvel::platform {

// True when both are absolute addresses with the same scheme, host and port.
bool same_origin(std::string_view first, std::string_view second);

enum class NavigationVerdict {
  stay,             // the engine goes on as it would
  open_in_browser,  // cancelled here; the address goes to the default browser
};

struct NavigationFacts {
  std::string_view address;      // where the main frame is about to go
  std::string_view service_url;  // the service's start address
  bool user_initiated = false;   // a click or key of the user's started it
  bool redirect = false;         // the server sent the frame on
  // Where the main frame is now; empty when unknown (taken as the service).
  std::string_view current_url;
};

// A link the user follows from the service's page off its origin leaves the
// window for the browser, so one click cannot drop a call; redirects, the
// page's own navigations and the user's steps through another site's pages
// (an identity provider's sign-in form) stay.
NavigationVerdict decide_navigation(const NavigationFacts& facts);

enum class PopupVerdict {
  in_app,           // a pop-up window of the client's, opener kept
  open_in_browser,  // refused here; the address goes to the default browser
  drop,             // refused; nothing opens
};

struct PopupFacts {
  std::string_view address;           // what the new window would load; may be empty or about:blank
  std::string_view service_url;       // the service's start address
  std::string_view asker_url;         // the document (frame) that asked
  bool asked_by_main_window = false;  // false for a pop-up's own requests
  bool user_initiated = false;
  bool sized = false;  // the features give a width, a height or "popup"
};

// The service's own frames in the main window keep sign-in pop-ups (its own
// origin, a blank document it fills, or a sized window) in the app; other
// http(s) requests go to the browser only on a user's gesture, and anything
// else opens nothing.
PopupVerdict decide_popup(const PopupFacts& facts);

enum class PermissionKind {
  microphone,
  camera,
  display_capture,
  notifications,
  other,  // clipboard read, window management, multiple downloads, geolocation, ...
};

enum class PermissionAnswer {
  allow,  // granted without a question
  ask,    // the user decides (the engine's prompt, or the client's)
  deny,
};

struct PermissionDecision {
  PermissionAnswer answer = PermissionAnswer::deny;
  // Whether an answer may outlive the run. A refusal never does: kept in the
  // profile it would silence the question for good.
  bool remember_allow = false;
};

// from_service: the asking document has the service's origin.
PermissionDecision decide_permission(PermissionKind kind, bool from_service);

// Whether a state the engine kept from an earlier run may go on answering:
// only an allow the rules let outlive the run. Any other (a refusal, however
// it was given) is forgotten when the client starts, so the question comes
// again.
bool keeps_saved_permission(PermissionKind kind, bool from_service, bool allowed);

}  // namespace mirvel::platform
