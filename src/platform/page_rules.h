// What the page may do with its window, on every desktop: where a navigation
// goes, what becomes of a request for a new window, whether a download is
// saved, and how a permission request is answered. Pure decisions over the facts each engine reports, so
// both backends answer alike and the rules are tested without an engine.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace mirvel::platform {

// True when both are absolute addresses with the same scheme, host and port.
bool same_origin(std::string_view first, std::string_view second);

// The host names that stand for the client itself (its own content, its
// endpoint's http form). Engines send every "*.localhost" name to loopback,
// where any program may listen, so a page that reached one there would pass
// for the client's own content: no request for one may leave the client.
// Returns the one of `names` that the address's host is (ASCII case and a
// final dot aside), whatever its scheme, user info, port or path; empty when
// it is none of them or does not parse. Read the address in the engine's
// own (canonical) form.
std::string_view local_host_named(std::string_view address, std::span<const std::string> names);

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
// origin, a blank document it fills, or a sized window) in the app, on a
// user's gesture only (a page cannot fill the screen with windows from a
// timer); other http(s) requests go to the browser only on a user's gesture,
// and anything else opens nothing.
PopupVerdict decide_popup(const PopupFacts& facts);

// At most this many in-app pop-ups are open at once; a request beyond them
// opens nothing.
inline constexpr std::size_t kMaxInAppPopups = 5;

// A pop-up's window title, "<title> — <host>", so whose page it is stays in
// sight whatever the page calls itself. A document without a host of its own
// (about:blank, blob:, data:) shows the opener's. Bidirectional controls
// (U+202A–U+202E, U+2066–U+2069) are taken out of the title, so it cannot
// turn the host around.
std::string popup_window_title(std::string_view title, std::string_view address, std::string_view opener_address);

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

// Whether a state the engine kept from an earlier run may go on answering:
// only an allow the rules let outlive the run. Any other (a refusal, however
// it was given) is forgotten when the client starts, so the question comes
// again.
bool keeps_saved_permission(PermissionKind kind, bool from_service, bool allowed);

}  // namespace mirvel::platform
