#include "platform/gtk/x11_session.h"

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace mirvel::platform::gtk {

namespace {

// The name under which the desktop groups the windows (WM_CLASS instance and
// class) and matches them to the desktop entry's StartupWMClass.
constexpr const char* kProgramName = "mirvel";

std::string describe_missing_display() {
  const char* display = g_getenv("DISPLAY");
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  std::string message = "cannot open the X display";
  if (display != nullptr && *display != '\0') {
    message += std::string(" \"") + display + "\"";
  } else {
    message += " (DISPLAY is not set)";
  }
  message += ": the client needs an X11 session";
  if (wayland != nullptr && *wayland != '\0') message += " or XWayland in this Wayland session";
  return message;
}

Result<void> start_once() {
  g_set_prgname(kProgramName);
  gdk_set_program_class(kProgramName);
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return make_error(describe_missing_display());
  // gtk_init derives a capitalised class from the program name; set ours
  // again so both WM_CLASS parts are the same stable name.
  gdk_set_program_class(kProgramName);
  return {};
}

}  // namespace

bool wayland_session() {
  const char* display = g_getenv("WAYLAND_DISPLAY");
  if (display != nullptr && *display != '\0') return true;
  const char* type = g_getenv("XDG_SESSION_TYPE");
  return type != nullptr && std::string(type) == "wayland";
}

Result<void> start_gtk_on_x11() {
  static std::optional<Result<void>> outcome;
  if (!outcome) outcome = start_once();
  return *outcome;
}

}  // namespace mirvel::platform::gtk
