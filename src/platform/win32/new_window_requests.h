// What happens when the page asks for a new window (window.open, a link with
// target=_blank): an http(s) address goes to the user's default browser and
// everything else is dropped. The engine never makes a window of its own,
// which would be a bare page without the bridge.
#pragma once

#include "WebView2.h"
#include "platform/win32/browser_launch.h"

namespace mirvel::platform::win32 {

// For the web view's NewWindowRequested event; always marks it handled.
void send_to_default_browser(ICoreWebView2NewWindowRequestedEventArgs* args, const PostToLoop& post);

}  // namespace mirvel::platform::win32
