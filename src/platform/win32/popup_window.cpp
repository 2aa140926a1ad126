/*
 * Runs an in-app pop-up from the page's new-window request to its end. open() makes a hidden
 * window and asks for a web view; the view arrives later in on_controller(), which subscribes to
 * its events, gives it to the waiting request and only then shows the window. Failures along the
 * way lead to refuse(), which answers the request and closes. close() hides the window and posts
 * the closed hook, while the destructor does the real teardown. Callbacks that may outlive the
 * object hold a weak pointer to alive_ and do nothing once it has expired.
 */
#include "platform/win32/popup_window.h"

#include <algorithm>
#include <utility>

#include "platform/page_rules.h"
#include "platform/win32/com_handler.h"
#include "platform/win32/cotask_text.h"
#include "platform/win32/dpi_awareness.h"
#include "platform/win32/permission_requests.h"
#include "platform/win32/text_encoding.h"
#include "util/url.h"

namespace mirvel::platform::win32 {

using Microsoft::WRL::ComPtr;

namespace {

constexpr const wchar_t* kClassName = L"MIRVEL popup";
// Used both to size the window in placement() and to create it in open(); the two must match for
// the client area to come out as asked.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
// Logical size when window.open named none.
constexpr UINT32 kDefaultWidth = 600, kDefaultHeight = 700;
constexpr int kAppIcon = 32512;

void register_class() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = DefWindowProcW;  // replaced per window below
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(kAppIcon));
  window_class.lpszClassName = kClassName;
  registered = RegisterClassExW(&window_class) != 0;
}

// Outer bounds for a client area of width x height logical pixels, centred
// on the main window and kept inside its monitor's work area.
RECT placement(HWND main_window, UINT32 width, UINT32 height) {
  UINT dpi = window_dpi(main_window);
  SIZE outer = outer_size_for_client(physical_pixels(width, dpi), physical_pixels(height, dpi), kStyle, 0, dpi);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(main_window, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& area = monitor.rcWork;
  // The size is cut to the work area first, since std::clamp below needs a lower bound that is not
  // above the upper one. With a work area from 0 to 1920, cx 616 and a main window from 1500 to
  // 1900, the centred left is 1700 - 308 = 1392, which is clamped to 1920 - 616 = 1304.
  LONG cx = std::min<LONG>(outer.cx, area.right - area.left);
  LONG cy = std::min<LONG>(outer.cy, area.bottom - area.top);
  RECT main{};
  GetWindowRect(main_window, &main);
  LONG left = (main.left + main.right) / 2 - cx / 2;
  LONG top = (main.top + main.bottom) / 2 - cy / 2;
  left = std::clamp<LONG>(left, area.left, area.right - cx);
  top = std::clamp<LONG>(top, area.top, area.bottom - cy);
  return RECT{left, top, left + cx, top + cy};
}

}  // namespace

std::unique_ptr<PopupWindow> PopupWindow::open(HWND main_window, ICoreWebView2Environment* environment,
                                               ICoreWebView2NewWindowRequestedEventArgs* args,
                                               const NewWindowAnswer& answer, Hooks hooks) {
  std::unique_ptr<PopupWindow> popup(new PopupWindow(std::move(hooks)));
  popup->request_ = args;
  popup->environment_ = environment;
  // The page's window.open has its window object at once; it loads once the
  // deferral completes with the view handed over.
  if (FAILED(args->GetDeferral(&popup->deferral_))) popup->deferral_.Reset();

  register_class();
  RECT bounds = placement(main_window, answer.width != 0 ? answer.width : kDefaultWidth,
                          answer.height != 0 ? answer.height : kDefaultHeight);
  // Owned by the main window: above it, and minimized with it.
  popup->window_ =
      CreateWindowExW(0, kClassName, L"", kStyle, bounds.left, bounds.top, bounds.right - bounds.left,
                      bounds.bottom - bounds.top, main_window, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Even a refused pop-up is returned non-null: its closed hook is only posted, so the caller
  // holds the object before it hears of the end.
  if (popup->window_ == nullptr || environment == nullptr) {
    popup->refuse();
    return popup;
  }
  // Until both are set, messages go to DefWindowProcW, so sizes sent during creation never reach
  // fit_view(); on_controller() sets the first bounds itself.
  SetWindowLongPtrW(popup->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(popup.get()));
  SetWindowLongPtrW(popup->window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PopupWindow::window_proc));

  PopupWindow* self = popup.get();
  // The view may arrive after the pop-up was destroyed, so self is used only while alive_ still
  // exists.
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [self, alive = std::weak_ptr<int>(popup->alive_)](HRESULT result, ICoreWebView2Controller* controller) {
        if (!alive.expired()) self->on_controller(result, controller);
        return S_OK;
      });
  if (FAILED(environment->CreateCoreWebView2Controller(popup->window_, handler.Get()))) popup->refuse();
  return popup;
}

PopupWindow::~PopupWindow() {
  // Comes first, so that a guarded handler called during the teardown below finds the token
  // expired and leaves the object alone.
  alive_.reset();
  // A request still waiting is refused rather than left hanging.
  if (deferral_) {
    if (request_) request_->put_Handled(TRUE);
    deferral_->Complete();
  }
  if (view_) {
    view_->remove_WindowCloseRequested(close_token_);
    view_->remove_DocumentTitleChanged(title_token_);
    view_->remove_ContentLoading(content_token_);
    view_->remove_NewWindowRequested(new_window_token_);
    view_->remove_NavigationStarting(starting_token_);
    view_->remove_PermissionRequested(permission_token_);
  }
  local_hosts_.reset();
  if (controller_) controller_->Close();
  // The pointer is cleared before DestroyWindow, which sends messages to window_proc
  // synchronously; they then take the default path.
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

// Handled without a new window tells the engine to open none itself. It must be set before the
// deferral completes, and both pointers are dropped so that the destructor does not answer a
// second time.
void PopupWindow::refuse() {
  if (request_) request_->put_Handled(TRUE);
  if (deferral_) deferral_->Complete();
  deferral_.Reset();
  request_.Reset();
  close();
}

void PopupWindow::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  // Closed while the view was being made: request_ and deferral_ are still held, and the
  // destructor refuses the request.
  if (closing_) return;
  if (FAILED(result) || controller == nullptr) return refuse();
  controller_ = controller;
  // The handlers are in place before the view is handed over, so the pop-up's first navigation
  // already reaches them.
  if (FAILED(controller_->get_CoreWebView2(&view_)) || !view_ || FAILED(subscribe())) return refuse();
  fit_view();
  controller_->put_IsVisible(TRUE);
  // Handed over before any navigation of its own: the engine loads the
  // pop-up's address into it and links it to its opener.
  if (FAILED(request_->put_NewWindow(view_.Get()))) return refuse();
  // Completing lets the engine go on with window.open. Both pointers are then dropped, which marks
  // the request as answered; otherwise the destructor would try to refuse it.
  if (deferral_) deferral_->Complete();
  deferral_.Reset();
  request_.Reset();
  update_title();
  ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(window_);
}

HRESULT PopupWindow::subscribe() {
  // Wraps a handler so that it answers S_OK without touching this once the pop-up is gone; the
  // generic lambda fits every event signature below.
  auto guarded = [alive = std::weak_ptr<int>(alive_)](auto function) {
    return [alive, function](auto... args) -> HRESULT {
      if (alive.expired()) return S_OK;
      return function(args...);
    };
  };
  auto on_close = make_handler<ICoreWebView2WindowCloseRequestedEventHandler>(
      IID_ICoreWebView2WindowCloseRequestedEventHandler, guarded([this](ICoreWebView2*, IUnknown*) {
        // window.close(): gone for good, once the engine's handler returned.
        hooks_.post([this, alive = std::weak_ptr<int>(alive_)] {
          if (!alive.expired()) close();
        });
        return S_OK;
      }));
  auto on_title = make_handler<ICoreWebView2DocumentTitleChangedEventHandler>(
      IID_ICoreWebView2DocumentTitleChangedEventHandler, guarded([this](ICoreWebView2*, IUnknown*) {
        update_title();
        return S_OK;
      }));
  // A new document can have the same title as the last one, with no title change raised, so the
  // address part is refreshed here as well.
  auto on_content = make_handler<ICoreWebView2ContentLoadingEventHandler>(
      IID_ICoreWebView2ContentLoadingEventHandler,
      guarded([this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
        update_title();
        return S_OK;
      }));
  auto on_new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      guarded([this](ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) {
        // Never in_app for a pop-up's own request: browser or nothing.
        if (args != nullptr) {
          auto answer = answer_new_window(sender, args, hooks_.service_url, false, hooks_.post);
          if (answer.verdict == PopupVerdict::in_app) args->put_Handled(TRUE);
        }
        return S_OK;
      }));
  auto on_starting = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      guarded([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        refuse_local_host_navigation(args, hooks_.local_host_names);
        return S_OK;
      }));
  local_hosts_ = std::make_unique<LocalHostGuard>(hooks_.local_host_names);
  if (HRESULT guarded_hosts = local_hosts_->serve_on(view_.Get(), environment_.Get()); FAILED(guarded_hosts))
    return guarded_hosts;
  auto on_permission = make_handler<ICoreWebView2PermissionRequestedEventHandler>(
      IID_ICoreWebView2PermissionRequestedEventHandler,
      guarded([this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        // The main window's rules: a provider's page is refused every kind,
        // and nothing it is told is kept in the shared profile.
        if (args != nullptr) answer_permission_request(args, hooks_.service_url);
        return S_OK;
      }));
  // All six are attempted in order before the first failure is returned; whatever was added by
  // then is removed in the destructor.
  HRESULT results[] = {
      view_->add_NavigationStarting(on_starting.Get(), &starting_token_),
      view_->add_PermissionRequested(on_permission.Get(), &permission_token_),
      view_->add_WindowCloseRequested(on_close.Get(), &close_token_),
      view_->add_DocumentTitleChanged(on_title.Get(), &title_token_),
      view_->add_ContentLoading(on_content.Get(), &content_token_),
      view_->add_NewWindowRequested(on_new_window.Get(), &new_window_token_),
  };
  for (HRESULT result : results)
    if (FAILED(result)) return result;
  return S_OK;
}

// A failed read counts as an empty string, so the caption is still rebuilt rather than left
// showing the previous page's.
void PopupWindow::update_title() {
  if (!view_ || window_ == nullptr) return;
  LPWSTR text = nullptr;
  std::string title = SUCCEEDED(view_->get_DocumentTitle(&text)) ? take_text(text) : std::string();
  text = nullptr;
  std::string address = SUCCEEDED(view_->get_Source(&text)) ? take_text(text) : std::string();
  // "Sign in — accounts.example.com": whose page it is stays in sight.
  SetWindowTextW(window_, widen(popup_window_title(title, address, hooks_.service_url)).c_str());
}

void PopupWindow::fit_view() {
  if (!controller_ || window_ == nullptr) return;
  RECT client{};
  GetClientRect(window_, &client);
  controller_->put_Bounds(client);
}

// The body runs once, however many of refuse(), WM_CLOSE and window.close() lead here. The hook is
// posted because the owner may destroy this in it, while the callers are still inside a member
// function, or in open() before the owner has the pointer.
void PopupWindow::close() {
  if (closing_) return;
  closing_ = true;
  if (window_ != nullptr) ShowWindow(window_, SW_HIDE);
  hooks_.post([this, alive = std::weak_ptr<int>(alive_)] {
    if (!alive.expired() && hooks_.closed) hooks_.closed(this);
  });
}

LRESULT CALLBACK PopupWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<PopupWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) {
    switch (message) {
      case WM_SIZE:
        self->fit_view();
        return 0;
      case WM_CLOSE:
        // The user closes it: gone, not hidden.
        self->close();
        // Not passed on: DefWindowProcW would destroy the window here, while window_ still refers
        // to it and the destructor destroys it later.
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace mirvel::platform::win32
