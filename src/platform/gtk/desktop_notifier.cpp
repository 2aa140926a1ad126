#include "platform/gtk/desktop_notifier.h"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace mirvel::platform::gtk {
namespace {

// Long enough for a server that is started on demand; a hung one only keeps
// this pending call alive until then.
constexpr int kNotifyTimeoutMs = 25000;

constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";
constexpr const char* kServerInterface = "org.freedesktop.Notifications";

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
  g_dbus_connection_call(bus, kServerName, kServerPath, kServerInterface, "Notify", arguments, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr, drop_reply, nullptr);
}

bool lists_body_markup(GVariant* reply) {
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  bool found = false;
  const gchar* name = nullptr;
  while (g_variant_iter_loop(names, "&s", &name)) found = found || std::string_view(name) == "body-markup";
  g_variant_iter_free(names);
  return found;
}

}  // namespace

std::string markup_escaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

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

// The connection once it is there, what the server said about markup, and
// the notifications held while either is still being asked for.
struct DesktopNotifier::Session : std::enable_shared_from_this<Session> {
  enum class Markup { Unknown, Asking, Rendered, Plain };

  GRef<GDBusConnection> bus;
  bool connecting = false;
  Markup markup = Markup::Unknown;
  // Counts server changes, so an answer from a server that has since gone is not believed.
  unsigned server_generation = 0;
  guint owner_subscription = 0;
  std::vector<FreedesktopNotify> waiting;

  ~Session() {
    if (bus && owner_subscription != 0) g_dbus_connection_signal_unsubscribe(bus.get(), owner_subscription);
  }

  void send(FreedesktopNotify notify) {
    if (markup == Markup::Rendered) notify.body = markup_escaped(notify.body);
    GVariantRef arguments = notify_arguments(notify);
    send_notify(bus.get(), arguments.get());
  }

  void send_waiting() {
    std::vector<FreedesktopNotify> due = std::move(waiting);
    waiting.clear();
    for (FreedesktopNotify& notify : due) send(std::move(notify));
  }

  // Another server may render the body differently: it is asked afresh.
  void watch_server_changes() {
    auto* weak = new std::weak_ptr<Session>(weak_from_this());
    owner_subscription = g_dbus_connection_signal_subscribe(
        bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        kServerName, G_DBUS_SIGNAL_FLAGS_NONE, server_changed, weak,
        [](gpointer data) { delete static_cast<std::weak_ptr<Session>*>(data); });
  }

  static void server_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, gpointer data) {
    std::shared_ptr<Session> session = static_cast<std::weak_ptr<Session>*>(data)->lock();
    if (!session) return;
    const gchar* old_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", nullptr, &old_owner, nullptr);
    // A server that starts where none was has not been asked yet anyway.
    if (old_owner == nullptr || *old_owner == '\0') return;
    ++session->server_generation;
    if (session->markup != Markup::Asking) session->markup = Markup::Unknown;
  }

  void ask_markup() {
    markup = Markup::Asking;
    auto* request = new std::pair<std::shared_ptr<Session>, unsigned>(shared_from_this(), server_generation);
    g_dbus_connection_call(bus.get(), kServerName, kServerPath, kServerInterface, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr, markup_answered,
                           request);
  }

  static void markup_answered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::pair<std::shared_ptr<Session>, unsigned>> request(
        static_cast<std::pair<std::shared_ptr<Session>, unsigned>*>(data));
    Session& session = *request->first;
    GError* raw_error = nullptr;
    GVariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    GErrorOwner error(raw_error);
    // The answer of a connection that has since closed: the new one asks for itself.
    if (G_DBUS_CONNECTION(source) != session.bus.get()) return;
    if (request->second != session.server_generation) {
      session.ask_markup();
      return;
    }
    if (error && (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                  g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))) {
      // No server: the held notifications could not be delivered; a later one asks again.
      session.markup = Markup::Unknown;
      session.waiting.clear();
      return;
    }
    // A server that cannot say is taken to render markup: escaped text at worst shows its entities.
    session.markup = reply && !lists_body_markup(reply.get()) ? Markup::Plain : Markup::Rendered;
    session.send_waiting();
  }

  static void connected(GObject*, GAsyncResult* result, gpointer data) {
    // The callback holds the session, so it outlives a notifier destroyed meanwhile.
    std::unique_ptr<std::shared_ptr<Session>> holder(static_cast<std::shared_ptr<Session>*>(data));
    Session& session = **holder;
    session.connecting = false;
    session.bus.reset(g_bus_get_finish(result, nullptr));
    // Without a bus the waiting notifications are dropped; a later one tries again.
    if (!session.bus) {
      session.waiting.clear();
      return;
    }
    session.watch_server_changes();
    session.ask_markup();
  }
};

DesktopNotifier::DesktopNotifier() : session_(std::make_shared<Session>()) {}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::show(const FreedesktopNotify& notify) {
  Session& session = *session_;
  if (session.bus && g_dbus_connection_is_closed(session.bus.get())) {
    if (session.owner_subscription != 0)
      g_dbus_connection_signal_unsubscribe(session.bus.get(), session.owner_subscription);
    session.owner_subscription = 0;
    session.bus.reset();
    session.markup = Session::Markup::Unknown;
  }
  if (session.bus && (session.markup == Session::Markup::Rendered || session.markup == Session::Markup::Plain)) {
    session.send(notify);
    return;
  }
  session.waiting.push_back(notify);
  if (session.bus) {
    if (session.markup == Session::Markup::Unknown) session.ask_markup();
    return;
  }
  // Even reaching the bus is asynchronous: the first use may have to connect.
  if (!session.connecting) {
    session.connecting = true;
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, Session::connected, new std::shared_ptr<Session>(session_));
  }
}

}  // namespace mirvel::platform::gtk
