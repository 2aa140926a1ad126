#include "platform/win32/navigation_guard.h"

#include <wrl/client.h>

#include "platform/page_rules.h"
#include "platform/win32/cotask_text.h"

namespace mirvel::platform::win32 {

void guard_navigation(ICoreWebView2* view, ICoreWebView2NavigationStartingEventArgs* args,
                      const std::string& service_url, const PostToLoop& post) {
  // The mouse's back and forward buttons never reach AcceleratorKeyPressed;
  // a step through the history to another document shows up here. The
  // engine does not say whether the mouse or the page's script asked, so
  // every such step in the main window is stopped.
  Microsoft::WRL::ComPtr<ICoreWebView2NavigationStartingEventArgs3> with_kind;
  COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
  if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2NavigationStartingEventArgs3,
                                     reinterpret_cast<void**>(with_kind.GetAddressOf()))) &&
      with_kind && SUCCEEDED(with_kind->get_NavigationKind(&kind)) &&
      kind == COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD) {
    args->put_Cancel(TRUE);
    return;
  }
  // Reloads are the client's own (crash recovery) or the page's.
  if (kind == COREWEBVIEW2_NAVIGATION_KIND_RELOAD) return;

  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri))) return;
  std::string address = take_text(uri);
  // IsUserInitiated is not asked: the engine sets it for the page's own
  // script navigation inside a click handler too (the hard case on a real
  // engine: a sign-in sent through an identity provider), so here it cannot
  // mean "a link the user followed". Such links were handed to the browser
  // before they navigated (link_clicks.h); everything that reaches this
  // event is the page's own or the user's steps on another site's page.
  BOOL redirected = FALSE;
  args->get_IsRedirected(&redirected);
  // The document still shown: the navigation has not committed yet.
  LPWSTR source = nullptr;
  std::string current = view != nullptr && SUCCEEDED(view->get_Source(&source)) ? take_text(source) : std::string();
  NavigationFacts facts{address, service_url, false, redirected != FALSE, current};
  if (decide_navigation(facts) != NavigationVerdict::open_in_browser) return;
  args->put_Cancel(TRUE);
  open_in_default_browser(post, std::move(address));
}

bool is_history_or_reload_key(UINT key, bool control, bool alt) {
  switch (key) {
    case VK_BROWSER_BACK:
    case VK_BROWSER_FORWARD:
    case VK_BROWSER_REFRESH:
    case VK_F5:
      return true;
    case 'R':
      return control;
    case VK_LEFT:
    case VK_RIGHT:
      return alt;
    default:
      return false;
  }
}

void keep_history_keys(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  UINT key = 0;
  INT lparam = 0;
  if (FAILED(args->get_VirtualKey(&key)) || FAILED(args->get_KeyEventLParam(&lparam))) return;
  // The event comes while the key's message is handled, so the thread's key
  // state holds the modifiers; Alt also marks the message itself (bit 29).
  bool control = GetKeyState(VK_CONTROL) < 0;
  bool alt = (lparam & (1 << 29)) != 0 || GetKeyState(VK_MENU) < 0;
  // Down and up alike, so the page never sees half of the key.
  if (is_history_or_reload_key(key, control, alt)) args->put_Handled(TRUE);
}

}  // namespace mirvel::platform::win32
