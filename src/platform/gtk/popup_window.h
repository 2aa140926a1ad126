// An in-app pop-up window: a web view related to the page that opened it
// (the same session and web process, so window.opener reaches back), in a
// window of its own. It carries no page scripts of the client and answers no
// commands; its page navigates freely (but never to the client's own host
// names, see NavigationGuard), and its own requests for new windows go
// through NewWindowRequests as a pop-up's. The page closes it with
// window.close(), the user with the window's close button; either destroys it.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/glib_owners.h"

namespace mirvel::platform::gtk {

class NavigationGuard;
class NewWindowRequests;

class PopupWindow {
 public:
  // Not shown yet: WebKit loads the page once create returns, and tells
  // ready_to_show when the page's requested size is known; ready_to_show
  // answers whether the window is shown or thrown away.
  using ReadyToShow = std::function<bool(PopupWindow& popup, const GdkRectangle& requested)>;
  PopupWindow(WebKitWebView* opener, std::string service_url, std::vector<std::string> local_host_names,
              ReadyToShow ready_to_show);
  ~PopupWindow();
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;

  // The view to hand back to WebKit from the opener's "create".
  WebKitWebView* web_view() const { return view_; }
  GtkWindow* gtk_window() const { return window_; }
  bool closed() const { return window_ == nullptr; }
  void close();

 private:
  void show(const GdkRectangle& requested);
  void update_title();

  static void on_ready_to_show(WebKitWebView* view, gpointer self);
  static void on_view_close(WebKitWebView* view, gpointer self);
  static void on_title_or_address(GObject* view, GParamSpec* property, gpointer self);
  static void on_destroy(GtkWidget* window, gpointer self);

  GtkWidget* opener_;
  GtkWindow* window_;
  WebKitWebView* view_;
  ReadyToShow ready_to_show_;
  std::unique_ptr<NavigationGuard> navigation_;
  std::unique_ptr<NewWindowRequests> new_windows_;
  std::string opener_address_;  // the service's: its host names blank documents
  SignalConnection ready_signal_, close_signal_, title_signal_, uri_signal_, destroy_signal_;
};

// The client's page scripts run only where this test holds. WebKit gives a
// related view its opener's scripts and message handler whatever view is
// returned, so the pop-up's view is made with media streams off (a sign-in
// page has no camera to ask for) and the scripts step aside there; the main
// view has them on. Evaluated at document start, before any script of the
// page, and without reading the property: made that early, the page's
// MediaDevices would miss the screen-capture switch of a page on its way.
inline constexpr const char* kClientScriptsCheck = "'mediaDevices' in navigator";

// "Sign in — accounts.example.com": the document's title and the host of its
// address (the opener's for a document without one), bidirectional controls
// taken out; either alone when the other is missing.
std::string popup_title(std::string_view title, std::string_view address, std::string_view opener_address);

}  // namespace mirvel::platform::gtk
