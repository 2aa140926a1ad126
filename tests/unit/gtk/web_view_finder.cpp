/*
 * Finds a web view by walking GTK's widget tree: the top-level windows are tried in turn, each
 * searched depth first through its containers, and the walk stops at the first match.
 */
#include "web_view_finder.h"

namespace mirvel::platform::gtk::testing {

namespace {

WebKitWebView* search(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
    found = search(GTK_WIDGET(child->data));
  // Frees only the list; the widgets stay with their owners, so the result is borrowed.
  g_list_free(children);
  return found;
}

}  // namespace

WebKitWebView* find_web_view() {
  WebKitWebView* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* window = windows; window != nullptr && found == nullptr; window = window->next)
    found = search(GTK_WIDGET(window->data));
  g_list_free(windows);
  return found;
}

}  // namespace mirvel::platform::gtk::testing
