// What keeps the main window on the service's page, so that one stray click
// or key cannot drop a call: a link the user follows off the service's
// origin opens in the default browser instead, going back or forward in the
// history is stopped, and the history and reload keys do nothing. Redirects
// and the page's own navigations stay (sign-in goes to an identity provider
// and back).
#pragma once

#include <windows.h>

#include <string>

#include "WebView2.h"
#include "platform/win32/browser_launch.h"

namespace mirvel::platform::win32 {

// For the main window's NavigationStarting: cancels what must not happen
// there and hands a link the user followed to the browser.
void guard_navigation(ICoreWebView2* view, ICoreWebView2NavigationStartingEventArgs* args,
                      const std::string& service_url, const PostToLoop& post);

// Alt+Left, Alt+Right, the keyboard's Back, Forward and Refresh keys, F5
// (with any modifier) and Control+R (with or without Shift).
bool is_history_or_reload_key(UINT key, bool control, bool alt);

// For the controller's AcceleratorKeyPressed: takes those keys from the
// browser (and the page); every other key, Control+F included, goes on.
void keep_history_keys(ICoreWebView2AcceleratorKeyPressedEventArgs* args);

}  // namespace mirvel::platform::win32
