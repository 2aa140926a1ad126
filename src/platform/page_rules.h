// What the page may do with its window, on every desktop: where a navigation
// goes, what becomes of a request for a new window, whether a download is
// saved, and how a permission request is answered. Pure decisions over the facts each engine reports, so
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

enum class DownloadVerdict {
  save,    // written to the user's download folder
  refuse,  // cancelled before a file is made
};

struct DownloadFacts {
  std::string_view address;       // what is downloaded, after redirects
  std::string_view service_url;   // the service's start address
  std::string_view top_document;  // the main window's document as the download starts
  // A navigation in the main window's page became this download; false for
  // one nothing there asked for.
  bool from_navigation = false;
  bool user_gesture = false;  // the engine says a click or key of the user's started that navigation
  bool main_frame = true;     // false when a sub-frame's load turned into the download
  // The document that asked for the navigation, as its referrer names it;
  // empty when none is named (data: and blob: addresses, a no-referrer policy).
  std::string_view asker;
  // A press of a button or key in the main window since the last download
  // was saved: the engine lets one gesture start any number of navigations.
  bool unspent_user_input = false;
};

// Files land only on the user's word in the service's main-window document:
// a navigation the user's gesture started there, not a sub-frame's load, not
// a document of another origin, and one download for one gesture.
DownloadVerdict decide_download(const DownloadFacts& facts);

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

}  // namespace mirvel::platform
