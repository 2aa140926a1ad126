#include "platform/gtk/tray_gtk_menu.h"

#include <string>

namespace mirvel::platform::gtk {

struct TrayGtkMenu::Entry {
  std::string id;
  TraySelectionRelay* relay;
};

namespace {

void on_entry_activated(GtkMenuItem*, gpointer data) {
  auto* entry = static_cast<TrayGtkMenu::Entry*>(data);
  entry->relay->deliver(entry->id);
}

}  // namespace

TrayGtkMenu::TrayGtkMenu(const std::vector<TrayMenuItemSpec>& entries, TraySelectionRelay& relay)
    : menu_(GTK_MENU(gtk_menu_new())) {
  // The menu is ours alone: sink the floating reference and hold it.
  g_object_ref_sink(menu_);
  for (const TrayMenuItemSpec& source : entries) {
    // A plain label: no mnemonic parsing, so "_" stays visible.
    GtkWidget* item = gtk_menu_item_new_with_label(source.text.c_str());
    gtk_widget_set_sensitive(item, source.enabled);
    auto& entry = entries_.emplace_back(std::make_unique<Entry>(Entry{source.id, &relay}));
    g_signal_connect(item, "activate", G_CALLBACK(on_entry_activated), entry.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    gtk_widget_show(item);
  }
}

TrayGtkMenu::~TrayGtkMenu() {
  // Destroying disconnects the entries' handlers before their data goes.
  gtk_widget_destroy(GTK_WIDGET(menu_));
  g_object_unref(menu_);
}

void TrayGtkMenu::popup() {
  GdkEvent* trigger = gtk_get_current_event();
  if (trigger != nullptr) {
    gtk_menu_popup_at_pointer(menu_, trigger);
    gdk_event_free(trigger);
    return;
  }
  // A request from the bus comes with no input event; the older call places
  // the menu at the pointer without one.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_menu_popup(menu_, nullptr, nullptr, nullptr, nullptr, 0, gtk_get_current_event_time());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace mirvel::platform::gtk
