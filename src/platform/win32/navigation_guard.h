// What keeps the main window on the service's page, so that one stray click
// or key cannot drop a call: going back or forward in the history is
// stopped, and the history and reload keys do nothing. Redirects and the
// page's own navigations stay (sign-in goes to an identity provider and
// back); a link the user clicks off the service's origin was already handed
// to the default browser by the page's link script (link_clicks.h).
#pragma once

#include <windows.h>

#include <string>

#include "WebView2.h"
#include "platform/win32/browser_launch.h"

namespace mirvel::platform::win32 {

// For the main window's NavigationStarting: cancels what must not happen
// there, by the shared navigation rule with the facts WebView2 gives.
void guard_navigation(ICoreWebView2* view, ICoreWebView2NavigationStartingEventArgs* args,
                      const std::string& service_url, const PostToLoop& post);

// Alt+Left, Alt+Right, the keyboard's Back, Forward and Refresh keys, F5
// (with any modifier) and Control+R (with or without Shift).
bool is_history_or_reload_key(UINT key, bool control, bool alt);

// For the controller's AcceleratorKeyPressed: takes those keys from the
// browser (and the page); every other key, Control+F included, goes on.
void keep_history_keys(ICoreWebView2AcceleratorKeyPressedEventArgs* args);

}  // namespace mirvel::platform::win32
