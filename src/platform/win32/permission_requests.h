// How the page's permission requests are answered: the shared permission
// rules decide, and whatever the client decides itself is never kept in the
// profile, so the engine goes on asking for that kind and origin next time.
#pragma once

#include <string>

#include "WebView2.h"
#include "platform/page_rules.h"

namespace mirvel::platform::win32 {

PermissionKind permission_kind_of(COREWEBVIEW2_PERMISSION_KIND kind);

// For the web view's PermissionRequested event; service_url is the address
// the window was opened on.
void answer_permission_request(ICoreWebView2PermissionRequestedEventArgs* args, const std::string& service_url);

}  // namespace mirvel::platform::win32
