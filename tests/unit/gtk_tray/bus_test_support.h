// Helpers for tests that talk to the private session bus the test command
// starts: calls that keep the main loop running while they wait (the objects
// under test answer from that same loop), and stand-in services.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gtk/tray_glib_handles.h"

namespace mirvel::platform::gtk::testing {

// The process's shared session connection.
GDBusConnection* session_bus();

// Runs the default main context until `done` holds. `done` must not run the
// loop itself: the wait would then block with nothing left to wake it.
void spin_until(const std::function<bool()>& done);

struct CallOutcome {
  GVariantRef reply;
  GErrorOwner error;
};

// An asynchronous call on the shared connection, waited for while the loop runs.
CallOutcome call(const std::string& destination, const std::string& path, const std::string& interface_name,
                 const std::string& method, GVariant* parameters);

// org.freedesktop.DBus.Properties.Get, unwrapped; null on error.
GVariantRef get_property(const std::string& destination, const std::string& path, const std::string& interface_name,
                         const std::string& name);

bool name_has_owner(const std::string& name);

// Runs the loop until the bus says `name` has an owner (or has none).
void wait_for_name(const std::string& name, bool owned);

// Runs what is already due on the loop, then makes a round trip to the bus
// daemon on the shared connection: every message this process has sent on
// it before has then been routed.
void flush_bus();

// A service on a connection of its own, owning `bus_name` and answering at
// `object_path` through `handler`. Destroying it closes the connection, so
// the name is gone at once, as when a process exits.
class FakeBusService {
 public:
  using Handler = std::function<void(const std::string& sender, const std::string& method, GVariant* parameters,
                                     GDBusMethodInvocation* invocation)>;
  // A new floating value for a property, or null when there is none.
  using PropertyGetter = std::function<GVariant*(const std::string& name)>;
  FakeBusService(const std::string& bus_name, const std::string& object_path, const char* introspection_xml,
                 Handler handler, PropertyGetter property = nullptr);
  ~FakeBusService();
  FakeBusService(const FakeBusService&) = delete;
  FakeBusService& operator=(const FakeBusService&) = delete;

  void dispatch(const gchar* sender, const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation);
  GVariant* property(const std::string& name);
  // Sends a signal from the service's object, broadcast or (with a
  // destination) straight to one connection, and waits until it has left.
  void emit(const std::string& interface_name, const std::string& signal, GVariant* parameters,
            const char* destination = nullptr);

 private:
  std::string bus_name_;
  std::string object_path_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint registration_ = 0;
  Handler handler_;
  PropertyGetter property_;
};

// The tray host's registry, recording every RegisterStatusNotifierItem. Its
// IsStatusNotifierHostRegistered follows `host` (Unknown: the property is
// missing, as with a watcher that does not tell); a RegisterStatusNotifierHost
// sets it and sends StatusNotifierHostRegistered, as a panel starting does.
class FakeWatcher {
 public:
  enum class Host { Registered, None, Unknown };
  struct Registration {
    std::string sender;
    std::string service;
  };
  explicit FakeWatcher(Host host = Host::Registered);
  const std::vector<Registration>& registrations() const { return registrations_; }
  // A host registers, through the bus like a panel would.
  void register_host();
  // The only host has gone.
  void unregister_host();

 private:
  Host host_;
  std::vector<Registration> registrations_;
  FakeBusService service_;
};

// A notification server recording every Notify; when `answers` is false it
// never replies to Notify, like a hung server. Its capabilities list no body
// markup.
class FakeNotificationServer {
 public:
  explicit FakeNotificationServer(bool answers);
  ~FakeNotificationServer();
  const std::vector<GVariantRef>& calls() const { return calls_; }
  // A signal of org.freedesktop.Notifications, as the server sends about its
  // notifications (ids count up from 1 in the order of Notify calls).
  void emit(const std::string& signal, GVariant* parameters) {
    service_.emit("org.freedesktop.Notifications", signal, parameters);
  }

 private:
  bool answers_;
  std::vector<GVariantRef> calls_;
  std::vector<GDBusMethodInvocation*> unanswered_;
  FakeBusService service_;
};

// python3-dbusmock's notification daemon in a process of its own, with the
// given capabilities (space-separated; empty: the template's defaults, which
// include "body-markup"). Destroying it ends the process.
class MockNotificationServer {
 public:
  explicit MockNotificationServer(const std::string& capabilities = "");
  ~MockNotificationServer();
  MockNotificationServer(const MockNotificationServer&) = delete;
  MockNotificationServer& operator=(const MockNotificationServer&) = delete;

  // The arguments (av) of every call of `method` so far.
  std::vector<GVariantRef> calls(const std::string& method) const;

 private:
  GPid pid_ = 0;
};

}  // namespace mirvel::platform::gtk::testing
