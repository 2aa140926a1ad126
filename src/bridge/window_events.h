// The reserved event names under which the shell tells a window's pages what
// happened to the window. Pages listen to them like any other event.
#pragma once

#include "platform/backend.h"

namespace mirvel::bridge {

// nullptr for events that pages are not told about (minimize and restore have
// no reserved name; resize and move are not reported because the backend's
// events carry no geometry).
constexpr const char* reserved_window_event_name(platform::WindowEventKind kind) {
  switch (kind) {
    case platform::WindowEventKind::CloseRequested:
      return "mirvel://close-requested";
    case platform::WindowEventKind::Destroyed:
      return "mirvel://destroyed";
    case platform::WindowEventKind::Focused:
      return "mirvel://focus";
    case platform::WindowEventKind::Unfocused:
      return "mirvel://blur";
    default:
      return nullptr;
  }
}

}  // namespace mirvel::bridge
