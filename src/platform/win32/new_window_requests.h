// What happens when a page asks for a new window (window.open, a link with a
// target): the shared pop-up rule (page_rules.h) over the request's facts.
// A sign-in pop-up of the service's page stays in the app (popup_window.h);
// another http(s) address goes to the default browser on a user's gesture;
// everything else is refused. The engine never makes a window of its own,
// which would be a bare page outside the client's control.
#pragma once

#include <windows.h>

#include <string>

#include "WebView2.h"
#include "platform/page_rules.h"
#include "platform/win32/browser_launch.h"

namespace mirvel::platform::win32 {

struct NewWindowAnswer {
  PopupVerdict verdict = PopupVerdict::drop;
  // The size window.open asked for, in CSS pixels (0 when none).
  UINT32 width = 0, height = 0;
};

// For a web view's NewWindowRequested. Settles the request itself unless the
// verdict is in_app: then the caller gives it a window. main_window: the
// request comes from the main window's page (not from a pop-up's).
NewWindowAnswer answer_new_window(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args,
                                  const std::string& service_url, bool main_window, const PostToLoop& post);

}  // namespace mirvel::platform::win32
