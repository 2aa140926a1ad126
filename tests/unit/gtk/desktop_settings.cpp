/*
 * Changes go straight into the process's default GtkSettings and GdkDisplay, so windows already
 * open are affected too; the scale call needs an X11 display.
 */
#include "desktop_settings.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace mirvel::platform::gtk::testing {

void set_prefer_dark_theme(bool dark) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

void set_theme_name(const char* name) { g_object_set(gtk_settings_get_default(), "gtk-theme-name", name, nullptr); }

void set_window_scale(int scale) { gdk_x11_display_set_window_scale(gdk_display_get_default(), scale); }

}  // namespace mirvel::platform::gtk::testing
