// A connection of our own to the session bus, apart from the process's
// shared one: what is tied to a connection (a bus name, the application id
// a portal takes from its first call) is then ours alone, and ends when the
// connection is closed.
#pragma once

#include <gio/gio.h>

#include "platform/gtk/glib_owners.h"
#include "util/result.h"

namespace mirvel::platform::gtk {

// Synchronous: the bus daemon answers the handshake by itself.
Result<GRef<GDBusConnection>> open_private_session_bus();

// Closes without waiting; messages already sent still leave first.
void close_private_session_bus(GRef<GDBusConnection>& connection);

}  // namespace mirvel::platform::gtk
