// What the desktop's settings daemon changes for every GTK program: the look
// and the window scale. Call on the loop thread.
#pragma once

namespace mirvel::platform::gtk::testing {

void set_prefer_dark_theme(bool dark);
void set_theme_name(const char* name);
// What GDK does when the desktop's window scaling setting changes.
void set_window_scale(int scale);

}  // namespace mirvel::platform::gtk::testing
