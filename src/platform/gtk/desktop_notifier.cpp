#include "platform/gtk/desktop_notifier.h"

#include <algorithm>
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

// Servers that never say a notification closed would otherwise grow the list
// of our notifications without end; the oldest are forgotten first.
constexpr std::size_t kRememberedNotifications = 256;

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

  // A notification the server said it shows, by the unique bus name of the
  // server that answered: only that server may act on it.
  struct Shown {
    std::uint32_t id;
    std::string server;
    std::string activation_token;
  };
  std::vector<Shown> shown;
  std::vector<guint> server_subscriptions;
  Clicked clicked;

  ~Session() { unsubscribe(); }

  void unsubscribe() {
    if (!bus) return;
    if (owner_subscription != 0) g_dbus_connection_signal_unsubscribe(bus.get(), owner_subscription);
    owner_subscription = 0;
    for (guint subscription : server_subscriptions) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    server_subscriptions.clear();
  }

  void send(FreedesktopNotify notify) {
    if (markup == Markup::Rendered) notify.body = markup_escaped(notify.body);
    GVariantRef arguments = notify_arguments(notify);
    GRef<GDBusMessage> message(g_dbus_message_new_method_call(kServerName, kServerPath, kServerInterface, "Notify"));
    g_dbus_message_set_body(message.get(), arguments.get());
    // Sent as a message, so the answer tells which server holds the id.
    g_dbus_connection_send_message_with_reply(bus.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                              kNotifyTimeoutMs, nullptr, nullptr, notify_answered,
                                              new std::weak_ptr<Session>(weak_from_this()));
  }

  static void notify_answered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::weak_ptr<Session>> weak(static_cast<std::weak_ptr<Session>*>(data));
    GRef<GDBusMessage> reply(
        g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, nullptr));
    std::shared_ptr<Session> session = weak->lock();
    if (!session || !reply || G_DBUS_CONNECTION(source) != session->bus.get()) return;
    GVariant* body = g_dbus_message_get_body(reply.get());
    const gchar* server = g_dbus_message_get_sender(reply.get());
    if (g_dbus_message_get_message_type(reply.get()) != G_DBUS_MESSAGE_TYPE_METHOD_RETURN || body == nullptr ||
        !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)")) || server == nullptr)
      return;
    guint32 id = 0;
    g_variant_get(body, "(u)", &id);
    session->remember(id, server);
  }

  void remember(std::uint32_t id, std::string server) {
    forget(id, server);
    if (shown.size() >= kRememberedNotifications) shown.erase(shown.begin());
    shown.push_back({id, std::move(server), {}});
  }

  Shown* find(std::uint32_t id, std::string_view server) {
    auto found = std::find_if(shown.begin(), shown.end(),
                              [&](const Shown& entry) { return entry.id == id && entry.server == server; });
    return found == shown.end() ? nullptr : &*found;
  }

  void forget(std::uint32_t id, std::string_view server) {
    std::erase_if(shown, [&](const Shown& entry) { return entry.id == id && entry.server == server; });
  }

  // Signals of the server about our notifications. Each is believed only
  // from the unique name that answered the Notify for that id, checked here
  // rather than left to the bus: not every GLib filters a signal sent
  // straight to this connection by the owner of a well-known name.
  void watch_notifications() {
    for (const char* signal : {"ActionInvoked", "ActivationToken", "NotificationClosed"}) {
      auto* weak = new std::weak_ptr<Session>(weak_from_this());
      server_subscriptions.push_back(g_dbus_connection_signal_subscribe(
          bus.get(), nullptr, kServerInterface, signal, kServerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, server_signal,
          weak, [](gpointer data) { delete static_cast<std::weak_ptr<Session>*>(data); }));
    }
  }

  static void server_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal,
                            GVariant* parameters, gpointer data) {
    std::shared_ptr<Session> session = static_cast<std::weak_ptr<Session>*>(data)->lock();
    if (!session || sender == nullptr) return;
    const std::string_view name(signal);
    guint32 id = 0;
    if (name == "NotificationClosed") {
      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
      g_variant_get(parameters, "(uu)", &id, nullptr);
      session->forget(id, sender);
      return;
    }
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    const gchar* text = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &text);
    Shown* entry = session->find(id, sender);
    if (entry == nullptr) return;
    if (name == "ActivationToken") {
      entry->activation_token = text;
      return;
    }
    if (std::string_view(text) != "default") return;
    // Taken out before the call, so a second click needs a new token.
    const std::string token = std::exchange(entry->activation_token, {});
    if (session->clicked) session->clicked(token);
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
    // Its ids went with it.
    session->shown.clear();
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
    session.watch_notifications();
    session.ask_markup();
  }
};

DesktopNotifier::DesktopNotifier(Clicked clicked) : session_(std::make_shared<Session>()) {
  session_->clicked = std::move(clicked);
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::show(const FreedesktopNotify& notify) {
  Session& session = *session_;
  if (session.bus && g_dbus_connection_is_closed(session.bus.get())) {
    session.unsubscribe();
    session.shown.clear();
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
