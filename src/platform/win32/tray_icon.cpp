/*
 * Puts an icon in the notification area and runs its popup menu. The image, the menu and a hidden
 * window are made first, because the shell is given the window and the image when the icon is
 * added. The window's messages reach the object through a pointer stored in the window: a click on
 * the icon opens the menu, and the command it returns is mapped back to an item id for the
 * callback.
 */
#include "platform/win32/tray_icon.h"

#include <shellapi.h>

#include <algorithm>

#include "platform/win32/icon_handle.h"
#include "platform/win32/system_error.h"
#include "platform/win32/text_encoding.h"

namespace mirvel::platform::win32 {

namespace {

constexpr wchar_t kClassName[] = L"MIRVEL tray";
// Messages from WM_APP up are left to applications, so this one cannot collide with a system
// message.
constexpr UINT kIconMessage = WM_APP + 1;
constexpr UINT kIconId = 1;

// The shell knows an icon by its window and id together, so adding and deleting must both start
// from this pair.
NOTIFYICONDATAW icon_data(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kIconId;
  return data;
}

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(const TraySpec& definition, Selection on_select) {
  auto icon = icon_from_image(definition.icon);
  if (!icon) return make_error("the tray icon: " + icon.error().message);

  // From here an early return destroys the half-built object; added_ is still false, so the
  // destructor asks the shell for no removal.
  std::unique_ptr<TrayIcon> tray(new TrayIcon(definition, std::move(on_select)));
  tray->icon_ = std::move(icon).value();

  tray->menu_.reset(CreatePopupMenu());
  if (!tray->menu_) return make_error("unable to create the tray menu: " + system_error_text(GetLastError()));
  for (std::size_t index = 0; index < definition.menu.size(); ++index) {
    const auto& item = definition.menu[index];
    UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
    // Commands start at 1 because TrackPopupMenu returns 0 when nothing is chosen. The item at
    // index 2 gets command 3 and is read back as item_ids_[2].
    if (!AppendMenuW(tray->menu_.get(), flags, index + 1, widen(item.text).c_str()))
      return make_error("unable to add the menu item \"" + item.id + "\": " + system_error_text(GetLastError()));
  }

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &TrayIcon::window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kClassName;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return make_error("unable to register the tray window class: " + system_error_text(GetLastError()));
  // A top-level window that is never shown: message-only windows do not get
  // the broadcast that announces a new taskbar.
  HWND window = CreateWindowExW(0, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, tray.get());
  if (window == nullptr) return make_error("unable to create the tray window: " + system_error_text(GetLastError()));
  tray->window_.reset(window);

  if (!tray->add_to_notification_area()) return make_error("unable to add the tray icon to the notification area");
  return tray;
}

TrayIcon::TrayIcon(const TraySpec& definition, Selection on_select)
    : on_select_(std::move(on_select)),
      tooltip_(widen(definition.tooltip)),
      menu_on_left_click_(definition.menu_on_left_click),
      taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")) {
  // Keeps the order of definition.menu, disabled items included, since a command is only a
  // position in this list.
  for (const auto& item : definition.menu) item_ids_.push_back(item.id);
}

TrayIcon::~TrayIcon() {
  // The icon is removed while the window handle that identifies it is still valid.
  if (added_) {
    NOTIFYICONDATAW data = icon_data(window_.get());
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  window_.reset();
}

bool TrayIcon::add_to_notification_area() {
  NOTIFYICONDATAW data = icon_data(window_.get());
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kIconMessage;
  data.hIcon = icon_.get();
  // The tooltip is cut to what the structure holds, never past its end.
  std::size_t length = std::min(tooltip_.size(), std::size(data.szTip) - 1);
  // With 128 places in szTip, a tooltip of 200 characters keeps its first 127.
  std::copy_n(tooltip_.begin(), length, data.szTip);
  data.szTip[length] = L'\0';
  // Holds the result of the latest attempt: if adding again fails, the destructor has nothing to
  // delete.
  added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  return added_;
}

LRESULT CALLBACK TrayIcon::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages sent during CreateWindowExW arrive before create has stored the handle in window_,
  // which handle_message relies on, so they get the default handling.
  if (self == nullptr || self->window_.get() != window) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(message, wparam, lparam);
}

LRESULT TrayIcon::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kIconMessage) {
    UINT event = LOWORD(lparam);
    if ((event == WM_LBUTTONUP && menu_on_left_click_) || event == WM_RBUTTONUP) open_menu();
    return 0;
  }
  // Registration returns 0 on failure. Without the first test, the WM_NULL that open_menu posts,
  // also 0, would then add the icon again.
  if (taskbar_created_ != 0 && message == taskbar_created_) {
    add_to_notification_area();
    return 0;
  }
  return DefWindowProcW(window_.get(), message, wparam, lparam);
}

void TrayIcon::open_menu() {
  POINT pointer{};
  GetCursorPos(&pointer);
  // The menu closes when the user clicks elsewhere only if its owner is the
  // foreground window; the empty message afterwards lets it close for good.
  SetForegroundWindow(window_.get());
  // TPM_RETURNCMD makes the call wait until the menu closes and return the command itself, so no
  // WM_COMMAND needs handling.
  UINT command =
      static_cast<UINT>(TrackPopupMenu(menu_.get(), TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_RETURNCMD | TPM_NONOTIFY,
                                       pointer.x, pointer.y, 0, window_.get(), nullptr));
  PostMessageW(window_.get(), WM_NULL, 0, 0);
  if (command == 0 || command > item_ids_.size()) return;
  if (on_select_) on_select_(item_ids_[command - 1]);
}

}  // namespace mirvel::platform::win32
