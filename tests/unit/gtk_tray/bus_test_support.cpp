/*
 * Lets one test thread be client and server on the session bus at once. Client calls go out
 * asynchronously on the shared connection, and the caller iterates the default main context until
 * a callback has stored the result, so a service in the same process can answer meanwhile. The
 * in-process services use connections of their own and receive calls through that same loop, in
 * handlers that record them for the test. Since a bus name has one owner at a time, destroying a
 * service also waits until its name is free for the next one.
 */
#include "bus_test_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <utility>

namespace mirvel::platform::gtk::testing {
namespace {

// The finish call yields either a reply or an error and leaves the other null. The flag is set
// last because it is what ends the wait in call().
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

// GDBus expects either a value or a set error from a getter, so a null from the service becomes
// UnknownProperty and the caller's Get fails.
GVariant* on_service_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                              GError** error, gpointer self) {
  GVariant* value = static_cast<FakeBusService*>(self)->property(name);
  if (value == nullptr) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return value;
}

// The null entry is the property setter; the interfaces registered with this table declare no
// writable property.
const GDBusInterfaceVTable kServiceVTable = {on_service_call, on_service_property, nullptr, {}};

// GDBus checks incoming calls against this description and refuses an unlisted method or a wrong
// signature itself, so the handler can unpack its string argument without checking.
constexpr const char* kWatcherXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)xml";

// The inputs of Notify are, in order: application name, replaced id, icon, summary, body, actions,
// hints and timeout. The output is the notification's id.
constexpr const char* kNotificationsXml = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
  </interface>
</node>)xml";

}  // namespace

// Connects on the first call and keeps that result for the whole process, a null after a failure
// included; the test fixture checks for it.
GDBusConnection* session_bus() {
  static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

// The condition is tested before the first iteration, so waiting for something already true
// returns at once. There is no timeout here: a condition that stays false keeps the test waiting.
void spin_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

CallOutcome call(const std::string& destination, const std::string& path, const std::string& interface_name,
                 const std::string& method, GVariant* parameters) {
  // GDBus holds a pointer to this local until on_call_done has run, so the function must not
  // return earlier.
  std::pair<bool, CallOutcome> outcome;
  // Without auto-start, a call to an unowned name fails instead of launching an installed service.
  // The -1 selects the default timeout, so an unanswered call ends with an error.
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
  // Get wraps the value in a variant. Unpacking it yields a new reference to the inner value,
  // which the returned handle owns.
  GVariant* boxed = nullptr;
  g_variant_get(outcome.reply.get(), "(v)", &boxed);
  return GVariantRef(boxed);
}

bool name_has_owner(const std::string& name) {
  CallOutcome outcome = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", g_variant_new("(s)", name.c_str()));
  EXPECT_TRUE(outcome.reply);
  // A gboolean, not a bool, because g_variant_get writes a whole int through the pointer. It stays
  // FALSE if the call failed.
  gboolean owned = FALSE;
  if (outcome.reply) g_variant_get(outcome.reply.get(), "(b)", &owned);
  return owned;
}

void wait_for_name(const std::string& name, bool owned) {
  struct Watch {
    bool wanted;
    bool reached = false;
  } watch{owned};
  // The watcher reports the current state first and changes after that, so a state that already
  // holds also ends the wait. With owned true, an initial "vanished" leaves reached false and a
  // later "appeared" sets it; once set, it stays set.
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
  // The watcher points at the local watch, so it has to go before this function returns.
  g_bus_unwatch_name(id);
}

void flush_bus() {
  // Callbacks already due may send messages of their own; running them first puts those messages
  // ahead of GetId on the connection.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  CallOutcome outcome =
      call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr);
  EXPECT_TRUE(outcome.reply);
}

FakeBusService::FakeBusService(const std::string& bus_name, const std::string& object_path,
                               const char* introspection_xml, Handler handler, PropertyGetter property)
    : bus_name_(bus_name), object_path_(object_path), handler_(std::move(handler)), property_(std::move(property)) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // A connection apart from the shared one has its own unique name and can be closed without
  // cutting off the test. The message bus flag makes GDBus send the Hello that obtains that name.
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
  // Registered before the name is requested, so a client that sees the name appear already finds
  // the object. Only the first interface in the XML is served.
  registration_ = g_dbus_connection_register_object(connection_, object_path.c_str(), node_->interfaces[0],
                                                    &kServiceVTable, this, nullptr, nullptr);
  // The daemon answers RequestName by itself, so waiting here needs no loop.
  GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", bus_name.c_str(), 4u /* DO_NOT_QUEUE */),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  // The daemon answers 1 for the primary owner and 3 if another connection has the name, as
  // queueing was declined. A failed call leaves 0.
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
  // A std::string cannot be built from a null pointer, so a missing sender becomes an empty
  // string.
  handler_(sender != nullptr ? sender : "", method, parameters, invocation);
}

GVariant* FakeBusService::property(const std::string& name) { return property_ ? property_(name) : nullptr; }

void FakeBusService::emit(const std::string& interface_name, const std::string& signal, GVariant* parameters,
                          const char* destination) {
  g_dbus_connection_emit_signal(connection_, destination, object_path_.c_str(), interface_name.c_str(), signal.c_str(),
                                parameters, nullptr);
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

// The handlers use service_, which is still under construction when they are created; that works
// because they run from the main loop later. Being declared last, service_ is destroyed first,
// while the members its handlers touch still exist.
FakeWatcher::FakeWatcher(Host host)
    : host_(host),
      service_(
          "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherXml,
          [this](const std::string& sender, const std::string& method, GVariant* parameters,
                 GDBusMethodInvocation* invocation) {
            // Borrowed from parameters, so it is valid only during this call; push_back below
            // copies it.
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            if (method == "RegisterStatusNotifierHost") {
              // Set before the signal goes out, so a client that reads the property in response
              // gets true.
              host_ = Host::Registered;
              g_dbus_method_invocation_return_value(invocation, nullptr);
              service_.emit("org.kde.StatusNotifierWatcher", "StatusNotifierHostRegistered", nullptr);
              return;
            }
            registrations_.push_back({sender, service});
            g_dbus_method_invocation_return_value(invocation, nullptr);
          },
          [this](const std::string& name) -> GVariant* {
            // Asking for the property thus has three outcomes: true, false, or an error for
            // Unknown.
            if (name != "IsStatusNotifierHostRegistered" || host_ == Host::Unknown) return nullptr;
            return g_variant_new_boolean(host_ == Host::Registered);
          }) {}

void FakeWatcher::register_host() {
  // The handler replies after setting host_, so the new state holds once call() returns; the
  // signal follows the reply and may still be on its way.
  CallOutcome outcome = call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                             "RegisterStatusNotifierHost", g_variant_new("(s)", "org.kde.StatusNotifierHost-test"));
  EXPECT_FALSE(outcome.error);
}

void FakeWatcher::unregister_host() {
  host_ = Host::None;
  service_.emit("org.kde.StatusNotifierWatcher", "StatusNotifierHostUnregistered", nullptr);
}

FakeNotificationServer::FakeNotificationServer(bool answers)
    : answers_(answers),
      service_("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationsXml,
               [this](const std::string&, const std::string& method, GVariant* parameters,
                      GDBusMethodInvocation* invocation) {
                 // Answered even when answers_ is false, and not recorded, so that positions in
                 // calls_ match the Notify ids.
                 if (method == "GetCapabilities") {
                   const gchar* plain_body_only[] = {"body", nullptr};
                   g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", plain_body_only));
                   return;
                 }
                 // The reference keeps the arguments readable after the reply. Recording comes
                 // first, so the size is the id: 1 for the first Notify, 2 for the second,
                 // whatever replaces_id says.
                 calls_.emplace_back(g_variant_ref(parameters));
                 if (answers_) {
                   g_dbus_method_invocation_return_value(invocation,
                                                         g_variant_new("(u)", static_cast<guint32>(calls_.size())));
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

MockNotificationServer::MockNotificationServer(const std::string& capabilities) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"};
  if (!capabilities.empty()) {
    argv.insert(argv.end(), {"-p", "{\"capabilities\": \"" + capabilities + "\"}"});
  }
  std::vector<gchar*> raw;
  raw.reserve(argv.size() + 1);
  // These pointers lead into argv's strings, so argv must stay unchanged until the spawn.
  // g_spawn_async needs the closing null.
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  GError* error = nullptr;
  // DO_NOT_REAP_CHILD leaves the child for the destructor's waitpid to collect.
  if (!g_spawn_async(nullptr, raw.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr,
                     &pid_, &error)) {
    ADD_FAILURE() << "cannot start python3-dbusmock: " << error->message;
    g_error_free(error);
    return;
  }
  // The spawn returns before Python is up; the server can be used once it owns the name.
  wait_for_name("org.freedesktop.Notifications", true);
}

MockNotificationServer::~MockNotificationServer() {
  if (pid_ == 0) return;
  // SIGTERM only asks the process to end, so waitpid blocks until it has; the last wait then lets
  // the daemon release the name for a successor.
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  g_spawn_close_pid(pid_);
  wait_for_name("org.freedesktop.Notifications", false);
}

std::vector<GVariantRef> MockNotificationServer::calls(const std::string& method) const {
  CallOutcome outcome = call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                             "org.freedesktop.DBus.Mock", "GetMethodCalls", g_variant_new("(s)", method.c_str()));
  std::vector<GVariantRef> arguments;
  EXPECT_TRUE(outcome.reply) << (outcome.error ? outcome.error->message : "");
  if (!outcome.reply) return arguments;
  GVariantIter* entries = nullptr;
  g_variant_get(outcome.reply.get(), "(a(tav))", &entries);
  guint64 time = 0;
  GVariant* args = nullptr;
  while (g_variant_iter_next(entries, "(t@av)", &time, &args)) arguments.emplace_back(args);
  g_variant_iter_free(entries);
  return arguments;
}

}  // namespace mirvel::platform::gtk::testing
