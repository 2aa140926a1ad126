#include "platform/win32/browser_launch.h"

#include <windows.h>
// Needs windows.h first.
#include <shellapi.h>

#include <utility>

#include "platform/external_address.h"
#include "platform/win32/text_encoding.h"

namespace mirvel::platform::win32 {

void open_in_default_browser(const PostToLoop& post, std::string address) {
  if (!post || !opens_in_default_browser(address)) return;
  post([address = std::move(address)] {
    // Nothing to tell the page when no browser could be started.
    ShellExecuteW(nullptr, L"open", widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  });
}

}  // namespace mirvel::platform::win32
