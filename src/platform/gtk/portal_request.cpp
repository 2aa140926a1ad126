/*
 * Carries one portal call through its two replies. Starting a request subscribes to the predicted
 * path and then sends the call; the method's own reply confirms or corrects that path, and the
 * Response signal brings the result. Either a failed call or a Response finishes the request,
 * which hands over the answer at most once. The two may arrive in either order, so both handlers
 * check whether the request is already done.
 */
#include "platform/gtk/portal_request.h"

#include <atomic>
#include <utility>

#include "platform/gtk/portal_paths.h"

namespace mirvel::platform::gtk {

namespace {

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
// The call itself returns at once (the answer is the later signal); a portal
// that does not even do that is given up on.
constexpr int kCallTimeoutMs = 25000;

PortalRequest* self_of(gpointer data) { return static_cast<PortalRequest*>(data); }

void on_reply(GObject* source, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  GVariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
  GErrorOwner error(raw_error);
  // Cancelled: the request object is gone and `self` with it.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  self_of(self)->replied(reply.get(), error.get());
}

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer self) {
  self_of(self)->responded(parameters);
}

// Codes 1 and 2 have texts of their own; any other, say 7, gives "the desktop answered with
// response 7". Code 0 never gets here, as responded treats it as success.
std::string response_text(guint32 code) {
  switch (code) {
    case 1:
      return "the user cancelled the desktop's dialog";
    case 2:
      return "the desktop ended the request";
    default:
      return "the desktop answered with response " + std::to_string(code);
  }
}

}  // namespace

std::string next_portal_token() {
  // One counter serves requests and sessions on all threads, so no two tokens in the process
  // coincide until it wraps; the first is mirvel_1.
  static std::atomic<unsigned> counter{0};
  return "mirvel_" + std::to_string(++counter);
}

// The connection is borrowed, not referenced: the owner must destroy the request before letting go
// of the bus, as the destructor still uses it.
PortalRequest::PortalRequest(GDBusConnection* bus, Answer answer) : bus_(bus), answer_(std::move(answer)) {}

std::unique_ptr<PortalRequest> PortalRequest::start(GDBusConnection* bus, const char* interface_name,
                                                    const char* method, const Arguments& arguments, Answer answer) {
  std::unique_ptr<PortalRequest> request(new PortalRequest(bus, std::move(answer)));
  const std::string token = next_portal_token();
  const char* unique_name = g_dbus_connection_get_unique_name(bus);
  request->listen(portal_handle_path("request", unique_name != nullptr ? unique_name : "", token));
  request->call_.reset(g_cancellable_new());
  // A reply of another shape than (o) comes back as an error, so replied can unpack what it gets
  // without a type check.
  g_dbus_connection_call(bus, kPortalBusName, kPortalObjectPath, interface_name, method, arguments(token),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, request->call_.get(), on_reply,
                         request.get());
  return request;
}

// While call_ is set the reply is still due, and cancelling makes on_reply return before it
// touches the freed object. Once the reply is in, call_ is empty and an unfinished request is
// closed by its path.
PortalRequest::~PortalRequest() {
  if (call_) g_cancellable_cancel(call_.get());
  if (response_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, response_subscription_);
  if (!done_ && !path_.empty() && !call_) {
    // Answered by the call but not yet by the user: take the dialog away.
    g_dbus_connection_call(bus_, kPortalBusName, path_.c_str(), kRequestInterface, "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
  }
}

void PortalRequest::listen(const std::string& path) {
  if (response_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, response_subscription_);
  path_ = path;
  response_subscription_ =
      g_dbus_connection_signal_subscribe(bus_, kPortalBusName, kRequestInterface, "Response", path_.c_str(), nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_response, this, nullptr);
}

void PortalRequest::replied(GVariant* reply, GError* error) {
  // An empty call_ tells the destructor that the portal has replied. If the Response overtook the
  // reply, done_ is set and the path no longer matters.
  call_.reset();
  if (done_) return;
  if (reply == nullptr) {
    finish(make_error(std::string("the portal refused the call: ") + (error != nullptr ? error->message : "no reply")));
    return;
  }
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  // A portal older than the token rule puts the request elsewhere.
  if (path_ != handle) listen(handle);
}

void PortalRequest::responded(GVariant* parameters) {
  if (done_) return;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
    finish(make_error("the portal answered in a form it does not document"));
    return;
  }
  guint32 code = 0;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  // The @ format hands out a new reference, which needs an owner before the early return below.
  GVariantRef owned(results);
  if (code != 0) {
    finish(make_error(response_text(code)));
    return;
  }
  finish(std::move(owned));
}

void PortalRequest::finish(Result<GVariantRef> results) {
  // Set before the answer runs, so that a destructor called from inside it sends no Close; after
  // the answer no member is touched.
  done_ = true;
  if (response_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, response_subscription_);
  response_subscription_ = 0;
  // The owner may destroy this request from inside its answer.
  Answer answer = std::move(answer_);
  if (answer) answer(std::move(results));
}

}  // namespace mirvel::platform::gtk
