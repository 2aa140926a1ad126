#include "platform/win32/new_window_requests.h"

#include <wrl/client.h>

#include "platform/win32/cotask_text.h"

namespace mirvel::platform::win32 {

using Microsoft::WRL::ComPtr;

namespace {

// The document that asked: the frame itself where the engine says (a child
// frame of another origin must not pass for the service), else the page.
std::string asker_of(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) {
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs3> with_frame;
  ComPtr<ICoreWebView2FrameInfo> frame;
  LPWSTR text = nullptr;
  if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2NewWindowRequestedEventArgs3,
                                     reinterpret_cast<void**>(with_frame.GetAddressOf()))) &&
      with_frame && SUCCEEDED(with_frame->get_OriginalSourceFrameInfo(&frame)) && frame &&
      SUCCEEDED(frame->get_Source(&text)))
    return take_text(text);
  text = nullptr;
  return sender != nullptr && SUCCEEDED(sender->get_Source(&text)) ? take_text(text) : std::string();
}

}  // namespace

NewWindowAnswer answer_new_window(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args,
                                  const std::string& service_url, bool main_window, const PostToLoop& post) {
  NewWindowAnswer answer;
  LPWSTR uri = nullptr;
  std::string address = SUCCEEDED(args->get_Uri(&uri)) ? take_text(uri) : std::string();
  BOOL user = FALSE;
  args->get_IsUserInitiated(&user);
  bool sized = false;
  ComPtr<ICoreWebView2WindowFeatures> features;
  if (SUCCEEDED(args->get_WindowFeatures(&features)) && features) {
    BOOL has_size = FALSE, toolbar = TRUE;
    features->get_HasSize(&has_size);
    // window.open's "popup" asks for a window without the browser's bars.
    features->get_ShouldDisplayToolbar(&toolbar);
    if (has_size) {
      features->get_Width(&answer.width);
      features->get_Height(&answer.height);
    }
    sized = has_size || !toolbar;
  }
  std::string asker = asker_of(sender, args);
  PopupFacts facts{address, service_url, asker, main_window, user != FALSE, sized};
  answer.verdict = decide_popup(facts);
  if (answer.verdict == PopupVerdict::in_app) return answer;
  // Handled without a web view: the engine opens no window of its own, and
  // the page's window.open gets a window that never loads.
  args->put_Handled(TRUE);
  if (answer.verdict == PopupVerdict::open_in_browser) open_in_default_browser(post, std::move(address));
  return answer;
}

}  // namespace mirvel::platform::win32
