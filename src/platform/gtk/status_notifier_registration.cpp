/*
 * Drives a small state machine from bus callbacks. Once the name is owned and a watcher is
 * present, in whichever order these happen, the item is registered; an accepted registration leads
 * to a question about the host, and the answer goes to the handler through report(). Losing the
 * name or the watcher cancels the calls in flight and reports false. The C trampolines at the top
 * receive the object as user data, so a cancelled reply has to be recognised before that pointer
 * is used.
 */
#include "platform/gtk/status_notifier_registration.h"

#include <string_view>
#include <utility>

namespace mirvel::platform::gtk {
namespace {

constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
// Read with Properties.Get in ask_host() and looked for in PropertiesChanged by watcher_signal().
constexpr const char* kHostProperty = "IsStatusNotifierHostRegistered";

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
  // The reply has no content of interest: any error other than cancellation counts as a refusal.
  self_of(self)->registration_answered(!error);
}

void on_host_reply(GObject* source, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  GVariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
  GErrorOwner error(raw_error);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  // Stays true when the call failed or the property is not a boolean, so a watcher without this
  // property does not hide the item.
  bool registered = true;
  if (reply) {
    GVariant* boxed = nullptr;
    // "v" hands out a new reference to the value inside the box, which GVariantRef then releases.
    g_variant_get(reply.get(), "(v)", &boxed);
    GVariantRef value(boxed);
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) registered = g_variant_get_boolean(value.get());
  }
  self_of(self)->host_answered(registered);
}

void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar* interface_name, const gchar* member,
                       GVariant* parameters, gpointer self) {
  self_of(self)->watcher_signal(interface_name, member, parameters);
}

}  // namespace

StatusNotifierRegistration::StatusNotifierRegistration(GDBusConnection* connection, std::string bus_name,
                                                       HostedHandler on_hosted)
    : connection_(connection), bus_name_(std::move(bus_name)), on_hosted_(std::move(on_hosted)) {}

std::unique_ptr<StatusNotifierRegistration> StatusNotifierRegistration::start(GDBusConnection* connection,
                                                                              std::string bus_name,
                                                                              HostedHandler on_hosted) {
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<StatusNotifierRegistration> registration(
      new StatusNotifierRegistration(connection, std::move(bus_name), std::move(on_hosted)));
  StatusNotifierRegistration* self = registration.get();
  // Without queueing, a name already held elsewhere is answered with on_name_lost at once, which
  // reports false, instead of waiting for the other owner to leave.
  self->owner_id_ = g_bus_own_name_on_connection(connection, self->bus_name_.c_str(),
                                                 G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired, on_name_lost,
                                                 self, nullptr);
  // Subscribed before the watch, so no host change after the first look is missed.
  self->watcher_signals_ = g_dbus_connection_signal_subscribe(
      connection, kStatusNotifierWatcherName, nullptr, nullptr, "/StatusNotifierWatcher", nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, self, nullptr);
  self->watcher_id_ = g_bus_watch_name_on_connection(connection, kStatusNotifierWatcherName,
                                                     G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                                     on_watcher_vanished, self, nullptr);
  return registration;
}

StatusNotifierRegistration::~StatusNotifierRegistration() {
  // Replies still under way arrive after this object is gone; cancelling makes them end in
  // G_IO_ERROR_CANCELLED, on which the trampolines return early.
  cancel_pending();
  // None of these calls invokes a callback after it returns.
  g_dbus_connection_signal_unsubscribe(connection_, watcher_signals_);
  g_bus_unwatch_name(watcher_id_);
  g_bus_unown_name(owner_id_);
}

// Also called with false when the name could not be had in the first place. watcher_present_ is
// left alone, so getting the name later is enough to register.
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
  // Needed for a new watcher too: it knows nothing of an earlier registration, and a leftover
  // pending_ would make try_register() return without calling it.
  cancel_pending();
  if (present) {
    try_register();
  } else {
    report(false);
  }
}

// Acceptance alone is not reported, since the host's answer decides. After a refusal nothing is
// retried until the name is acquired or a watcher appears again.
void StatusNotifierRegistration::registration_answered(bool accepted) {
  pending_.reset();
  accepted_ = accepted;
  if (accepted) {
    ask_host();
  } else {
    report(false);
  }
}

// Reached from a Get reply and straight from a signal. With accepted_ true and registered false,
// the handler hears false.
void StatusNotifierRegistration::host_answered(bool registered) {
  host_query_.reset();
  host_registered_ = registered;
  report(accepted_ && host_registered_);
}

void StatusNotifierRegistration::watcher_signal(const char* interface_name, const char* member, GVariant* parameters) {
  // Before the item is accepted the host is asked for anyway.
  if (!accepted_ || interface_name == nullptr || member == nullptr) return;
  const std::string_view interface_view(interface_name);
  const std::string_view member_view(member);
  if (interface_view == kWatcherInterface) {
    if (member_view == "StatusNotifierHostRegistered") {
      // An older query could still answer false and overwrite the news in this signal.
      if (host_query_) g_cancellable_cancel(host_query_.get());
      host_answered(true);
    } else if (member_view == "StatusNotifierHostUnregistered") {
      // Another host may still be there.
      ask_host();
    }
    return;
  }
  // The subscription filters neither interface nor member, so other signals from the watcher's
  // object end here. The type check must precede g_variant_get, which requires a matching format.
  if (interface_view != "org.freedesktop.DBus.Properties" || member_view != "PropertiesChanged" ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
    return;
  }
  const gchar* changed_interface = nullptr;
  GVariant* changed_values = nullptr;
  GVariantIter* invalidated = nullptr;
  // The interface name is borrowed from parameters, while the dictionary and the iterator are
  // owned here and must be released.
  g_variant_get(parameters, "(&s@a{sv}as)", &changed_interface, &changed_values, &invalidated);
  GVariantRef changed(changed_values);
  bool ask = false;
  if (std::string_view(changed_interface) == kWatcherInterface) {
    // Null when the property is absent from the changed values or is not a boolean.
    GVariantRef value(g_variant_lookup_value(changed.get(), kHostProperty, G_VARIANT_TYPE_BOOLEAN));
    if (value) {
      if (host_query_) g_cancellable_cancel(host_query_.get());
      host_answered(g_variant_get_boolean(value.get()));
    }
    // A property may be announced as invalidated without its new value; then it has to be fetched.
    // The loop runs to its end, and "&s" only borrows, so no string needs freeing.
    const gchar* name = nullptr;
    while (g_variant_iter_loop(invalidated, "&s", &name)) ask = ask || std::string_view(name) == kHostProperty;
  }
  g_variant_iter_free(invalidated);
  if (ask) ask_host();
}

// Cancels the previous query, so only the newest one can answer. The no-auto-start flag keeps a
// mere question from launching a watcher.
void StatusNotifierRegistration::ask_host() {
  if (host_query_) g_cancellable_cancel(host_query_.get());
  host_query_.reset(g_cancellable_new());
  g_dbus_connection_call(connection_, kStatusNotifierWatcherName, "/StatusNotifierWatcher",
                         "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherInterface, kHostProperty), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, host_query_.get(), on_host_reply, this);
}

// Called when either condition becomes true; the first call returns here and the second one
// registers. A set pending_ prevents a duplicate request.
void StatusNotifierRegistration::try_register() {
  if (!name_owned_ || !watcher_present_ || pending_) return;
  pending_.reset(g_cancellable_new());
  g_dbus_connection_call(connection_, kStatusNotifierWatcherName, "/StatusNotifierWatcher", kWatcherInterface,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, pending_.get(), on_register_reply, this);
}

// Clearing accepted_ also makes watcher_signal() ignore host changes until the next acceptance.
// Dropping the cancellables is fine because running calls hold their own references.
void StatusNotifierRegistration::cancel_pending() {
  if (pending_) g_cancellable_cancel(pending_.get());
  pending_.reset();
  if (host_query_) g_cancellable_cancel(host_query_.get());
  host_query_.reset();
  accepted_ = false;
}

// reported_ starts empty, which equals neither value, so a first false is passed on. The sequence
// false, false, true calls the handler twice. The value is stored before the call, so a nested
// report compares against the new state.
void StatusNotifierRegistration::report(bool hosted) {
  if (reported_ == hosted) return;
  reported_ = hosted;
  if (on_hosted_) on_hosted_(hosted);
}

}  // namespace mirvel::platform::gtk
