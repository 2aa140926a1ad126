// Handing an address to the user's default browser from the page's events.
// The launch runs on a later turn of the event loop, never inside the
// engine's event handler: ShellExecuteW may take seconds and pump messages,
// and while some of the engine's handlers run its browser process waits.
#pragma once

#include <functional>
#include <string>

namespace mirvel::platform::win32 {

using PostToLoop = std::function<bool(std::function<void()>)>;

// Only an address that may leave the client (external_address.h) is
// handed on; anything else is dropped.
void open_in_default_browser(const PostToLoop& post, std::string address);

}  // namespace mirvel::platform::win32
