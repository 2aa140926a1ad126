// A notification-area icon with a tooltip and a popup menu. Its hidden window
// receives the icon's mouse messages; releasing the left or the right button
// opens the menu at the pointer. The icon is added again when the taskbar is
// re-created, and removed from the notification area when the object goes.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/win32/win32_owners.h"
#include "util/result.h"

namespace mirvel::platform::win32 {

class TrayIcon {
 public:
  // Called on the loop thread with the chosen item's id.
  using Selection = std::function<void(const std::string& item_id)>;

  static Result<std::unique_ptr<TrayIcon>> create(const TraySpec& definition, Selection on_select);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

 private:
  TrayIcon(const TraySpec& definition, Selection on_select);
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  bool add_to_notification_area();
  void open_menu();

  Selection on_select_;
  std::wstring tooltip_;
  std::vector<std::string> item_ids_;  // menu command n is item n - 1
  bool menu_on_left_click_;
  UINT taskbar_created_ = 0;
  IconHandle icon_;
  MenuHandle menu_;
  WindowHandle window_;
  bool added_ = false;
};

}  // namespace mirvel::platform::win32
