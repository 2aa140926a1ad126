/*
 * Converts event targets to and from JSON and decides which listeners an emission reaches. Both
 * conversions share one table of kind names, and has_label() decides in both whether a label is
 * involved. The matching rules run from the broadest to the narrowest, each relying on the cases
 * already settled above it.
 */
#include "bridge/event_target.h"

#include <array>
#include <string_view>
#include <utility>

namespace mirvel::bridge {

namespace {

using Kind = EventTarget::Kind;

// A new kind needs an entry here, a place in the list inside the parse error, and a decision in
// has_label().
constexpr std::array<std::pair<std::string_view, Kind>, 6> kKindNames{{
    {"Any", Kind::Any},
    {"AnyLabel", Kind::AnyLabel},
    {"App", Kind::App},
    {"Window", Kind::Window},
    {"Webview", Kind::Webview},
    {"WebviewWindow", Kind::WebviewWindow},
}};

std::string_view kind_name(Kind kind) {
  for (const auto& [name, value] : kKindNames) {
    if (value == kind) return name;
  }
  return "Any";
}

bool is_window_and_view_pair(Kind a, Kind b) {
  return (a == Kind::WebviewWindow && (b == Kind::Window || b == Kind::Webview)) ||
         (b == Kind::WebviewWindow && (a == Kind::Window || a == Kind::Webview));
}

}  // namespace

Result<EventTarget> parse_event_target(const shell::Json& value) {
  if (!value.is_object()) return make_error("expected an object with a `kind`");
  const auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return make_error("expected an object with a `kind`");
  EventTarget target;
  bool known = false;
  for (const auto& [name, parsed] : kKindNames) {
    if (*kind == name) {
      target.kind = parsed;
      known = true;
    }
  }
  if (!known) {
    return make_error("unknown variant `" + kind->get<std::string>() +
                      "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
  }
  // A label sent with Any or App is ignored and stays empty, so two such targets still compare
  // equal.
  if (target.has_label()) {
    const auto label = value.find("label");
    if (label == value.end() || !label->is_string()) return make_error("missing field `label`");
    target.label = label->get<std::string>();
  }
  return target;
}

shell::Json event_target_json(const EventTarget& target) {
  shell::Json json{{"kind", kind_name(target.kind)}};
  if (target.has_label()) json["label"] = target.label;
  return json;
}

bool emission_reaches(const EventTarget& emitted, const EventTarget& listener, const std::string& listener_webview,
                      const std::string& listener_window) {
  // Equality covers kind and label, and this is where App reaches App.
  if (emitted.kind == Kind::Any || emitted == listener) return true;
  if (listener.kind == Kind::Any) {
    // The emission is not Any here, so once App is ruled out it carries a label to compare.
    return emitted.kind == Kind::App || emitted.label == listener_webview || emitted.label == listener_window;
  }
  // Window "main" passes on to the kind test for WebviewWindow "main" and for Webview "main", but
  // only the first pair matches there.
  if (!emitted.has_label() || !listener.has_label() || emitted.label != listener.label) return false;
  return emitted.kind == Kind::AnyLabel || listener.kind == Kind::AnyLabel ||
         is_window_and_view_pair(emitted.kind, listener.kind);
}

}  // namespace mirvel::bridge
