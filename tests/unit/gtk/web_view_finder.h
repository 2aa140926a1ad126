// The WebKitWebView inside the backend's windows, for tests that watch what
// the engine itself reports. Call on the loop thread.
#pragma once

#include <webkit2/webkit2.h>

namespace mirvel::platform::gtk::testing {

// The first web view in any top-level window, or null.
WebKitWebView* find_web_view();

}  // namespace mirvel::platform::gtk::testing
