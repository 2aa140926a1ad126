#include "platform/win32/new_window_requests.h"

#include <shellapi.h>

#include <string>

#include "platform/external_address.h"
#include "platform/win32/cotask_text.h"
#include "platform/win32/text_encoding.h"

namespace mirvel::platform::win32 {

void send_to_default_browser(ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Handled with no new web view given: the page's window.open gets null.
  args->put_Handled(TRUE);
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri))) return;
  std::string address = take_text(uri);
  if (!opens_in_default_browser(address)) return;
  // Nothing to tell the page when no browser could be started: it asked for
  // a window it was never going to get.
  ShellExecuteW(nullptr, L"open", widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace mirvel::platform::win32
