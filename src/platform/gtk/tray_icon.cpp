/*
 * Puts the tray icon on screen by one of two routes: an item exported on a private session bus
 * connection, or a GTK status icon while no host shows that item. Creation exports the menu and
 * the item, then starts the registration, whose reports switch between the routes through
 * hosted_changed(). Menu choices from either route meet in one relay. Without a bus only the
 * status icon is used, and without a display only the bus item.
 */
#include "platform/gtk/tray_icon.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "platform/gtk/dbus_menu_server.h"
#include "platform/gtk/status_notifier_item.h"
#include "platform/gtk/status_notifier_registration.h"
#include "platform/gtk/status_notifier_values.h"
#include "platform/gtk/tray_glib_handles.h"
#include "platform/gtk/tray_gtk_menu.h"
#include "platform/gtk/tray_selection_relay.h"
#include "platform/gtk/tray_status_icon.h"

namespace mirvel::platform::gtk {
namespace {

constexpr const char* kMenuPath = "/MenuBar";

// Process id plus a running number, such as "4242-1" and then "4242-2"; the atomic counter keeps
// ids distinct across threads.
std::string assign_tray_id() {
  static std::atomic<unsigned> counter{0};
  return std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// A connection of the icon's own: its bus name and object paths cannot clash
// with anything else in the process, and closing it is a clean goodbye.
GRef<GDBusConnection> open_session_connection(std::string& failure) {
  // One error variable serves both steps, because the second runs only if the first succeeded.
  GError* raw_error = nullptr;
  GText address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GDBusConnection* connection = nullptr;
  if (address) {
    // The message bus flag makes GLib introduce itself to the bus, without which no names could be
    // owned. Both calls block.
    connection = g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error);
  }
  if (connection == nullptr) {
    GErrorOwner error(raw_error);
    failure = error ? error->message : "no session bus";
  }
  return GRef<GDBusConnection>(connection);
}

Result<void> check_icon(const Image& icon) {
  // Checked separately because the conversion accepts an empty image.
  if (icon.width() == 0 || icon.height() == 0) return make_error("the tray icon has no pixels");
  // Only the outcome matters here; the converted pixels are thrown away.
  auto converted = rgba_to_argb32_big_endian(icon);
  if (!converted) return converted.error();
  return {};
}

}  // namespace

// Lives on the heap at a fixed address, since callbacks keep raw pointers to it and to its relay.
struct TrayIcon::Parts {
  Parts(const TraySpec& tray_settings, std::function<void(const std::string&)> on_select)
      : settings(tray_settings), relay(std::move(on_select)) {}

  ~Parts() {
    // The watcher forgets the item as soon as its name is given back.
    registration.reset();
    // The exported objects go while their connection is still there. The relay, as a member,
    // outlives the menus reset below.
    item.reset();
    menu_server.reset();
    if (connection) g_dbus_connection_close(connection.get(), nullptr, nullptr, nullptr);
    status_icon.reset();
    popup_menu.reset();
  }

  // The fallback is created at the first false and then kept: a later true merely hides it, and
  // another false shows the same icon again. Without a display there is none.
  void hosted_changed(bool now_hosted) {
    hosted = now_hosted;
    if (!now_hosted && !status_icon && gdk_display_get_default() != nullptr) {
      auto created = TrayStatusIcon::create(settings, relay);
      // The icon was checked when the tray was created; nothing else can fail here.
      if (created) status_icon = std::move(created.value());
    }
    if (status_icon) status_icon->set_visible(!now_hosted);
  }

  void popup() {
    if (popup_menu) popup_menu->popup();
  }

  TraySpec settings;
  TraySelectionRelay relay;
  GRef<GDBusConnection> connection;
  std::unique_ptr<DbusMenuServer> menu_server;
  std::unique_ptr<StatusNotifierItem> item;
  std::unique_ptr<StatusNotifierRegistration> registration;
  // For hosts that ask the item to show its menu instead of drawing it.
  std::unique_ptr<TrayGtkMenu> popup_menu;
  std::unique_ptr<TrayStatusIcon> status_icon;
  bool hosted = false;
};

TrayIcon::TrayIcon(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

TrayIcon::~TrayIcon() = default;

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(const TraySpec& settings,
                                                   std::function<void(const std::string& item_id)> on_select) {
  if (auto checked = check_icon(settings.icon); !checked) {
    return make_error("Unable to create the tray icon: " + checked.error().message);
  }
  auto parts = std::make_unique<Parts>(settings, std::move(on_select));
  // Must come before the bus name is derived. From here on parts->settings is the copy to use, as
  // the caller's id may be empty.
  if (parts->settings.id.empty()) parts->settings.id = assign_tray_id();
  const bool has_display = gdk_display_get_default() != nullptr;
  if (has_display) parts->popup_menu = std::make_unique<TrayGtkMenu>(parts->settings.menu, parts->relay);

  std::string bus_failure;
  parts->connection = open_session_connection(bus_failure);
  if (!parts->connection) {
    if (!has_display) {
      return make_error("Unable to create the tray icon: no display and no session bus (" + bus_failure + ")");
    }
    // No registration will ever report in this case, so the fallback is requested directly.
    parts->hosted_changed(false);
    return std::unique_ptr<TrayIcon>(new TrayIcon(std::move(parts)));
  }

  // Stays valid when parts is moved into the TrayIcon, because only the owning pointer moves.
  Parts* self = parts.get();
  auto menu_server = DbusMenuServer::create(parts->connection.get(), kMenuPath, parts->settings.menu,
                                            [self](const std::string& id) { self->relay.deliver(id); });
  // Returning early destroys parts, whose destructor copes with members not yet set.
  if (!menu_server) return menu_server.error();
  parts->menu_server = std::move(menu_server.value());

  const char* program_name = g_get_prgname();
  // The program name can be the same for several icons; the bus name below uses the tray id
  // instead.
  StatusNotifierItemValues values{
      .id = program_name != nullptr ? program_name : parts->settings.id,
      .title = parts->settings.tooltip,
      .tool_tip_title = parts->settings.tooltip,
      .icon = parts->settings.icon,
      .item_is_menu = parts->settings.menu_on_left_click,
      .menu_path = kMenuPath,
  };
  StatusNotifierItem::Handlers handlers{
      .activate =
          [self](gint32, gint32) {
            // With the setting off, a primary click does nothing here. The click position is
            // ignored because the menu opens at the pointer.
            if (self->settings.menu_on_left_click) self->popup();
          },
      .context_menu = [self](gint32, gint32) { self->popup(); },
  };
  auto item = StatusNotifierItem::create(parts->connection.get(), values, std::move(handlers));
  if (!item) return item.error();
  parts->item = std::move(item.value());

  // Started last, so the item and its menu already answer when a host learns the name. Reports
  // come later from the main context, so shown() can still be Nowhere right after creation.
  parts->registration = StatusNotifierRegistration::start(
      parts->connection.get(), status_notifier_bus_name(parts->settings.id),
      [self](bool hosted) { self->hosted_changed(hosted); });
  return std::unique_ptr<TrayIcon>(new TrayIcon(std::move(parts)));
}

// The hosted item takes precedence. A status icon that exists may be hidden, hence the visibility
// check, which tells what was requested and not whether a panel really displays it.
TrayIcon::Shown TrayIcon::shown() const {
  if (parts_->hosted) return Shown::StatusNotifierItem;
  if (parts_->status_icon) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (gtk_status_icon_get_visible(parts_->status_icon->widget())) return Shown::StatusIcon;
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  return Shown::Nowhere;
}

// Empty when the icon was created without a bus connection.
std::string TrayIcon::bus_name() const {
  return parts_->registration ? parts_->registration->bus_name() : std::string();
}

}  // namespace mirvel::platform::gtk
