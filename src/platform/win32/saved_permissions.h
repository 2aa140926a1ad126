// The permission states the profile kept from earlier runs. The engine saves
// what its own prompt was told and then answers that kind and origin itself,
// for good; at start every kept state the shared rules would not have kept
// (a refusal, however it was given) is set back to the default, so the
// question comes again in this run. An allow the rules keep stays.
#pragma once

#include <functional>
#include <string>

#include "WebView2.h"

namespace mirvel::platform::win32 {

// Reads the view's profile and resets what the rules do not keep; done runs
// on this thread once every reset has been answered, at once when the
// runtime has no such calls (before 1.0.1661) or refuses them. service_url
// is the address the window opens.
void forget_unkept_permissions(ICoreWebView2* view, const std::string& service_url, std::function<void()> done);

}  // namespace mirvel::platform::win32
