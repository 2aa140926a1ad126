// Which frames a failed process was rendering, as ProcessFailed tells it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "WebView2.h"

namespace mirvel::platform::win32 {

// The addresses of the frames lost with a subframe's renderer; none when the
// runtime does not say (before 1.0.818, or the list cannot be read).
std::optional<std::vector<std::string>> failed_frame_sources(ICoreWebView2ProcessFailedEventArgs* args);

}  // namespace mirvel::platform::win32
