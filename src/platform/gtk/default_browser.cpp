/*
 * Filters an address, then starts the launch asynchronously, leaving a callback to collect the
 * outcome.
 */
#include "platform/gtk/default_browser.h"

#include "platform/external_address.h"
#include "platform/gtk/glib_owners.h"

namespace mirvel::platform::gtk {

namespace {

void launched(GObject*, GAsyncResult* result, gpointer) {
  // Nothing to tell the page: it is not waiting for the browser.
  GError* error = nullptr;
  // A failed finish hands over the error, which has to be freed even though its text goes unused.
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) g_error_free(error);
}

}  // namespace

void open_in_default_browser(GtkWidget* asker, const char* address) {
  if (address == nullptr || !opens_in_default_browser(address)) return;
  // The context comes from the asking widget's display, which decides where the browser opens.
  GRef<GdkAppLaunchContext> context(gdk_display_get_app_launch_context(gtk_widget_get_display(asker)));
  gdk_app_launch_context_set_timestamp(context.get(), gtk_get_current_event_time());
  g_app_info_launch_default_for_uri_async(address, G_APP_LAUNCH_CONTEXT(context.get()), nullptr, &launched, nullptr);
}

}  // namespace mirvel::platform::gtk
