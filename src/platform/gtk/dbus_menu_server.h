// Publishes the tray menu on a bus connection through the menu-export
// protocol (com.canonical.dbusmenu) so that a tray host can draw it natively.
// The menu never changes after creation, so its layout revision stays 1 and
// no update signals are sent.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "util/result.h"

namespace mirvel::platform::gtk {

class DbusMenuServer {
 public:
  // Called on the thread whose main context was current at creation, from
  // inside the bus handler, with the id of an enabled entry the host reported
  // as clicked.
  using ClickHandler = std::function<void(const std::string& entry_id)>;

  static Result<std::unique_ptr<DbusMenuServer>> create(GDBusConnection* connection, const std::string& object_path,
                                                        std::vector<TrayMenuItemSpec> entries, ClickHandler on_click);
  ~DbusMenuServer();

  DbusMenuServer(const DbusMenuServer&) = delete;
  DbusMenuServer& operator=(const DbusMenuServer&) = delete;

  // Bus entry points (public for the vtable of dbus_object_export.h).
  void handle_call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation);
  GVariant* property(const gchar* name) const;

 private:
  DbusMenuServer(GDBusConnection* connection, std::vector<TrayMenuItemSpec> entries, ClickHandler on_click);
  // For an id already known to be the root or an entry.
  void handle_event(gint32 id, const gchar* event_id);

  GDBusConnection* connection_;
  std::vector<TrayMenuItemSpec> entries_;
  ClickHandler on_click_;
  guint registration_ = 0;
};

}  // namespace mirvel::platform::gtk
