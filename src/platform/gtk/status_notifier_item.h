// The tray icon as a StatusNotifierItem object (org.kde.StatusNotifierItem at
// /StatusNotifierItem) on a bus connection. It only answers the host's
// questions; owning the bus name and registering with the watcher is
// StatusNotifierRegistration's job. Nothing published here changes after
// creation, so no change signals are sent.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/gtk/tray_glib_handles.h"
#include "util/image.h"
#include "util/result.h"

namespace mirvel::platform::gtk {

inline constexpr const char* kStatusNotifierItemPath = "/StatusNotifierItem";

struct StatusNotifierItemValues {
  std::string id;
  std::string title;
  std::string tool_tip_title;
  Image icon;
  // The host opens the menu on a primary click too.
  bool item_is_menu = true;
  std::string menu_path;
};

class StatusNotifierItem {
 public:
  // A host that draws no exported menu asks the item itself, with the
  // screen position of the click.
  using PointerHandler = std::function<void(gint32 x, gint32 y)>;
  struct Handlers {
    PointerHandler activate;      // primary click
    PointerHandler context_menu;  // secondary click
  };

  static Result<std::unique_ptr<StatusNotifierItem>> create(GDBusConnection* connection,
                                                            const StatusNotifierItemValues& values, Handlers handlers);
  ~StatusNotifierItem();

  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Bus entry points (public for the vtable of dbus_object_export.h).
  void handle_call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation);
  GVariant* property(const gchar* name) const;

 private:
  StatusNotifierItem(GDBusConnection* connection, const StatusNotifierItemValues& values, GVariantRef icon_pixmap,
                     Handlers handlers);

  GDBusConnection* connection_;
  std::string id_;
  std::string title_;
  bool item_is_menu_;
  std::string menu_path_;
  GVariantRef icon_pixmap_;
  GVariantRef tool_tip_;
  Handlers handlers_;
  guint registration_ = 0;
};

}  // namespace mirvel::platform::gtk
