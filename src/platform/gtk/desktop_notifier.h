// Desktop notifications through the freedesktop notification server
// (org.freedesktop.Notifications on the session bus).
#pragma once

#include <gio/gio.h>

#include <memory>

#include "platform/backend.h"
#include "platform/gtk/tray_glib_handles.h"

namespace mirvel::platform::gtk {

// The Notify call's arguments, (susssasa{sv}i), in the given order; each
// hint keeps its own type (text s, flag b, byte y, integer i).
GVariantRef notify_arguments(const FreedesktopNotify& notify);

class DesktopNotifier {
 public:
  DesktopNotifier();
  // Calls still waiting for the bus connection are sent all the same.
  ~DesktopNotifier();

  // Calls Notify on the session bus asynchronously with exactly the given
  // arguments. A missing or hung notification server never blocks the caller
  // or the event loop; failures are discarded. Calls leave in the order of
  // show(). Call on one thread, the one whose main context runs.
  void show(const FreedesktopNotify& notify);

 private:
  struct Session;
  std::shared_ptr<Session> session_;
};

}  // namespace mirvel::platform::gtk
