// Starts GTK on its X11 backend, once per process. The window and the
// system-wide key grab both need a real X display; in a Wayland session that
// is XWayland. Without any X server the answer is an error that says so.
#pragma once

#include "util/result.h"

namespace mirvel::platform::gtk {

// Idempotent: later calls return the first outcome.
Result<void> start_gtk_on_x11();

// Whether the desktop session is a Wayland one (where GTK still runs on
// XWayland): WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE says "wayland".
bool wayland_session();

}  // namespace mirvel::platform::gtk
