/*
 * Runs a pop-up page in a top-level GTK window of its own, next to the view that opened it. The
 * constructor builds the view and window but leaves the window unshown; it appears only once
 * WebKit reports the page ready and the owner's callback, if there is one, agrees. The end comes
 * either through close() or through GTK's destroy signal, and both leave window_ and view_ null,
 * which later calls read as already closed.
 */
#include "platform/gtk/popup_window.h"

#include <algorithm>
#include <utility>

#include "platform/gtk/navigation_guard.h"
#include "platform/gtk/new_window_requests.h"
#include "platform/page_rules.h"
#include "util/url.h"

namespace mirvel::platform::gtk {

namespace {

GRef<WebKitSettings> popup_settings() {
  GRef<WebKitSettings> settings(webkit_settings_new());
  // See kClientScriptsCheck: without media streams the client's scripts stay out.
  webkit_settings_set_enable_media_stream(settings.get(), FALSE);
  webkit_settings_set_enable_webrtc(settings.get(), FALSE);
  return settings;
}

// The work area of the monitor the window is on (or the primary one).
GdkRectangle work_area(GtkWidget* near) {
  GdkDisplay* display = gtk_widget_get_display(near);
  GdkWindow* window = gtk_widget_get_window(near);
  // A widget has no GdkWindow until it is realized, and a display need not name a primary monitor,
  // hence the chain of fallbacks. With no monitor at all, the 1024x768 rectangle stands.
  GdkMonitor* monitor = window != nullptr ? gdk_display_get_monitor_at_window(display, window) : nullptr;
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 1024, 768};
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

}  // namespace

std::string popup_title(std::string_view title, std::string_view address, std::string_view opener_address) {
  return popup_window_title(title, address, opener_address);
}

PopupWindow::PopupWindow(WebKitWebView* opener, std::string service_url, std::vector<std::string> local_host_names,
                         ReadyToShow ready_to_show)
    : opener_(GTK_WIDGET(opener)), ready_to_show_(std::move(ready_to_show)) {
  // The opener is not owned: GObject sets opener_ to null when that view goes away, so show() and
  // the destructor test it first.
  g_object_add_weak_pointer(G_OBJECT(opener_), reinterpret_cast<gpointer*>(&opener_));
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener));
  // A related view starts out with the opener's settings object, so it gets a new one; switching
  // features off in the shared object would take them from the opener too.
  webkit_web_view_set_settings(view_, popup_settings().get());
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // The window holds the view from now on; destroying it ends the page.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  // Copied here because service_url is moved away two lines further down.
  opener_address_ = service_url;
  navigation_ = std::make_unique<NavigationGuard>(view_, service_url, local_host_names, false);
  new_windows_ = std::make_unique<NewWindowRequests>(view_, std::move(service_url), std::move(local_host_names), false);
  ready_signal_ = connect_signal(view_, "ready-to-show", &PopupWindow::on_ready_to_show, this);
  close_signal_ = connect_signal(view_, "close", &PopupWindow::on_view_close, this);
  title_signal_ = connect_signal(view_, "notify::title", &PopupWindow::on_title_or_address, this);
  uri_signal_ = connect_signal(view_, "notify::uri", &PopupWindow::on_title_or_address, this);
  // Closing destroys: a hidden pop-up would keep a sign-in page waiting.
  destroy_signal_ = connect_signal(window_, "destroy", &PopupWindow::on_destroy, this);
}

PopupWindow::~PopupWindow() {
  // The registration holds the address of opener_, so it must go before this object does. A null
  // opener_ means it has already fired.
  if (opener_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(opener_), reinterpret_cast<gpointer*>(&opener_));
  close();
}

// Safe to repeat: a second call finds window_ null and returns. The signals go first, so
// destroying the window does not re-enter on_destroy().
void PopupWindow::close() {
  if (window_ == nullptr) return;
  GtkWindow* window = window_;
  ready_signal_.disconnect();
  close_signal_.disconnect();
  title_signal_.disconnect();
  uri_signal_.disconnect();
  destroy_signal_.disconnect();
  navigation_.reset();
  new_windows_.reset();
  window_ = nullptr;
  view_ = nullptr;
  gtk_widget_destroy(GTK_WIDGET(window));
}

// Only the requested size counts; the requested x and y are ignored.
void PopupWindow::show(const GdkRectangle& requested) {
  GtkWidget* parent = opener_ != nullptr ? gtk_widget_get_toplevel(opener_) : nullptr;
  if (parent != nullptr && !GTK_IS_WINDOW(parent)) parent = nullptr;
  const GdkRectangle area = work_area(parent != nullptr ? parent : GTK_WIDGET(window_));
  // A missing width becomes 800, and 3000 on a 1920 wide area becomes 1920. The inner max keeps
  // the upper bound from falling below 1, which std::clamp requires.
  const int width = std::clamp(requested.width > 0 ? requested.width : 800, 1, std::max(1, area.width));
  const int height = std::clamp(requested.height > 0 ? requested.height : 600, 1, std::max(1, area.height));
  gtk_window_set_default_size(window_, width, height);
  // Centred on the main window (on the work area when that is hidden), and
  // kept on the screen.
  GdkRectangle around = area;
  if (parent != nullptr && gtk_widget_get_visible(parent)) {
    gtk_window_get_position(GTK_WINDOW(parent), &around.x, &around.y);
    gtk_window_get_size(GTK_WINDOW(parent), &around.width, &around.height);
    gtk_window_set_transient_for(window_, GTK_WINDOW(parent));
  }
  // With a 1920 wide area at 0, a main window at 100 that is 1200 wide and an 800 wide pop-up, x
  // is 100 + 200 = 300. A main window at 1500 would give 1700, held back to 1120.
  const int x = std::clamp(around.x + (around.width - width) / 2, area.x, area.x + area.width - width);
  const int y = std::clamp(around.y + (around.height - height) / 2, area.y, area.y + area.height - height);
  gtk_window_move(window_, x, y);
  update_title();
  gtk_window_present(window_);
}

void PopupWindow::update_title() {
  if (window_ == nullptr) return;
  const char* title = webkit_web_view_get_title(view_);
  const char* uri = webkit_web_view_get_uri(view_);
  gtk_window_set_title(window_,
                       popup_title(title != nullptr ? title : "", uri != nullptr ? uri : "", opener_address_).c_str());
}

void PopupWindow::on_ready_to_show(WebKitWebView* view, gpointer raw) {
  auto* self = static_cast<PopupWindow*>(raw);
  GdkRectangle requested{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &requested);
  // Without a callback the pop-up is shown. After a refusal the view is destroyed, so nothing may
  // touch it past close().
  if (self->ready_to_show_ && !self->ready_to_show_(*self, requested)) {
    self->close();
    return;
  }
  self->show(requested);
}

void PopupWindow::on_view_close(WebKitWebView*, gpointer raw) { static_cast<PopupWindow*>(raw)->close(); }

void PopupWindow::on_title_or_address(GObject*, GParamSpec*, gpointer raw) {
  static_cast<PopupWindow*>(raw)->update_title();
}

void PopupWindow::on_destroy(GtkWidget*, gpointer raw) {
  auto* self = static_cast<PopupWindow*>(raw);
  // The user closed it (or GTK is tearing down): forget the window.
  self->ready_signal_.disconnect();
  self->close_signal_.disconnect();
  self->title_signal_.disconnect();
  self->uri_signal_.disconnect();
  self->destroy_signal_.disconnect();
  // With window_ null, the close() in the destructor returns at once instead of destroying the
  // window a second time.
  self->window_ = nullptr;
  self->view_ = nullptr;
}

}  // namespace mirvel::platform::gtk
