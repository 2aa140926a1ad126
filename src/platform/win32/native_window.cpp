/*
 * Creates a top-level window, turns its Win32 messages into events and sink calls, and carries out
 * requests on it. Messages reach the object through a pointer stored in the window at WM_NCCREATE,
 * and handle_message compares the new state with the last reported one so that repeats stay
 * silent. window_ is set at WM_NCCREATE and cleared at WM_DESTROY, and the public operations check
 * it, so they do nothing once the window is gone. Sinks run synchronously inside the message being
 * handled, some of them while another call such as SetWindowPos is still in progress.
 */
#include "platform/win32/native_window.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/win32/dpi_awareness.h"
#include "platform/win32/icon_handle.h"
#include "platform/win32/system_error.h"
#include "platform/win32/text_encoding.h"

namespace mirvel::platform::win32 {

namespace {

// The class carries no icons: each window gets the default window icon.
constexpr wchar_t kClassName[] = L"MIRVEL window";

Result<void> register_window_class(WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Win32 takes a system colour index plus one here in place of a real brush.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kClassName;
  // Each create() registers again; from the second window on the class already exists, which
  // counts as success.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return make_error("unable to register the window class: " + system_error_text(GetLastError()));
  return {};
}

// WS_VISIBLE is left out, so the window starts hidden. Without decorations the resizable setting
// has no effect; a decorated window that is not resizable keeps its caption and minimize box and
// loses only the sizing frame and maximize box.
DWORD window_style(const WindowSpec& definition) {
  if (!definition.decorations) return WS_POPUP | WS_CLIPCHILDREN;
  DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  if (!definition.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  return style;
}

// One press and release of the left Alt key: the system lets a process that
// has just received input move another window of its own to the front.
// The user's choice for apps, light unless the system says dark.
bool apps_use_dark_theme() {
  // Preset to 1 so that a missing registry value reads as light; only a stored 0 means dark.
  DWORD light = 1;
  DWORD size = sizeof light;
  RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
               L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return light == 0;
}

// Both inputs go in one SendInput call, so no other input can slip in between the press and the
// release. focus() uses this when its first attempt is refused.
void tap_alt_key() {
  std::array<INPUT, 2> inputs{};
  for (auto& input : inputs) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_MENU;
    input.ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
  }
  inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

}  // namespace

// The icon and the class come first, so a failure there leaves no window behind. The object must
// exist before CreateWindowExW, because window_proc receives it during that call. Resizing and
// centring below send messages too, so the sink can be called before create() returns.
Result<std::unique_ptr<NativeWindow>> NativeWindow::create(const WindowSpec& definition, EventSink sink) {
  IconHandle icon;
  if (definition.icon) {
    auto made = icon_from_image(*definition.icon);
    if (!made) return make_error("the window icon: " + made.error().message);
    icon = std::move(made).value();
  }
  if (auto registered = register_window_class(&NativeWindow::window_proc); !registered) return registered.error();

  std::unique_ptr<NativeWindow> native(new NativeWindow(definition, std::move(sink)));
  native->icon_ = std::move(icon);
  DWORD style = window_style(definition);
  // No stored position: the system places the window; the size follows once
  // the monitor, and with it the scale, is known.
  HWND window =
      CreateWindowExW(0, kClassName, widen(definition.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), native.get());
  if (window == nullptr) return make_error("unable to create the window: " + system_error_text(GetLastError()));

  UINT dpi = window_dpi(window);
  // Scale and theme are seeded here without an event, so the first event for either one means a
  // real change from the starting state.
  native->reported_dpi_ = dpi;
  native->reported_theme_ = apps_use_dark_theme() ? Theme::Dark : Theme::Light;
  SIZE outer = outer_size_for_client(physical_pixels(definition.inner_width, dpi),
                                     physical_pixels(definition.inner_height, dpi), style, 0, dpi);
  SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (definition.centered) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // Centres within the work area, which leaves out the taskbar: a work area from 0 to 1920 and
    // an outer width of 1000 give a left edge of 460. Adding work.left and work.top keeps this
    // right on monitors whose origin is not 0.
    SetWindowPos(window, nullptr, work.left + (work.right - work.left - outer.cx) / 2,
                 work.top + (work.bottom - work.top - outer.cy) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (native->icon_) {
    // WM_SETICON does not hand over ownership, so icon_ has to outlive the window. It does: the
    // destructor's body destroys the window before the members go.
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(native->icon_.get()));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(native->icon_.get()));
  }
  return native;
}

NativeWindow::NativeWindow(const WindowSpec& definition, EventSink sink)
    : sink_(std::move(sink)),
      min_width_(definition.min_width),
      min_height_(definition.min_height),
      max_width_(definition.max_width),
      max_height_(definition.max_height),
      visible_at_start_(definition.visible),
      focused_at_start_(definition.focused) {}

// DestroyWindow sends WM_DESTROY synchronously, back into handle_message on this same object, so
// the sinks are emptied first. It works only on the thread that created the window. If the window
// was closed earlier, window_ is already null and nothing is left to do.
NativeWindow::~NativeWindow() {
  if (window_ == nullptr) return;
  HWND window = window_;
  // No events from a window that is being taken down on purpose.
  sink_ = nullptr;
  layout_ = nullptr;
  focus_sink_ = nullptr;
  move_sink_ = nullptr;
  visibility_sink_ = nullptr;
  DestroyWindow(window);
}

void NativeWindow::set_layout_sink(LayoutSink sink) {
  layout_ = std::move(sink);
  // Calls the new sink at once, so the content gets its place without waiting for the next
  // WM_SIZE.
  if (layout_ && window_ != nullptr) layout_(client_area());
}

void NativeWindow::present() {
  // A window defined as not visible stays hidden until show() is called.
  if (window_ == nullptr || !visible_at_start_) return;
  ShowWindow(window_, focused_at_start_ ? SW_SHOW : SW_SHOWNOACTIVATE);
  if (focused_at_start_) SetForegroundWindow(window_);
}

RECT NativeWindow::client_area() const {
  RECT client{};
  if (window_ != nullptr) GetClientRect(window_, &client);
  return client;
}

// The event is local, so whatever a sink writes into it is lost on return. WM_CLOSE therefore
// builds its own event to read the veto.
void NativeWindow::emit(WindowEventKind kind, WindowEventPayload payload) {
  WindowEvent event{kind, std::move(payload)};
  if (sink_) sink_(event);
}

PhysicalSize NativeWindow::client_size() const {
  RECT client = client_area();
  return PhysicalSize{static_cast<std::uint32_t>(client.right - client.left),
                      static_cast<std::uint32_t>(client.bottom - client.top)};
}

LRESULT CALLBACK NativeWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<NativeWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages, WM_GETMINMAXINFO among them, arrive before WM_NCCREATE, and WM_NCDESTROY comes
  // after WM_DESTROY has cleared the pointer. Both cases take the default handling.
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(message, wparam, lparam);
}

// Each of the four limits is optional. A missing one is passed as 0 only to fill the size, and its
// result is not used, so that direction keeps the system's default. Style and scale are read from
// the window each time, so the limits follow a move to a monitor with another scale.
void NativeWindow::apply_size_limits(MINMAXINFO& info) const {
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
  DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
  UINT dpi = window_dpi(window_);
  // Limits are on the client area, so the frame is added at the window's scale.
  if (min_width_ || min_height_) {
    SIZE outer = outer_size_for_client(min_width_ ? physical_pixels(*min_width_, dpi) : 0,
                                       min_height_ ? physical_pixels(*min_height_, dpi) : 0, style, ex_style, dpi);
    if (min_width_) info.ptMinTrackSize.x = outer.cx;
    if (min_height_) info.ptMinTrackSize.y = outer.cy;
  }
  if (max_width_ || max_height_) {
    SIZE outer = outer_size_for_client(max_width_ ? physical_pixels(*max_width_, dpi) : 0,
                                       max_height_ ? physical_pixels(*max_height_, dpi) : 0, style, ex_style, dpi);
    if (max_width_) info.ptMaxTrackSize.x = outer.cx;
    if (max_height_) info.ptMaxTrackSize.y = outer.cy;
  }
}

LRESULT NativeWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE: {
      WindowEvent event{WindowEventKind::CloseRequested};
      if (sink_) sink_(event);
      // The sink must leave this object alive during CloseRequested, since window_ is read
      // afterwards.
      if (!event.vetoed) DestroyWindow(window_);
      return 0;
    }
    case WM_GETMINMAXINFO:
      apply_size_limits(*reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    case WM_SIZE:
      // The content is laid out before any event goes out, so a sink handling Resized finds it at
      // the new size. Minimizing is skipped because its client area is empty and would collapse
      // the content.
      if (layout_ && wparam != SIZE_MINIMIZED) layout_(client_area());
      // Hiding is told by WM_SHOWWINDOW; a size change of a hidden window
      // does not make it seen.
      if (wparam == SIZE_MINIMIZED)
        report_visibility(false);
      else if (IsWindowVisible(window_))
        report_visibility(true);
      if (wparam == SIZE_MINIMIZED && !minimized_) {
        minimized_ = true;
        emit(WindowEventKind::Minimized);
      } else if (wparam != SIZE_MINIMIZED && minimized_) {
        minimized_ = false;
        emit(WindowEventKind::Restored);
      }
      // Minimizing an 800 by 600 window and restoring it at that size sends Minimized and Restored
      // but no Resized.
      if (wparam != SIZE_MINIMIZED && reported_size_ != client_size()) {
        reported_size_ = client_size();
        emit(WindowEventKind::Resized, *reported_size_);
      }
      return 0;
    case WM_MOVE:
      if (!minimized_) {
        RECT outer{};
        // The event carries the outer corner, frame included, whereas the message's own lparam
        // holds the client area's corner.
        GetWindowRect(window_, &outer);
        PhysicalPosition position{outer.left, outer.top};
        if (reported_position_ != position) {
          reported_position_ = position;
          emit(WindowEventKind::Moved, position);
        }
      }
      if (move_sink_) move_sink_();
      return 0;
    case WM_SHOWWINDOW:
      // lparam 0: ShowWindow on this window, not its owner being minimized.
      if (lparam == 0) report_visibility(wparam != FALSE && !IsIconic(window_));
      return DefWindowProcW(window_, message, wparam, lparam);
    case WM_SETTINGCHANGE:
      // The light/dark choice of apps changed (or something else in the same set).
      if (lparam != 0 && std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) == L"ImmersiveColorSet") {
        Theme theme = apps_use_dark_theme() ? Theme::Dark : Theme::Light;
        // One switch of theme can broadcast this message several times; only the first that finds
        // a new value is reported.
        if (reported_theme_ != theme) {
          reported_theme_ = theme;
          emit(WindowEventKind::ThemeChanged, theme);
        }
      }
      return DefWindowProcW(window_, message, wparam, lparam);
    case WM_SETFOCUS:
      if (focus_sink_) focus_sink_();
      return 0;
    case WM_ACTIVATE: {
      bool focused = LOWORD(wparam) != WA_INACTIVE;
      if (reported_focus_ != focused) {
        reported_focus_ = focused;
        emit(focused ? WindowEventKind::Focused : WindowEventKind::Unfocused);
      }
      // Activation gives the window the keyboard focus unless it is
      // minimized; WM_SETFOCUS then hands it on to the page.
      return DefWindowProcW(window_, message, wparam, lparam);
    }
    case WM_DPICHANGED: {
      // The system suggests the rectangle that keeps the logical size.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // This sends WM_SIZE before it returns, so a Resized event precedes ScaleFactorChanged and
      // client_size() below already gives the new size. A DPI of 144 is reported as 144 / 96 =
      // 1.5.
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      // The content's own pop-ups are placed from the window's position
      // and scale, even when the rectangle kept the position.
      if (move_sink_) move_sink_();
      if (UINT dpi = HIWORD(wparam); dpi != reported_dpi_) {
        reported_dpi_ = dpi;
        emit(WindowEventKind::ScaleFactorChanged,
             ScaleFactorChange{static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI, client_size()});
      }
      return 0;
    }
    case WM_DESTROY: {
      HWND window = window_;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      // The pointer and window_ are cleared before the event, so a sink sees destroyed() as true.
      // Nothing touches the object after emit.
      window_ = nullptr;
      emit(WindowEventKind::Destroyed);
      return 0;
    }
    default:
      return DefWindowProcW(window_, message, wparam, lparam);
  }
}

void NativeWindow::report_visibility(bool visible) {
  // Still unset at first, so the first report passes even when it is false. The value is kept
  // without a sink as well, so a sink set later hears only of the next change.
  if (reported_visibility_ == visible) return;
  reported_visibility_ = visible;
  if (visibility_sink_) visibility_sink_(visible);
}

void NativeWindow::show() {
  // A minimized window still counts as visible to IsWindowVisible, so show() leaves it minimized;
  // unminimize() is the call that restores it.
  if (window_ == nullptr || IsWindowVisible(window_)) return;
  ShowWindow(window_, SW_SHOW);
}

void NativeWindow::hide() {
  if (window_ == nullptr) return;
  ShowWindow(window_, SW_HIDE);
}

void NativeWindow::unminimize() {
  // SW_RESTORE would also shrink a maximized window, so only a minimized one gets this far.
  if (window_ == nullptr || !IsIconic(window_)) return;
  ShowWindow(window_, SW_RESTORE);
}

void NativeWindow::focus() {
  if (window_ == nullptr || !IsWindowVisible(window_) || IsIconic(window_) || GetForegroundWindow() == window_) return;
  // The system may refuse a process that is not in the foreground. The key tap comes only after
  // such a refusal, because it is real input that the active window receives.
  if (SetForegroundWindow(window_)) return;
  tap_alt_key();
  SetForegroundWindow(window_);
}

}  // namespace mirvel::platform::win32
