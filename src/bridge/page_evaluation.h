// Evaluating a script in a page from any thread: the web view only takes
// scripts on the event-loop thread, so other threads hand the work to it.
#pragma once

#include <string>

#include "platform/backend.h"

namespace mirvel::bridge {

// Evaluates now on the loop thread, otherwise posts it to the loop. A web view
// that is gone, or a loop that no longer runs, drops the script.
void evaluate_in_page(platform::Backend& backend, const std::string& webview_label, std::string script);

}  // namespace mirvel::bridge
