// The XEmbed tray icon used when no StatusNotifierItem watcher is on the
// bus: a GTK status icon with the icon's pixels, the tooltip and the popup
// menu on left and right click. Needs an open display.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "platform/backend.h"
#include "platform/gtk/tray_gtk_menu.h"
#include "platform/gtk/tray_selection_relay.h"
#include "util/result.h"

namespace mirvel::platform::gtk {

// A pixbuf holding a copy of the image's RGBA pixels.
Result<GdkPixbuf*> pixbuf_from_image(const Image& image);

class TrayStatusIcon {
 public:
  // Starts hidden. `relay` must outlive the icon.
  static Result<std::unique_ptr<TrayStatusIcon>> create(const TraySpec& settings, TraySelectionRelay& relay);
  ~TrayStatusIcon();

  TrayStatusIcon(const TrayStatusIcon&) = delete;
  TrayStatusIcon& operator=(const TrayStatusIcon&) = delete;

  void set_visible(bool visible);

  GtkStatusIcon* widget() const { return icon_; }
  TrayGtkMenu& menu() { return menu_; }
  bool opens_menu_on_left_click() const { return menu_on_left_click_; }

 private:
  TrayStatusIcon(GtkStatusIcon* icon, const TraySpec& settings, TraySelectionRelay& relay);

  GtkStatusIcon* icon_;
  TrayGtkMenu menu_;
  bool menu_on_left_click_;
};

}  // namespace mirvel::platform::gtk
