#include "bus_test_support.h"

#include <gtest/gtest.h>

#include <utility>

namespace mirvel::platform::gtk::testing {
namespace {

void on_call_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* outcome = static_cast<std::pair<bool, CallOutcome>*>(data);
  GError* error = nullptr;
  outcome->second.reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  outcome->second.error.reset(error);
  outcome->first = true;
}

void on_service_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<FakeBusService*>(self)->dispatch(sender, method, parameters, invocation);
}

const GDBusInterfaceVTable kServiceVTable = {on_service_call, nullptr, nullptr, {}};

constexpr const char* kWatcherXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
  </interface>
</node>)xml";

constexpr const char* kNotificationsXml = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
  </interface>
</node>)xml";

}  // namespace

GDBusConnection* session_bus() {
  static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

void spin_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

CallOutcome call(const std::string& destination, const std::string& path, const std::string& interface_name,
                 const std::string& method, GVariant* parameters) {
  std::pair<bool, CallOutcome> outcome;
  g_dbus_connection_call(session_bus(), destination.c_str(), path.c_str(), interface_name.c_str(), method.c_str(),
                         parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, on_call_done, &outcome);
  spin_until([&] { return outcome.first; });
  return std::move(outcome.second);
}

GVariantRef get_property(const std::string& destination, const std::string& path, const std::string& interface_name,
                         const std::string& name) {
  CallOutcome outcome = call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", interface_name.c_str(), name.c_str()));
  if (!outcome.reply) return nullptr;
  GVariant* boxed = nullptr;
  g_variant_get(outcome.reply.get(), "(v)", &boxed);
  return GVariantRef(boxed);
}

bool name_has_owner(const std::string& name) {
  CallOutcome outcome = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", g_variant_new("(s)", name.c_str()));
  EXPECT_TRUE(outcome.reply);
  gboolean owned = FALSE;
  if (outcome.reply) g_variant_get(outcome.reply.get(), "(b)", &owned);
  return owned;
}

void wait_for_name(const std::string& name, bool owned) {
  struct Watch {
    bool wanted;
    bool reached = false;
  } watch{owned};
  const guint id = g_bus_watch_name_on_connection(
      session_bus(), name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* w = static_cast<Watch*>(data);
        w->reached = w->reached || w->wanted;
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        auto* w = static_cast<Watch*>(data);
        w->reached = w->reached || !w->wanted;
      },
      &watch, nullptr);
  spin_until([&] { return watch.reached; });
  g_bus_unwatch_name(id);
}

void flush_bus() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  CallOutcome outcome =
      call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr);
  EXPECT_TRUE(outcome.reply);
}

FakeBusService::FakeBusService(const std::string& bus_name, const std::string& object_path,
                               const char* introspection_xml, Handler handler)
    : bus_name_(bus_name), handler_(std::move(handler)) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (connection_ == nullptr) {
    ADD_FAILURE() << "cannot reach the session bus: " << (error ? error->message : "?");
    if (error) g_error_free(error);
    return;
  }
  node_ = g_dbus_node_info_new_for_xml(introspection_xml, nullptr);
  registration_ = g_dbus_connection_register_object(connection_, object_path.c_str(), node_->interfaces[0],
                                                    &kServiceVTable, this, nullptr, nullptr);
  // The daemon answers RequestName by itself, so waiting here needs no loop.
  GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", bus_name.c_str(), 4u /* DO_NOT_QUEUE */),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  guint32 result = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
  }
  EXPECT_EQ(result, 1u) << "could not own " << bus_name;
}

FakeBusService::~FakeBusService() {
  if (connection_ == nullptr) return;
  g_dbus_connection_unregister_object(connection_, registration_);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  g_dbus_node_info_unref(node_);
  // The daemon notices the closed connection on its own time; a successor
  // could not take the name before that.
  wait_for_name(bus_name_, false);
}

void FakeBusService::dispatch(const gchar* sender, const gchar* method, GVariant* parameters,
                              GDBusMethodInvocation* invocation) {
  handler_(sender != nullptr ? sender : "", method, parameters, invocation);
}

FakeWatcher::FakeWatcher()
    : service_("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherXml,
               [this](const std::string& sender, const std::string&, GVariant* parameters,
                      GDBusMethodInvocation* invocation) {
                 const gchar* service = nullptr;
                 g_variant_get(parameters, "(&s)", &service);
                 registrations_.push_back({sender, service});
                 g_dbus_method_invocation_return_value(invocation, nullptr);
               }) {}

FakeNotificationServer::FakeNotificationServer(bool answers)
    : answers_(answers),
      service_("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationsXml,
               [this](const std::string&, const std::string&, GVariant* parameters,
                      GDBusMethodInvocation* invocation) {
                 calls_.emplace_back(g_variant_ref(parameters));
                 if (answers_) {
                   g_dbus_method_invocation_return_value(
                       invocation, g_variant_new("(u)", static_cast<guint32>(calls_.size())));
                 } else {
                   // Kept unanswered: the invocation is ours until a reply consumes it.
                   unanswered_.push_back(invocation);
                 }
               }) {}

FakeNotificationServer::~FakeNotificationServer() {
  // Replying releases each invocation; the connection is still open here.
  for (GDBusMethodInvocation* invocation : unanswered_) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "test over");
  }
}

}  // namespace mirvel::platform::gtk::testing
