/*
 * Turns a window event into the JSON a page receives. window_event_payload() visits the payload
 * variant, and PayloadJson picks the form by the type stored there. Sizes and positions go through
 * the same two helpers, whether they stand alone or inside a larger object.
 */
#include "bridge/window_events.h"

namespace mirvel::bridge {

namespace {

shell::Json size_json(const platform::PhysicalSize& size) { return {{"width", size.width}, {"height", size.height}}; }

shell::Json position_json(const platform::PhysicalPosition& position) { return {{"x", position.x}, {"y", position.y}}; }

// A new payload type needs its own overload here. The kind is carried along because a FileDrag
// alone does not tell a motion from the other drag events.
struct PayloadJson {
  platform::WindowEventKind kind;

  shell::Json operator()(std::monostate) const { return nullptr; }
  shell::Json operator()(const platform::PhysicalSize& size) const { return size_json(size); }
  shell::Json operator()(const platform::PhysicalPosition& position) const { return position_json(position); }
  shell::Json operator()(const platform::ScaleFactorChange& change) const {
    return {{"scaleFactor", change.scale_factor}, {"size", size_json(change.inner_size)}};
  }
  // Any theme other than Dark is reported as "light".
  shell::Json operator()(platform::Theme theme) const { return theme == platform::Theme::Dark ? "dark" : "light"; }
  shell::Json operator()(const platform::FileDrag& drag) const {
    shell::Json json{{"position", position_json(drag.position)}};
    // While moving over, the paths are those of the drag's entry; sending
    // them again on every motion would only cost the page.
    if (kind != platform::WindowEventKind::FileDragOver) json["paths"] = drag.paths;
    return json;
  }
  shell::Json operator()(const platform::WebviewCreation& created) const { return {{"label", created.webview_label}}; }
};

}  // namespace

shell::Json window_event_payload(const platform::WindowEvent& event) {
  return std::visit(PayloadJson{event.kind}, event.payload);
}

}  // namespace mirvel::bridge
