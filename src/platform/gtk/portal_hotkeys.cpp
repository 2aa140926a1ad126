/*
 * Keeps a list of wanted hot keys and mirrors it into a portal session. Registering and
 * unregistering only edit the list and queue one idle callback, which ends the old session and
 * then runs two requests in turn, CreateSession and BindShortcuts, each under an answer timer.
 * Signals of the bound session are matched by session path and shortcut id and become presses and
 * releases. A failed request, a late answer or a session closed by the desktop all end in one
 * refusal, after which no session is started again. Callbacks hold the facility's raw address, so
 * they must be detached before it goes.
 */
#include "platform/gtk/portal_hotkeys.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/gtk/key_symbols.h"
#include "platform/gtk/portal_paths.h"
#include "platform/gtk/private_session_bus.h"
#include "platform/gtk/shortcut_texts.h"
#include "platform/gtk/tray_glib_handles.h"

namespace mirvel::platform::gtk {

namespace {

constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRegistryInterface = "org.freedesktop.host.portal.Registry";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// Start-up waits this long at most for the portal, which the bus may have to
// start first; everything after the first answer is asynchronous.
constexpr int kProbeTimeoutMs = 5000;

PortalHotKeys* self_of(gpointer data) { return static_cast<PortalHotKeys*>(data); }

void on_shortcut_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                        GVariant* parameters, gpointer self) {
  self_of(self)->shortcut_signal(member, parameters);
}

void on_session_closed(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant*,
                       gpointer self) {
  self_of(self)->session_closed(path);
}

// Separates errors that mean nobody will answer (no owner for the name, a service that failed to
// start, a timeout) from errors a running portal sends back. An unknown-method error, for
// instance, gives false, so register_application goes on.
bool portal_missing(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_FAILED);
}

// The portal learns the application id from a host program's first call on
// the connection. A portal too old for the registry, or one that already
// knows us, says so with an error that changes nothing.
Result<void> register_application(GDBusConnection* bus, const std::string& app_identifier) {
  GError* raw_error = nullptr;
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  // The reply's content is not used; only an error that portal_missing recognises stops here,
  // which spares a second wait on an absent portal.
  GVariantRef reply(g_dbus_connection_call_sync(bus, kPortalBusName, kPortalObjectPath, kRegistryInterface, "Register",
                                                g_variant_new("(@sa{sv})", new_text_value(app_identifier), &options),
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, &raw_error));
  GErrorOwner error(raw_error);
  if (error && portal_missing(error.get())) return make_error(std::string("no desktop portal: ") + error->message);
  return {};
}

Result<void> ask_shortcuts_version(GDBusConnection* bus) {
  GError* raw_error = nullptr;
  GVariantRef reply(
      g_dbus_connection_call_sync(bus, kPortalBusName, kPortalObjectPath, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
                                  G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, &raw_error));
  GErrorOwner error(raw_error);
  if (!reply) return make_error(std::string("the desktop portal offers no global shortcuts: ") + error->message);
  GVariant* boxed = nullptr;
  g_variant_get(reply.get(), "(v)", &boxed);
  GVariantRef version(boxed);
  if (!g_variant_is_of_type(version.get(), G_VARIANT_TYPE_UINT32) || g_variant_get_uint32(version.get()) == 0)
    return make_error("the desktop portal offers no usable global shortcuts");
  return {};
}

// Gives an empty string when neither type is found; session_created then refuses, since an empty
// string is no object path.
std::string session_handle_of(GVariant* results) {
  // Documented as a string; an object path is taken as well.
  for (const GVariantType* type : {G_VARIANT_TYPE_STRING, G_VARIANT_TYPE_OBJECT_PATH}) {
    GVariantRef value(g_variant_lookup_value(results, "session_handle", type));
    if (value) return g_variant_get_string(value.get(), nullptr);
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<PortalHotKeys>> PortalHotKeys::connect(const HotKeyOwner& owner, Deliver deliver,
                                                              Refused refused, std::chrono::milliseconds answer_wait) {
  // A connection of our own: the registration must be its first portal call,
  // whatever else in the process has asked a portal on the shared one.
  auto bus = open_private_session_bus();
  if (!bus) return bus.error();
  // Registration has to come before the version query, which would otherwise be the connection's
  // first portal call.
  if (auto registered = register_application(bus->get(), owner.app_identifier); !registered) {
    close_private_session_bus(*bus);
    return registered.error();
  }
  if (auto offered = ask_shortcuts_version(bus->get()); !offered) {
    close_private_session_bus(*bus);
    return offered.error();
  }
  std::unique_ptr<PortalHotKeys> facility(new PortalHotKeys(std::move(bus).value(), owner.product_name,
                                                            std::move(deliver), std::move(refused), answer_wait));
  // The member is left open, so shortcut_signal sorts the signals by name. The subscription
  // outlives any one session and holds the facility's address, which stays the same when the
  // unique_ptr is handed to the caller.
  facility->shortcut_signals_ = g_dbus_connection_signal_subscribe(
      facility->bus_.get(), kPortalBusName, kShortcutsInterface, nullptr, kPortalObjectPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_shortcut_signal, facility.get(), nullptr);
  return facility;
}

PortalHotKeys::PortalHotKeys(GRef<GDBusConnection> bus, std::string product_name, Deliver deliver, Refused refused,
                             std::chrono::milliseconds answer_wait)
    : bus_(std::move(bus)),
      product_name_(std::move(product_name)),
      deliver_(std::move(deliver)),
      on_refused_(std::move(refused)),
      answer_wait_(answer_wait) {}

PortalHotKeys::~PortalHotKeys() {
  // A queued idle callback holds this object's raw address and would run on freed memory if left
  // in place. The connection is closed last because the steps before it still use it.
  if (rebind_source_ != 0) g_source_remove(rebind_source_);
  end_session();
  g_dbus_connection_signal_unsubscribe(bus_.get(), shortcut_signals_);
  // The portal also ends every session of a connection that closes.
  close_private_session_bus(bus_);
}

HotKeyResult PortalHotKeys::register_key(const HotKey& key) {
  auto keysym = keysym_for_code(key.key_code);
  if (!keysym) return {HotKeyStatus::Failed, "unknown key code " + key.key_code};
  const char* keysym_name = gdk_keyval_name(*keysym);
  if (keysym_name == nullptr) return {HotKeyStatus::Failed, "the key " + key.key_code + " has no key symbol name"};
  // Both the id and the combination must be new. With id 1 held for some combination, id 2 for the
  // same one is turned away, and so is id 1 for another.
  const bool taken_here = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return entry.key.id == key.id || (entry.key.modifiers == key.modifiers && entry.key.key_code == key.key_code);
  });
  if (taken_here) return {HotKeyStatus::AlreadyRegistered, {}};
  entries_.push_back(Entry{key, portal_shortcut_id(key), preferred_trigger(key.modifiers, keysym_name)});
  schedule_rebind();
  return {};
}

HotKeyResult PortalHotKeys::unregister_key(const HotKey& key) {
  auto found =
      std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.key.id == key.id; });
  if (found == entries_.end()) return {HotKeyStatus::Failed, "the hot key is not registered"};
  entries_.erase(found);
  schedule_rebind();
  return {};
}

std::vector<HotKey> PortalHotKeys::keys() const {
  std::vector<HotKey> keys;
  keys.reserve(entries_.size());
  for (const Entry& entry : entries_) keys.push_back(entry.key);
  return keys;
}

void PortalHotKeys::schedule_rebind() {
  // One queued callback serves all changes made before it runs: three registrations in one turn
  // give one session with three shortcuts. After a refusal the list still changes, but nothing is
  // queued.
  if (refused_ || rebind_source_ != 0) return;
  rebind_source_ = g_idle_add(&PortalHotKeys::rebind_now, this);
}

gboolean PortalHotKeys::rebind_now(gpointer self) {
  auto* facility = self_of(self);
  // Cleared first, because this source ends on return; a stale id would keep schedule_rebind from
  // queueing again.
  facility->rebind_source_ = 0;
  facility->end_session();
  if (!facility->entries_.empty()) facility->start_session();
  return G_SOURCE_REMOVE;
}

// Starts the wait afresh, so CreateSession and BindShortcuts each get the full time; the default
// of 10 seconds becomes 10000 ms.
void PortalHotKeys::await_answer() {
  stop_awaiting_answer();
  answer_timer_ = g_timeout_add(static_cast<guint>(answer_wait_.count()), &PortalHotKeys::answer_overdue, this);
}

void PortalHotKeys::stop_awaiting_answer() {
  if (answer_timer_ != 0) g_source_remove(answer_timer_);
  answer_timer_ = 0;
}

gboolean PortalHotKeys::answer_overdue(gpointer self) {
  // A desktop that took the request and then says nothing would leave the
  // shortcut dead without a word; the refusal falls back and says so.
  auto* facility = self_of(self);
  // Forgotten before refusing, since refuse reaches stop_awaiting_answer, which would otherwise
  // remove the source that is running now.
  facility->answer_timer_ = 0;
  facility->refuse("the desktop portal did not answer");
  return G_SOURCE_REMOVE;
}

void PortalHotKeys::start_session() {
  // Separate from the request's own token: in a process that has drawn none yet, the session takes
  // mirvel_1 and the CreateSession request mirvel_2. The lambda may hold it by reference because
  // PortalRequest::start calls it before returning.
  const std::string session_token = next_portal_token();
  await_answer();
  request_ = PortalRequest::start(
      bus_.get(), kShortcutsInterface, "CreateSession",
      [&session_token](const std::string& token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
        return g_variant_new("(a{sv})", &options);
      },
      [this](Result<GVariantRef> results) { session_created(std::move(results)); });
}

void PortalHotKeys::session_created(Result<GVariantRef> results) {
  stop_awaiting_answer();
  // This runs inside the request's own answer, which PortalRequest::finish has moved out of the
  // object, so the request can be destroyed here and request_ is free for the next one.
  request_.reset();
  if (!results) {
    refuse(results.error().message);
    return;
  }
  std::string session = session_handle_of(results->get());
  if (!g_variant_is_object_path(session.c_str())) {
    refuse("the desktop portal gave no session");
    return;
  }
  session_path_ = std::move(session);
  // Listened for before binding, so that a session the desktop closes while BindShortcuts is
  // pending is noticed as well.
  session_signals_ =
      g_dbus_connection_signal_subscribe(bus_.get(), kPortalBusName, kSessionInterface, "Closed", session_path_.c_str(),
                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_session_closed, this, nullptr);
  const std::string description = "Show " + product_name_;
  await_answer();
  request_ = PortalRequest::start(
      bus_.get(), kShortcutsInterface, "BindShortcuts",
      [this, &description](const std::string& token) {
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        // The list is read now, not as it was when CreateSession left. A change made since then
        // has also queued a rebind, which replaces this session.
        for (const Entry& entry : entries_) {
          GVariantBuilder properties;
          g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
          g_variant_builder_add(&properties, "{sv}", "description", new_text_value(description));
          g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(entry.trigger.c_str()));
          g_variant_builder_add(&shortcuts, "(sa{sv})", entry.shortcut_id.c_str(), &properties);
        }
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        // No parent window: ours is an X11 window the Wayland desktop cannot name.
        return g_variant_new("(oa(sa{sv})sa{sv})", session_path_.c_str(), &shortcuts, "", &options);
      },
      [this](Result<GVariantRef> results) { bind_answered(std::move(results)); });
}

void PortalHotKeys::bind_answered(Result<GVariantRef> results) {
  stop_awaiting_answer();
  request_.reset();
  if (!results) {
    refuse(results.error().message);
    return;
  }
  // Bound. The user may have chosen other keys than the preferred ones; the
  // activations name the shortcut id either way.
}

void PortalHotKeys::shortcut_signal(const char* member, GVariant* parameters) {
  if (member == nullptr || session_path_.empty()) return;
  const std::string_view name(member);
  const bool activated = name == "Activated";
  if (!activated && name != "Deactivated") return;
  // Checked before unpacking, because g_variant_get requires a matching type. The two strings are
  // borrowed from parameters and are used only within this call.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  const gchar* session = nullptr;
  const gchar* shortcut_id = nullptr;
  g_variant_get(parameters, "(&o&st@a{sv})", &session, &shortcut_id, nullptr, nullptr);
  // Another session's signal, an earlier one of ours among them.
  if (session_path_ != session) return;
  for (Entry& entry : entries_) {
    if (entry.shortcut_id != shortcut_id) continue;
    // An activation while down is the same press (a repeat, or a second
    // trigger the user gave it); a deactivation without one ends nothing.
    if (entry.down == activated) return;
    // For the sequence Activated, Activated, Deactivated, Deactivated, down turns true at the
    // first and false at the third, so one press and one release are delivered.
    entry.down = activated;
    // Nothing touches the entry after this: a receiver that unregisters a key shifts or removes
    // elements of entries_.
    deliver_(entry.key.id, activated ? KeyState::Pressed : KeyState::Released);
    return;
  }
}

// A Closed for an earlier session is ignored by its path; for the current one the refusal is final
// and no new session is tried.
void PortalHotKeys::session_closed(const char* session_path) {
  if (session_path == nullptr || session_path_ != session_path) return;
  refuse("the desktop closed the shortcuts session");
}

void PortalHotKeys::end_session() {
  stop_awaiting_answer();
  request_.reset();
  // Dropped before Close is sent, so that the end we ask for ourselves cannot come back through
  // session_closed as a refusal.
  if (session_signals_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), session_signals_);
  session_signals_ = 0;
  if (!session_path_.empty()) {
    // Sent without a callback, as the result would change nothing. NO_AUTO_START keeps it from
    // starting a portal that is no longer running.
    g_dbus_connection_call(bus_.get(), kPortalBusName, session_path_.c_str(), kSessionInterface, "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
  }
  session_path_.clear();
  // A release of the old session will not come.
  for (Entry& entry : entries_) entry.down = false;
}

// The callback comes last, when the session, timer and queued rebind are gone and refused_ is set,
// so a registration made from inside it queues nothing. entries_ is kept for keys().
void PortalHotKeys::refuse(const std::string& reason) {
  if (refused_) return;
  end_session();
  refused_ = true;
  if (rebind_source_ != 0) g_source_remove(rebind_source_);
  rebind_source_ = 0;
  if (on_refused_) on_refused_(reason);
}

}  // namespace mirvel::platform::gtk
