// Desktop notifications through the freedesktop notification server
// (org.freedesktop.Notifications on the session bus).
#pragma once

#include <gio/gio.h>

#include "platform/backend.h"
#include "platform/gtk/tray_glib_handles.h"

namespace mirvel::platform::gtk {

// The Notify call's arguments, (susssasa{sv}i), in the given order; each
// hint keeps its own type (text s, flag b, byte y, integer i).
GVariantPtr notify_arguments(const FreedesktopNotify& notify);

class DesktopNotifier {
 public:
  // Calls Notify on the session bus asynchronously with exactly the given
  // arguments. A missing or hung notification server never blocks the caller
  // or the event loop; failures are discarded.
  void show(const FreedesktopNotify& notify);
};

}  // namespace mirvel::platform::gtk
