// One call of a desktop portal method that answers later: the call returns
// the path of a request object at once, and the answer comes as that
// object's Response signal, possibly only after the user has dealt with a
// dialog. The handle_token chosen here fixes the path, so the signal is
// listened for before the call leaves and cannot be missed.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/gtk/glib_owners.h"
#include "util/result.h"

namespace mirvel::platform::gtk {

inline constexpr const char* kPortalBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalObjectPath = "/org/freedesktop/portal/desktop";

// A fresh token for a request or session object path element: "mirvel_<n>".
std::string next_portal_token();

class PortalRequest {
 public:
  // The results of response 0; an error for any other response, a failed
  // call or an answer of another form.
  using Answer = std::function<void(Result<GVariantRef> results)>;
  // The call's parameters (a new floating value) with `token` as the
  // handle_token option.
  using Arguments = std::function<GVariant*(const std::string& token)>;

  // Callbacks run in the thread-default main context of the caller.
  static std::unique_ptr<PortalRequest> start(GDBusConnection* bus, const char* interface_name, const char* method,
                                              const Arguments& arguments, Answer answer);
  // Nothing is answered after this; a request still open is closed, so a
  // dialog it put up goes away.
  ~PortalRequest();
  PortalRequest(const PortalRequest&) = delete;
  PortalRequest& operator=(const PortalRequest&) = delete;

  // Bus callbacks (public for the C trampolines in the .cpp file).
  void replied(GVariant* reply, GError* error);
  void responded(GVariant* parameters);

 private:
  PortalRequest(GDBusConnection* bus, Answer answer);
  void listen(const std::string& path);
  void finish(Result<GVariantRef> results);

  GDBusConnection* bus_;
  Answer answer_;
  std::string path_;
  guint response_subscription_ = 0;
  GRef<GCancellable> call_;
  bool done_ = false;
};

}  // namespace mirvel::platform::gtk
