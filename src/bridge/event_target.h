// Event targets and which listeners an emission reaches.
//
// A target is {"kind": K} for K in "Any" and "App", or {"kind": K, "label": L}
// for K in "AnyLabel", "Window", "Webview" and "WebviewWindow".
//
// An emission to target E reaches a listener registered for target L when:
//   - E is Any (plain "emit"), or L equals E exactly;
//   - L is Any: E is App, or E names the listener's own web view or window
//     (a listener for "anything" hears what is sent to its own page);
//   - E and L carry the same label and either is AnyLabel, or one is
//     WebviewWindow and the other Window or Webview (a web view window is
//     both a window and a web view).
// Window and Webview with the same label do not reach each other, and App
// reaches only App and Any listeners.
#pragma once

#include <string>

#include "shell/invocation.h"
#include "util/result.h"

namespace mirvel::bridge {

struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // empty for Any and App

  bool has_label() const { return kind != Kind::Any && kind != Kind::App; }
  bool operator==(const EventTarget&) const = default;
};

// The error is the reason for an invalid-arguments answer.
Result<EventTarget> parse_event_target(const shell::Json& value);
shell::Json event_target_json(const EventTarget& target);

// `listener_webview` and `listener_window` are the labels of the page that registered the listener.
bool emission_reaches(const EventTarget& emitted, const EventTarget& listener, const std::string& listener_webview,
                      const std::string& listener_window);

}  // namespace mirvel::bridge
