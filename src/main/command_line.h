// The client's command line: an optional "--background" and an optional
// meeting link, read once at start-up into what the rest of start-up does.
// Anything else is refused, so that a typo is never taken for a link.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace mirvel::app {

inline constexpr int kUsageExitCode = 2;
inline constexpr const char* kBackgroundOption = "--background";
inline constexpr const char* kUsageLine = "usage: mirvel [--background] [mirvel:LINK | <service address>]";

struct LaunchRequest {
  // Start with the window hidden, as after a close (a start at sign-in).
  bool background = false;
  // The link as given, handed on to a running instance unchanged ...
  std::optional<std::string> link;
  // ... and the service's address it stands for, which a cold start opens.
  std::optional<std::string> address;
};

// arguments: without the program's own name. The error's message is what
// goes to standard error (one line, or two with the usage line).
Result<LaunchRequest> parse_command_line(std::span<const std::string> arguments, std::string_view service_url);

}  // namespace mirvel::app
