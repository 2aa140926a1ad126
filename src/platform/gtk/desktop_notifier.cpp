#include "platform/gtk/desktop_notifier.h"

#include <type_traits>
#include <variant>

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

void send_when_connected(GObject*, GAsyncResult* result, gpointer data) {
  GVariantPtr arguments(static_cast<GVariant*>(data));
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (bus == nullptr) return;
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", arguments.get(), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr, drop_reply, nullptr);
  g_object_unref(bus);
}

}  // namespace

GVariantPtr notify_arguments(const FreedesktopNotify& notify) {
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

void DesktopNotifier::show(const FreedesktopNotify& notify) {
  // Even reaching the bus is asynchronous: the first use may have to connect.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, send_when_connected, notify_arguments(notify).release());
}

}  // namespace mirvel::platform::gtk
