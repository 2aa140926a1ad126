// Hands an address to the user's default browser: the GIO default handler of
// its scheme, launched with the current event's time so the browser may come
// to the front. Only addresses opens_in_default_browser() admits leave.
#pragma once

#include <gtk/gtk.h>

namespace mirvel::platform::gtk {

// asker: a widget on the display the browser should open on. Does nothing for
// a null or refused address; a failed launch is not reported.
void open_in_default_browser(GtkWidget* asker, const char* address);

}  // namespace mirvel::platform::gtk
