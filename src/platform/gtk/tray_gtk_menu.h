// The tray menu as a GTK popup menu, for the status-icon fallback and for
// hosts that ask the item to show its menu itself. Needs an open display.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "platform/backend.h"
#include "platform/gtk/tray_selection_relay.h"

namespace mirvel::platform::gtk {

class TrayGtkMenu {
 public:
  // Every activated entry's id goes to `relay`, which must outlive the menu.
  TrayGtkMenu(const std::vector<TrayMenuItemSpec>& entries, TraySelectionRelay& relay);
  ~TrayGtkMenu();

  TrayGtkMenu(const TrayGtkMenu&) = delete;
  TrayGtkMenu& operator=(const TrayGtkMenu&) = delete;

  // Opens the menu at the pointer, tied to the event being handled when
  // there is one.
  void popup();

  GtkMenu* widget() const { return menu_; }

  // What an entry's "activate" handler needs (public for the C callback).
  struct Entry;

 private:
  GtkMenu* menu_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace mirvel::platform::gtk
