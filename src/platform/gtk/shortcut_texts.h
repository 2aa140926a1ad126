// How a shortcut is named to a desktop that binds it for us (an id it keeps
// the user's choice of keys under, and the keys we would like) and to the
// user when it cannot be global. Pure text work, so it runs without a desktop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"

namespace mirvel::platform::gtk {

// Stable for a combination, so the desktop finds the user's earlier choice
// again at the next start: "shortcut-2080024".
std::string portal_shortcut_id(const HotKey& key);

// The freedesktop shortcuts notation: the modifiers as CTRL, ALT, SHIFT and
// LOGO, then the key's keysym name, joined by "+": "CTRL+SHIFT+r".
std::string preferred_trigger(std::uint32_t modifiers, std::string_view keysym_name);

// As the user reads it: "Control+Shift+R", "Alt+F5", "Super+1".
std::string shortcut_label(const HotKey& key);

// The one line said when shortcuts work only while the program has focus.
std::string focus_only_notice(std::string_view product_name, const std::vector<HotKey>& keys);

}  // namespace mirvel::platform::gtk
