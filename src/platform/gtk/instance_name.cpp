/*
 * Claims a well-known name on the session bus over a private connection and keeps that connection
 * only if the claim succeeds. On a bus error or a name held elsewhere the connection is closed and
 * connection_ stays empty, so claim() can be tried again. Closing the connection in the destructor
 * is what gives the name back.
 */
#include "platform/gtk/instance_name.h"

#include "platform/gtk/private_session_bus.h"

namespace mirvel::platform::gtk {

namespace {

// The bus daemon answers RequestName itself, at once.
constexpr int kRequestNameTimeoutMs = 5000;
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

}  // namespace

InstanceName::~InstanceName() { close_private_session_bus(connection_); }

Result<InstanceName::Claim> InstanceName::claim(const std::string& name) {
  // Once a name is owned, later calls answer from connection_ without asking the bus.
  if (connection_) return Claim::Owned;
  if (!g_dbus_is_name(name.c_str()) || g_dbus_is_unique_name(name.c_str()))
    return make_error("\"" + name + "\" cannot name the program on the session bus");
  auto connection = open_private_session_bus();
  if (!connection) return connection.error();
  GError* raw_error = nullptr;
  GVariantRef reply(g_dbus_connection_call_sync(connection->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, kRequestNameTimeoutMs, nullptr, &raw_error));
  GErrorOwner error(raw_error);
  if (!reply) {
    close_private_session_bus(*connection);
    return make_error("the session bus refused the name " + name + ": " + error->message);
  }
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  // With kDoNotQueue, a name held by another connection is answered with 3 (exists). That is an
  // ordinary outcome, reported as HeldElsewhere and not as an error.
  if (answer != kPrimaryOwner && answer != kAlreadyOwner) {
    close_private_session_bus(*connection);
    return Claim::HeldElsewhere;
  }
  connection_ = std::move(connection).value();
  return Claim::Owned;
}

}  // namespace mirvel::platform::gtk
