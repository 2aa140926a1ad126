// The reserved event names under which the shell tells a window's pages what
// happened to the window, and the payload each one carries. Pages listen to
// them like any other event.
#pragma once

#include "platform/backend.h"
#include "shell/invocation.h"

namespace mirvel::bridge {

// nullptr for events that pages are not told about (minimize and restore).
constexpr const char* reserved_window_event_name(platform::WindowEventKind kind) {
  using Kind = platform::WindowEventKind;
  switch (kind) {
    case Kind::CloseRequested: return "mirvel://close-requested";
    case Kind::Destroyed: return "mirvel://destroyed";
    case Kind::Focused: return "mirvel://focus";
    case Kind::Unfocused: return "mirvel://blur";
    case Kind::Resized: return "mirvel://resized";
    case Kind::Moved: return "mirvel://moved";
    case Kind::ScaleFactorChanged: return "mirvel://scale-factor-changed";
    case Kind::ThemeChanged: return "mirvel://theme-changed";
    case Kind::FileDragEntered: return "mirvel://file-drag-entered";
    case Kind::FileDragOver: return "mirvel://file-drag-over";
    case Kind::FileDropped: return "mirvel://file-dropped";
    case Kind::FileDragLeft: return "mirvel://file-drag-left";
    case Kind::WebviewCreated: return "mirvel://webview-created";
    case Kind::Minimized:
    case Kind::Restored: return nullptr;
  }
  return nullptr;
}

// The page's view of the event's payload: sizes {width, height} and positions
// {x, y} in physical pixels, {scaleFactor, size}, "light" or "dark",
// {paths, position} for file drags ({position} while moving over), {label}
// for a new web view, null for the rest.
shell::Json window_event_payload(const platform::WindowEvent& event);

}  // namespace mirvel::bridge
