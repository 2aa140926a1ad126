// The tray menu as the menu-export protocol (com.canonical.dbusmenu) shows it:
// a root with id 0 whose children are the entries, entry i having id i + 1.
// Plain functions of the entry list, so they can be checked without a bus.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/gtk/tray_glib_handles.h"

namespace mirvel::platform::gtk {

inline constexpr std::int32_t kDbusMenuRootId = 0;

// The entry behind a protocol id; nullopt for the root and unknown ids.
std::optional<std::size_t> dbus_menu_entry_index(const std::vector<TrayMenuItemSpec>& entries, std::int32_t id);

// A label as the protocol writes it: "_" marks an access key there, so a
// literal underscore is doubled.
std::string dbus_menu_label(const std::string& text);

// a{sv} of one node ("children-display" for the root; "label" and "enabled"
// for an entry), limited to the names asked for (none asked: all).
// nullptr for an unknown id.
GVariantRef dbus_menu_properties(const std::vector<TrayMenuItemSpec>& entries, std::int32_t id,
                                 const std::vector<std::string>& names);

// (ia{sv}av) of the node `parent_id` with its children down to `depth`
// levels (-1: all, 0: the node alone). nullptr for an unknown id.
GVariantRef dbus_menu_layout(const std::vector<TrayMenuItemSpec>& entries, std::int32_t parent_id,
                             std::int32_t depth, const std::vector<std::string>& names);

// The protocol's list of property names as a vector (for a GVariant "as").
std::vector<std::string> dbus_menu_names(GVariant* string_array);

}  // namespace mirvel::platform::gtk
