// Keeps a StatusNotifierItem known to the tray host: owns the item's bus
// name, watches org.kde.StatusNotifierWatcher and registers the item with
// every watcher that appears, so a restarted panel shows it again. A watcher
// is only a registry: the item is shown once a host (the panel that draws
// items) is registered with it too, so that is followed as well.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/tray_glib_handles.h"

namespace mirvel::platform::gtk {

inline constexpr const char* kStatusNotifierWatcherName = "org.kde.StatusNotifierWatcher";

class StatusNotifierRegistration {
 public:
  // true once a watcher has accepted the item and has a host; false when
  // there is no watcher, it refused the item, it says no host is registered
  // with it, or it went away. A watcher that cannot say whether it has a host
  // is taken to have one. Called on the thread whose main context was current
  // at start, at the first answer and on every change after it.
  using HostedHandler = std::function<void(bool hosted)>;

  static std::unique_ptr<StatusNotifierRegistration> start(GDBusConnection* connection, std::string bus_name,
                                                           HostedHandler on_hosted);
  // Gives the name back (the watcher forgets the item) and stops watching.
  ~StatusNotifierRegistration();

  StatusNotifierRegistration(const StatusNotifierRegistration&) = delete;
  StatusNotifierRegistration& operator=(const StatusNotifierRegistration&) = delete;

  const std::string& bus_name() const { return bus_name_; }

  // Bus callbacks (public for the C trampolines in the .cpp file).
  void name_owned(bool owned);
  void watcher_present(bool present);
  void registration_answered(bool accepted);
  void host_answered(bool registered);
  void watcher_signal(const char* interface_name, const char* member, GVariant* parameters);

 private:
  StatusNotifierRegistration(GDBusConnection* connection, std::string bus_name, HostedHandler on_hosted);
  void try_register();
  void cancel_pending();
  void ask_host();
  void report(bool hosted);

  GDBusConnection* connection_;
  std::string bus_name_;
  HostedHandler on_hosted_;
  guint owner_id_ = 0;
  guint watcher_id_ = 0;
  bool name_owned_ = false;
  bool watcher_present_ = false;
  bool accepted_ = false;
  bool host_registered_ = false;
  guint watcher_signals_ = 0;
  GRef<GCancellable> pending_;
  GRef<GCancellable> host_query_;
  std::optional<bool> reported_;
};

}  // namespace mirvel::platform::gtk
