// Desktop notifications through the freedesktop notification server
// (org.freedesktop.Notifications on the session bus).
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/gtk/tray_glib_handles.h"

namespace mirvel::platform::gtk {

// The Notify call's arguments, (susssasa{sv}i), in the given order; each
// hint keeps its own type (text s, flag b, byte y, integer i).
GVariantRef notify_arguments(const FreedesktopNotify& notify);

// Text for a server that renders body markup: & < > written as entities, so
// the page's text shows as written and cannot add links, images or styling.
std::string markup_escaped(std::string_view text);

class DesktopNotifier {
 public:
  // A click on one of this notifier's notifications (the server invoked its
  // "default" action), with the activation token the server sent for it just
  // before (empty when it sent none). Called on the loop thread.
  using Clicked = std::function<void(const std::string& activation_token)>;

  explicit DesktopNotifier(Clicked clicked = {});
  // Calls still waiting for the bus connection are sent all the same.
  ~DesktopNotifier();

  // Calls Notify on the session bus asynchronously with the given arguments;
  // the body is escaped for a server that lists "body-markup" among its
  // capabilities (asked once per server, before its first notification; one
  // that cannot say is taken to render markup). A missing or hung
  // notification server never blocks the caller or the event loop; failures
  // are discarded. Calls leave in the order of show(). Call on one thread,
  // the one whose main context runs.
  void show(const FreedesktopNotify& notify);

 private:
  struct Session;
  std::shared_ptr<Session> session_;
};

}  // namespace mirvel::platform::gtk
