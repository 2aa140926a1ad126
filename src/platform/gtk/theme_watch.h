// Follows GTK's light or dark look: the application's dark preference or a
// theme whose name marks it dark. Reports only real changes of the result.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "platform/backend.h"
#include "platform/gtk/glib_owners.h"

namespace mirvel::platform::gtk {

class ThemeWatch {
 public:
  using Sink = std::function<void(Theme theme)>;

  // Watches the default screen's settings; GTK must be started.
  explicit ThemeWatch(Sink sink);
  ThemeWatch(const ThemeWatch&) = delete;
  ThemeWatch& operator=(const ThemeWatch&) = delete;

  Theme current() const { return theme_; }

 private:
  static void on_setting(GObject* settings, GParamSpec* property, gpointer self);

  GtkSettings* settings_;
  Sink sink_;
  Theme theme_;
  SignalConnection prefer_dark_signal_, theme_name_signal_;
};

// "Adwaita-dark", "Adwaita:dark" (a variant named in the setting) and the like.
bool theme_name_is_dark(std::string_view name);

}  // namespace mirvel::platform::gtk
