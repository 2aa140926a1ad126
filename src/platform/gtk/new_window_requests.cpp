/*
 * Answers a page's requests for new windows by turning each into a verdict: a pop-up in the app,
 * the default browser, or nothing. Link and form targets arrive at on_decide_policy first and
 * reach on_create only if let through, while window.open goes straight to on_create, so both
 * handlers read the request and check local host names themselves. on_create judges a request
 * without and with a size; when only the size would keep it in the app, the view is made first and
 * a callback settles the matter once the real size is known. The pop-ups made live in popups_,
 * whose length also limits how many may be open.
 */
#include "platform/gtk/new_window_requests.h"

#include <algorithm>
#include <utility>

#include "platform/external_address.h"
#include "platform/gtk/default_browser.h"
#include "platform/gtk/navigation_guard.h"
#include "platform/gtk/popup_window.h"
#include "platform/page_rules.h"

namespace mirvel::platform::gtk {

namespace {

// A missing action, request or URI all become an empty string, which on_create later accepts as a
// blank pop-up that may be shown.
std::string requested_address(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

// The document that asked: WebKit names no frame, but the request carries
// the asking document's address (or origin) as its referrer. Without one the
// main document is taken to have asked.
std::string asker_address(WebKitWebView* view, WebKitNavigationAction* action) {
  WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  SoupMessageHeaders* headers = request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* referrer = headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  if (referrer != nullptr && *referrer != '\0') return referrer;
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

// Holds its own copies of the strings, so the callback in on_create can keep a Request after the
// handler has returned and WebKit's action is gone.
struct Request {
  std::string address;
  std::string asker;
  bool user_initiated = false;
};

// The caller supplies sized as an assumption, not a measurement: asking once with false and once
// with true shows whether a size alone would change the verdict.
PopupVerdict decide(const Request& request, const std::string& service_url, bool main_window, bool sized) {
  PopupFacts facts;
  facts.address = request.address;
  facts.service_url = service_url;
  facts.asker_url = request.asker;
  facts.asked_by_main_window = main_window;
  facts.user_initiated = request.user_initiated;
  facts.sized = sized;
  return decide_popup(facts);
}

// Without an action the request counts as not started by the user.
Request read_request(WebKitWebView* view, WebKitNavigationAction* action) {
  return Request{requested_address(action), asker_address(view, action),
                 action != nullptr && webkit_navigation_action_is_user_gesture(action)};
}

// WebKit fills in the opener's own size where the page gave none.
bool asks_for_a_size(const GdkRectangle& requested, int opener_width, int opener_height) {
  // With an opener of 1200x800, a requested 1200x800 counts as no size and 500x800 as one. A page
  // that asks for exactly the opener's size can't be told from one that asked for none.
  return requested.width != opener_width || requested.height != opener_height;
}

}  // namespace

NewWindowRequests::NewWindowRequests(WebKitWebView* view, std::string service_url,
                                     std::vector<std::string> local_host_names, bool main_window)
    : service_url_(std::move(service_url)), local_host_names_(std::move(local_host_names)), main_window_(main_window) {
  // Both connections hand over this as a bare pointer, so the object must stay at its address
  // while they are connected.
  policy_signal_ = connect_signal(view, "decide-policy", &NewWindowRequests::on_decide_policy, this);
  create_signal_ = connect_signal(view, "create", &NewWindowRequests::on_create, this);
}

// The signals go first, so no request can reach popups_ while it is being emptied. The destructor
// is defined here because destroying the pop-ups needs the full PopupWindow type, which the header
// only declares.
NewWindowRequests::~NewWindowRequests() {
  policy_signal_.disconnect();
  create_signal_.disconnect();
  popups_.clear();
}

gboolean NewWindowRequests::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                             WebKitPolicyDecisionType type, gpointer raw) {
  // Ordinary navigations arrive on the same signal; FALSE leaves them to other handlers, such as
  // NavigationGuard's.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  auto* self = static_cast<NewWindowRequests*>(raw);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const Request request = read_request(view, action);
  if (const std::string_view host = local_host_named(request.address, self->local_host_names_); !host.empty()) {
    say_local_host_refused(host);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // A link or form target never carries window features.
  switch (decide(request, self->service_url_, self->main_window_, false)) {
    case PopupVerdict::in_app:
      webkit_policy_decision_use(decision);  // on to "create"
      return TRUE;
    case PopupVerdict::open_in_browser:
      open_in_default_browser(GTK_WIDGET(view), request.address.c_str());
      break;
    case PopupVerdict::drop:
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* NewWindowRequests::on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer raw) {
  auto* self = static_cast<NewWindowRequests*>(raw);
  // Closed pop-ups are dropped here, before the count below, so that they don't use up room for
  // new ones.
  std::erase_if(self->popups_, [](const auto& popup) { return popup->closed(); });
  const Request request = read_request(view, action);
  if (const std::string_view host = local_host_named(request.address, self->local_host_names_); !host.empty()) {
    say_local_host_refused(host);
    return nullptr;
  }
  const PopupVerdict unsized = decide(request, self->service_url_, self->main_window_, false);
  // A view made in advance already runs what it was given (a javascript:
  // address, say), so only a document a pop-up may show gets one.
  const bool may_show =
      request.address.empty() || request.address == "about:blank" || opens_in_default_browser(request.address);
  // At the limit no view is made: a request that is in_app even without a size then opens nothing,
  // while an open_in_browser one still goes to the browser.
  const bool room = self->popups_.size() < kMaxInAppPopups;
  if (!may_show || !room || decide(request, self->service_url_, self->main_window_, true) != PopupVerdict::in_app) {
    // window.open comes here directly; without a view the page gets null.
    if (unsized == PopupVerdict::open_in_browser) open_in_default_browser(GTK_WIDGET(view), request.address.c_str());
    return nullptr;
  }
  const int opener_width = gtk_widget_get_allocated_width(GTK_WIDGET(view));
  const int opener_height = gtk_widget_get_allocated_height(GTK_WIDGET(view));
  // Returning true keeps the pop-up. For a request that is open_in_browser without a size, 500x600
  // from a 1200x800 opener stays in the app, while 1200x800 sends the address to the browser and
  // returns false.
  auto ready = [unsized, request, opener_width, opener_height, view](PopupWindow&, const GdkRectangle& requested) {
    if (unsized == PopupVerdict::in_app || asks_for_a_size(requested, opener_width, opener_height)) return true;
    if (unsized == PopupVerdict::open_in_browser) open_in_default_browser(GTK_WIDGET(view), request.address.c_str());
    return false;
  };
  self->popups_.push_back(
      std::make_unique<PopupWindow>(view, self->service_url_, self->local_host_names_, std::move(ready)));
  // popups_ keeps owning the pop-up; WebKit receives just its view.
  return GTK_WIDGET(self->popups_.back()->web_view());
}

}  // namespace mirvel::platform::gtk
