// Descriptions of menus and tray icons, handed to the backend on creation.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/image.h"

namespace mirvel::shell {

class AppHandle;

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

struct Menu {
  std::vector<MenuItem> items;
};

struct MenuEvent {
  std::string id;
};

using MenuEventHandler = std::function<void(AppHandle&, const MenuEvent&)>;

struct TrayIconDescription {
  std::optional<Menu> menu;
  std::optional<std::string> tooltip;
  std::optional<Image> icon;
  bool menu_on_left_click = true;
  MenuEventHandler on_menu_event;  // registered application-wide
};

}  // namespace mirvel::shell
