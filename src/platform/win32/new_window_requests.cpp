#include "platform/win32/new_window_requests.h"

#include "platform/win32/cotask_text.h"

namespace mirvel::platform::win32 {

void send_to_default_browser(ICoreWebView2NewWindowRequestedEventArgs* args, const PostToLoop& post) {
  // Handled with no new web view given: the page's window.open gets null.
  args->put_Handled(TRUE);
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri))) return;
  open_in_default_browser(post, take_text(uri));
}

}  // namespace mirvel::platform::win32
