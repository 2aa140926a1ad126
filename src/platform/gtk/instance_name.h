// Tells instances of the program in one user session apart: the first one
// owns the application identifier as a well-known name on the session bus,
// on a connection of its own, for the life of the process; a second one
// finds the name taken. Desktops that grant shortcuts per application would
// otherwise hand both instances the same shortcut.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/gtk/glib_owners.h"
#include "util/result.h"

namespace mirvel::platform::gtk {

class InstanceName {
 public:
  enum class Claim { Owned, HeldElsewhere };

  InstanceName() = default;
  // Gives the name back.
  ~InstanceName();
  InstanceName(const InstanceName&) = delete;
  InstanceName& operator=(const InstanceName&) = delete;

  // Synchronous and bounded; never queues for the name. Errors: the bus
  // cannot be reached, or it refuses the name itself.
  Result<Claim> claim(const std::string& name);

  // The connection that owns the name, once owned: what is exported on it
  // answers calls sent to the name.
  GDBusConnection* connection() const { return connection_.get(); }

 private:
  GRef<GDBusConnection> connection_;
};

}  // namespace mirvel::platform::gtk
