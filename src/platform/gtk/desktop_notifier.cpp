#include "platform/gtk/desktop_notifier.h"

#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace mirvel::platform::gtk {
namespace {

// Long enough for a server that is started on demand; a hung one only keeps
// this pending call alive until then.
constexpr int kNotifyTimeoutMs = 25000;

GVariant* hint_value(const FreedesktopNotify::HintValue& hint) {
  return std::visit(
      [](const auto& value) -> GVariant* {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return new_text_value(value);
        } else if constexpr (std::is_same_v<T, bool>) {
          return g_variant_new_boolean(value);
        } else if constexpr (std::is_same_v<T, std::uint8_t>) {
          return g_variant_new_byte(value);
        } else {
          static_assert(std::is_same_v<T, std::int32_t>);
          return g_variant_new_int32(value);
        }
      },
      hint);
}

void drop_reply(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) g_error_free(error);
}

void send_notify(GDBusConnection* bus, GVariant* arguments) {
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", arguments, nullptr, G_DBUS_CALL_FLAGS_NONE,
                         kNotifyTimeoutMs, nullptr, drop_reply, nullptr);
}

}  // namespace

GVariantRef notify_arguments(const FreedesktopNotify& notify) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const std::string& action : notify.actions) g_variant_builder_add_value(&actions, new_text_value(action));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : notify.hints) {
    g_variant_builder_add(&hints, "{@sv}", new_text_value(name), hint_value(value));
  }
  return adopt_variant(g_variant_new("(@su@s@s@sasa{sv}i)", new_text_value(notify.app_name), notify.replaces_id,
                                     new_text_value(notify.app_icon), new_text_value(notify.summary),
                                     new_text_value(notify.body), &actions, &hints, notify.expire_timeout));
}

// The connection once it is there, and the calls made while it is not.
struct DesktopNotifier::Session {
  GRef<GDBusConnection> bus;
  bool connecting = false;
  std::vector<GVariantRef> waiting;

  static void connected(GObject*, GAsyncResult* result, gpointer data) {
    // The callback holds the session, so it outlives a notifier destroyed meanwhile.
    std::unique_ptr<std::shared_ptr<Session>> holder(static_cast<std::shared_ptr<Session>*>(data));
    Session& session = **holder;
    session.connecting = false;
    session.bus.reset(g_bus_get_finish(result, nullptr));
    // Without a bus the waiting notifications are dropped; a later one tries again.
    if (session.bus) {
      for (const GVariantRef& arguments : session.waiting) send_notify(session.bus.get(), arguments.get());
    }
    session.waiting.clear();
  }
};

DesktopNotifier::DesktopNotifier() : session_(std::make_shared<Session>()) {}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::show(const FreedesktopNotify& notify) {
  GVariantRef arguments = notify_arguments(notify);
  if (session_->bus && !g_dbus_connection_is_closed(session_->bus.get())) {
    send_notify(session_->bus.get(), arguments.get());
    return;
  }
  session_->bus.reset();
  session_->waiting.push_back(std::move(arguments));
  // Even reaching the bus is asynchronous: the first use may have to connect.
  if (!session_->connecting) {
    session_->connecting = true;
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, Session::connected, new std::shared_ptr<Session>(session_));
  }
}

}  // namespace mirvel::platform::gtk
