// The command names local content in the window "main" must be admitted to,
// written out by hand as an oracle independent of the catalogue data and of
// the grant resolution under test.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mirvel::policy::testing {

// Holds views, not copies. The entries below refer to string literals, which live as long as the
// program; a view of a temporary string would dangle.
struct ExpectedGroup {
  std::string_view name_space;  // as it appears in the command name
  std::vector<std::string_view> commands;
};

// The list is built once, on the first call, and the returned reference stays valid until the
// program ends. Since the function is inline, all test sources that include this header share one
// list. When a grant changes, edit this list by hand and adjust the total of 116 in the access
// check test. Generating it from the catalogue would make the comparison circular.
inline const std::vector<ExpectedGroup>& expected_admission_groups() {
  static const std::vector<ExpectedGroup> groups = {
      {"app",
       {"bundle_type", "default_window_icon", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "shell_version", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"global-shortcut", {"is_registered", "register", "unregister"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
        "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
        "set_text", "text"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
        "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
        "register_listener", "remove_active", "request_permission", "show"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows", "hide",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
        "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_focus", "show", "theme",
        "title", "unminimize"}},
  };
  return groups;
}

// Builds a new set on each call, in the full form that requests use: group "window" and command
// "show" give "plugin:window|show". A name listed twice collapses into one element, so a duplicate
// does not raise the count.
inline std::set<std::string> expected_admitted_names() {
  std::set<std::string> names;
  for (const ExpectedGroup& group : expected_admission_groups()) {
    for (std::string_view command : group.commands) {
      // The views are converted to std::string first because operator+ does not join a string with
      // a string_view in the standards in common use.
      names.insert("plugin:" + std::string(group.name_space) + "|" + std::string(command));
    }
  }
  return names;
}

}  // namespace mirvel::policy::testing
