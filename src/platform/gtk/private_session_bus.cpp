/*
 * Opens a session bus connection that is not shared with the rest of the process, and closes it
 * again; the caller owns it in between and should end it through the closing function, not by just
 * dropping the reference.
 */
#include "platform/gtk/private_session_bus.h"

#include <string>

namespace mirvel::platform::gtk {

Result<GRef<GDBusConnection>> open_private_session_bus() {
  GError* raw_error = nullptr;
  GText address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  if (!address) {
    GErrorOwner error(raw_error);
    return make_error(std::string("no session bus: ") + error->message);
  }
  // The message bus flag makes GLib say Hello to the daemon, which gives the connection the unique
  // name that portal request paths are built from.
  GRef<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw_error));
  if (!connection) {
    GErrorOwner error(raw_error);
    return make_error(std::string("cannot reach the session bus: ") + error->message);
  }
  // A bus that goes away must not end the process.
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  return connection;
}

void close_private_session_bus(GRef<GDBusConnection>& connection) {
  // The reference is emptied below, so a second close of the same variable ends here.
  if (!connection) return;
  g_dbus_connection_close(connection.get(), nullptr, nullptr, nullptr);
  connection.reset();
}

}  // namespace mirvel::platform::gtk
