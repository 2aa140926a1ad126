/*
 * Derives light or dark from two GTK settings and recomputes it whenever either one notifies. The
 * result is cached, and the sink runs only when it differs; the starting value is available from
 * current() and is not sent.
 */
#include "platform/gtk/theme_watch.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace mirvel::platform::gtk {

namespace {

Theme theme_of(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  // g_object_get returned a copy of the name, freed here on return.
  const GText owned(name);
  const bool dark = prefer_dark != FALSE || (name != nullptr && theme_name_is_dark(name));
  return dark ? Theme::Dark : Theme::Light;
}

}  // namespace

bool theme_name_is_dark(std::string_view name) {
  // Keeps the subtraction below from wrapping around on short names.
  if (name.size() < 5) return false;
  std::string tail(name.substr(name.size() - 5));
  // Case is ignored, so "Adwaita-Dark" counts as dark. The unsigned char parameter matters because
  // std::tolower is undefined for negative values.
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == "-dark" || tail == ":dark";
}

ThemeWatch::ThemeWatch(Sink sink)
    : settings_(gtk_settings_get_default()), sink_(std::move(sink)), theme_(theme_of(settings_)) {
  prefer_dark_signal_ =
      connect_signal(settings_, "notify::gtk-application-prefer-dark-theme", &ThemeWatch::on_setting, this);
  theme_name_signal_ = connect_signal(settings_, "notify::gtk-theme-name", &ThemeWatch::on_setting, this);
}

void ThemeWatch::on_setting(GObject*, GParamSpec*, gpointer raw) {
  auto* self = static_cast<ThemeWatch*>(raw);
  // Both settings are read again, since either can keep the result dark when the other changes.
  const Theme theme = theme_of(self->settings_);
  if (theme == self->theme_) return;
  self->theme_ = theme;
  if (self->sink_) self->sink_(theme);
}

}  // namespace mirvel::platform::gtk
