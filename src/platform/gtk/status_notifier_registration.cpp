#include "platform/gtk/status_notifier_registration.h"

#include <utility>

namespace mirvel::platform::gtk {
namespace {

StatusNotifierRegistration* self_of(gpointer data) { return static_cast<StatusNotifierRegistration*>(data); }

void on_name_acquired(GDBusConnection*, const gchar*, gpointer self) { self_of(self)->name_owned(true); }
void on_name_lost(GDBusConnection*, const gchar*, gpointer self) { self_of(self)->name_owned(false); }
void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  self_of(self)->watcher_present(true);
}
void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) { self_of(self)->watcher_present(false); }

void on_register_reply(GObject* source, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error);
  if (reply != nullptr) g_variant_unref(reply);
  GErrorOwner error(raw_error);
  // A cancelled call belongs to a registration that no longer exists or to a
  // watcher that has gone; either way `self` must not be touched.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  self_of(self)->registration_answered(!error);
}

}  // namespace

StatusNotifierRegistration::StatusNotifierRegistration(GDBusConnection* connection, std::string bus_name,
                                                       HostedHandler on_hosted)
    : connection_(connection), bus_name_(std::move(bus_name)), on_hosted_(std::move(on_hosted)) {}

std::unique_ptr<StatusNotifierRegistration> StatusNotifierRegistration::start(GDBusConnection* connection,
                                                                              std::string bus_name,
                                                                              HostedHandler on_hosted) {
  std::unique_ptr<StatusNotifierRegistration> registration(
      new StatusNotifierRegistration(connection, std::move(bus_name), std::move(on_hosted)));
  StatusNotifierRegistration* self = registration.get();
  self->owner_id_ = g_bus_own_name_on_connection(connection, self->bus_name_.c_str(),
                                                 G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired, on_name_lost,
                                                 self, nullptr);
  self->watcher_id_ = g_bus_watch_name_on_connection(connection, kStatusNotifierWatcherName,
                                                     G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                                     on_watcher_vanished, self, nullptr);
  return registration;
}

StatusNotifierRegistration::~StatusNotifierRegistration() {
  cancel_pending();
  // Neither call invokes a callback after it returns.
  g_bus_unwatch_name(watcher_id_);
  g_bus_unown_name(owner_id_);
}

void StatusNotifierRegistration::name_owned(bool owned) {
  name_owned_ = owned;
  if (owned) {
    try_register();
  } else {
    // Without its name the item cannot be reached; a watcher drops it.
    cancel_pending();
    report(false);
  }
}

void StatusNotifierRegistration::watcher_present(bool present) {
  watcher_present_ = present;
  cancel_pending();
  if (present) {
    try_register();
  } else {
    report(false);
  }
}

void StatusNotifierRegistration::registration_answered(bool accepted) {
  pending_.reset();
  report(accepted);
}

void StatusNotifierRegistration::try_register() {
  if (!name_owned_ || !watcher_present_ || pending_) return;
  pending_.reset(g_cancellable_new());
  g_dbus_connection_call(connection_, kStatusNotifierWatcherName, "/StatusNotifierWatcher",
                         "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                         pending_.get(), on_register_reply, this);
}

void StatusNotifierRegistration::cancel_pending() {
  if (pending_) g_cancellable_cancel(pending_.get());
  pending_.reset();
}

void StatusNotifierRegistration::report(bool hosted) {
  if (reported_ == hosted) return;
  reported_ = hosted;
  if (on_hosted_) on_hosted_(hosted);
}

}  // namespace mirvel::platform::gtk
