// The permission catalogue as compiled-in data: every namespace of the shell
// and its two extensions, the commands each offers (sorted) and its default
// set in stored order. Permission records are not written out here: each
// command yields its "allow-" and "deny-" record by one rule when the
// catalogue is built (permission_catalogue.h). Every count the policy relies
// on is derived from these arrays.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace mirvel::policy::data {

using Names = std::span<const std::string_view>;

// One row of the catalogue. A row owns nothing: its spans point at arrays that must outlive it, as
// the constexpr arrays below do. Commands are spelt with underscores and permission identifiers
// with hyphens, so the command "shell_version" appears as "allow-shell-version" in a default set.
struct NamespaceData {
  // The name may itself contain a colon, so in a qualified reference the identifier is what
  // follows the last one: "core:window:allow-show" is "allow-show" in "core:window".
  std::string_view name;  // "core:window", "notification", ...
  // Empty for "core", which has no commands of its own and only gathers the defaults of other
  // namespaces.
  Names commands;         // sorted, unique
  // The rows below do not mix the two forms: "core" holds qualified references to other
  // namespaces' defaults, while the other rows hold bare "allow-" identifiers for their own
  // commands. It is empty for "global-shortcut", whose commands therefore have to be granted one
  // by one.
  Names default_set;      // bare identifiers or qualified "namespace:identifier" references
};

// --- core ------------------------------------------------------------------

inline constexpr std::string_view kCoreDefault[] = {
    "core:path:default",  "core:event:default",     "core:window:default",
    "core:webview:default", "core:app:default",     "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// --- core:app --------------------------------------------------------------

inline constexpr std::string_view kAppCommands[] = {
    "app_hide",          "app_show",          "bundle_type",
    "default_window_icon", "fetch_data_store_identifiers", "identifier",
    "name",              "register_listener", "remove_data_store",
    "remove_listener",   "set_app_theme",     "set_dock_visibility",
    "shell_version",     "supports_multiple_windows", "version",
};
// Eight of the fifteen commands: the read-only facts about the application and the two listener
// calls. Hiding, showing, theme, dock and data-store commands are left out, and so is
// "default_window_icon", which the main-window grant adds by name. A new command stays outside the
// default until it is listed here.
inline constexpr std::string_view kAppDefault[] = {
    "allow-version",          "allow-name",        "allow-shell-version",   "allow-identifier",
    "allow-bundle-type",      "allow-register-listener", "allow-remove-listener",
    "allow-supports-multiple-windows",
};

// --- core:event ------------------------------------------------------------

inline constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
// Covers all four commands, so a holder of the default can both send and receive events.
inline constexpr std::string_view kEventDefault[] = {"allow-listen", "allow-unlisten", "allow-emit",
                                                     "allow-emit-to"};

// --- core:image ------------------------------------------------------------

inline constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// Covers all five commands, including "from_path", which sits beside the purely in-memory ones.
inline constexpr std::string_view kImageDefault[] = {"allow-new", "allow-from-bytes", "allow-from-path",
                                                     "allow-rgba", "allow-size"};

// --- core:menu -------------------------------------------------------------

inline constexpr std::string_view kMenuCommands[] = {
    "append",          "create_default",  "get",
    "insert",          "is_checked",      "is_enabled",
    "items",           "new",             "popup",
    "prepend",         "remove",          "remove_at",
    "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked",
    "set_enabled",     "set_icon",        "set_text",
    "text",
};
// Covers all 22 commands, in stored order rather than sorted. A command added above must be added
// here as well if the default is to stay complete, because nothing derives one list from the
// other.
inline constexpr std::string_view kMenuDefault[] = {
    "allow-new",          "allow-append",          "allow-prepend",
    "allow-insert",       "allow-remove",          "allow-remove-at",
    "allow-items",        "allow-get",             "allow-popup",
    "allow-create-default", "allow-set-as-app-menu", "allow-set-as-window-menu",
    "allow-text",         "allow-set-text",        "allow-is-enabled",
    "allow-set-enabled",  "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp",
    "allow-set-as-help-menu-for-nsapp", "allow-is-checked", "allow-set-checked",
    "allow-set-icon",
};

// --- core:path -------------------------------------------------------------

inline constexpr std::string_view kPathCommands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};
// Covers all eight commands. The order differs from the sorted list above and is kept as written.
inline constexpr std::string_view kPathDefault[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute",
};

// --- core:resources --------------------------------------------------------

inline constexpr std::string_view kResourcesCommands[] = {"close"};
// The namespace has a single command, so its default is the whole of it.
inline constexpr std::string_view kResourcesDefault[] = {"allow-close"};

// --- core:tray -------------------------------------------------------------

inline constexpr std::string_view kTrayCommands[] = {
    "get_by_id",        "new",          "remove_by_id",
    "set_icon",         "set_icon_as_template", "set_icon_with_as_template",
    "set_menu",         "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title",        "set_tooltip",  "set_visible",
};
// Covers all twelve commands, the setters included; here the default is full access to the
// namespace, unlike "core:webview" and "core:window".
inline constexpr std::string_view kTrayDefault[] = {
    "allow-new",         "allow-get-by-id",   "allow-remove-by-id",
    "allow-set-icon",    "allow-set-menu",    "allow-set-tooltip",
    "allow-set-title",   "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-as-template", "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click",
};

// --- core:webview ----------------------------------------------------------

inline constexpr std::string_view kWebviewCommands[] = {
    "clear_all_browsing_data", "create_webview",          "create_webview_window",
    "get_all_webviews",        "internal_toggle_devtools", "print",
    "reparent",                "set_webview_auto_resize", "set_webview_background_color",
    "set_webview_focus",       "set_webview_position",    "set_webview_size",
    "set_webview_zoom",        "webview_close",           "webview_hide",
    "webview_position",        "webview_show",            "webview_size",
};
// Four of the eighteen commands: three queries and the developer-tools toggle, the one entry that
// does more than read. Creating, closing, moving, showing or hiding web views, printing and
// clearing browsing data need a reference of their own such as "core:webview:allow-print".
inline constexpr std::string_view kWebviewDefault[] = {
    "allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
    "allow-internal-toggle-devtools",
};

// --- core:window -----------------------------------------------------------

inline constexpr std::string_view kWindowCommands[] = {
    "activity_name",        "available_monitors",     "center",
    "close",                "create",                 "current_monitor",
    "cursor_position",      "destroy",                "get_all_windows",
    "hide",                 "inner_position",         "inner_size",
    "internal_toggle_maximize", "is_always_on_top",   "is_closable",
    "is_decorated",         "is_enabled",             "is_focused",
    "is_fullscreen",        "is_maximizable",         "is_maximized",
    "is_minimizable",       "is_minimized",           "is_resizable",
    "is_visible",           "maximize",               "minimize",
    "monitor_from_point",   "outer_position",         "outer_size",
    "primary_monitor",      "request_user_attention", "scale_factor",
    "scene_identifier",     "set_always_on_bottom",   "set_always_on_top",
    "set_background_color", "set_badge_count",        "set_badge_label",
    "set_closable",         "set_content_protected",  "set_cursor_grab",
    "set_cursor_icon",      "set_cursor_position",    "set_cursor_visible",
    "set_decorations",      "set_effects",            "set_enabled",
    "set_focus",            "set_focusable",          "set_fullscreen",
    "set_icon",             "set_ignore_cursor_events", "set_max_size",
    "set_maximizable",      "set_min_size",           "set_minimizable",
    "set_overlay_icon",     "set_position",           "set_progress_bar",
    "set_resizable",        "set_shadow",             "set_simple_fullscreen",
    "set_size",             "set_size_constraints",   "set_skip_taskbar",
    "set_theme",            "set_title",              "set_title_bar_style",
    "set_visible_on_all_workspaces", "show",          "start_dragging",
    "start_resize_dragging", "theme",                 "title",
    "toggle_maximize",      "unmaximize",             "unminimize",
};
// 28 of the 78 commands: 27 queries, among them every "is_" command, plus
// "internal_toggle_maximize", the one entry that changes a window. Everything else that alters a
// window, from "close" to "set_title", is left out. That is why the main-window grant has to name
// show, hide, set-focus and unminimize itself.
inline constexpr std::string_view kWindowDefault[] = {
    "allow-get-all-windows",  "allow-scale-factor",      "allow-inner-position",
    "allow-outer-position",   "allow-inner-size",        "allow-outer-size",
    "allow-is-fullscreen",    "allow-is-minimized",      "allow-is-maximized",
    "allow-is-focused",       "allow-is-decorated",      "allow-is-resizable",
    "allow-is-maximizable",   "allow-is-minimizable",    "allow-is-closable",
    "allow-is-visible",       "allow-is-enabled",        "allow-title",
    "allow-current-monitor",  "allow-primary-monitor",   "allow-monitor-from-point",
    "allow-available-monitors", "allow-cursor-position", "allow-theme",
    "allow-is-always-on-top", "allow-activity-name",     "allow-scene-identifier",
    "allow-internal-toggle-maximize",
};

// --- global-shortcut -------------------------------------------------------

inline constexpr std::string_view kGlobalShortcutCommands[] = {
    "is_registered", "register", "register_all", "unregister", "unregister_all",
};

// --- notification ----------------------------------------------------------

inline constexpr std::string_view kNotificationCommands[] = {
    "batch",           "cancel",          "check_permissions", "create_channel",
    "delete_channel",  "get_active",      "get_pending",       "is_permission_granted",
    "list_channels",   "notify",          "permission_state",  "register_action_types",
    "register_listener", "remove_active", "request_permission", "show",
};
// Covers all sixteen commands, those that ask for the permission and those that change channels
// included, so the grant below needs only "notification:default" for this namespace.
inline constexpr std::string_view kNotificationDefault[] = {
    "allow-is-permission-granted", "allow-request-permission", "allow-notify",
    "allow-register-action-types", "allow-register-listener",  "allow-cancel",
    "allow-get-pending",           "allow-remove-active",      "allow-get-active",
    "allow-check-permissions",     "allow-show",               "allow-batch",
    "allow-list-channels",         "allow-delete-channel",     "allow-create-channel",
    "allow-permission-state",
};

// --- the catalogue, namespaces in order ------------------------------------

inline constexpr NamespaceData kNamespaces[] = {
    {"core", {}, kCoreDefault},
    {"core:app", kAppCommands, kAppDefault},
    {"core:event", kEventCommands, kEventDefault},
    {"core:image", kImageCommands, kImageDefault},
    {"core:menu", kMenuCommands, kMenuDefault},
    {"core:path", kPathCommands, kPathDefault},
    {"core:resources", kResourcesCommands, kResourcesDefault},
    {"core:tray", kTrayCommands, kTrayDefault},
    {"core:webview", kWebviewCommands, kWebviewDefault},
    {"core:window", kWindowCommands, kWindowDefault},
    {"global-shortcut", kGlobalShortcutCommands, {}},
    {"notification", kNotificationCommands, kNotificationDefault},
};

// Commands are kept sorted and unique so that the generated permission
// records come out in identifier order.
consteval bool commands_sorted_and_unique() {
  // Only the command lists are examined; default sets keep their stored order and are not expected
  // to be sorted.
  for (const NamespaceData& ns : kNamespaces) {
    // Starting at 1 gives each name a predecessor and lets lists of no or one command, "core" and
    // "core:resources", pass without a comparison.
    for (std::size_t i = 1; i < ns.commands.size(); ++i) {
      // A strict comparison of neighbours settles both rules at once: a repeated name is not less
      // than itself and fails like a misplaced one. The order is by bytes, and a name sorts before
      // its own extensions, as "remove" before "remove_at". Both "_" and "-" come before the
      // lower-case letters, so spelling these names with hyphens leaves their order unchanged.
      if (!(ns.commands[i - 1] < ns.commands[i])) return false;
    }
  }
  return true;
}
// Evaluated in every translation unit that includes this header, so a command inserted in the
// wrong place stops the build instead of disturbing the generated records.
static_assert(commands_sorted_and_unique(), "catalogue commands must be sorted and unique");

// --- the main-window grant -------------------------------------------------

struct GrantData {
  // Matched against labels, not titles, so renaming a window's label without changing this list
  // takes the grant away from it.
  Names windows;      // glob patterns over window labels
  // Left empty in the grant below, which selects by window label alone.
  Names webviews;     // glob patterns over web view labels
  // Separate from the URL list, so that local content can be admitted while that list is empty, as
  // the main-window grant does.
  bool local;         // admits local content
  // An empty list names no remote address.
  Names remote_urls;  // URL patterns of admitted remote content
  // Unlike the bare entries of a default set, each one must carry its namespace, because a grant
  // draws on several of them.
  Names permissions;  // qualified references "namespace:identifier"
};

// Written without a wildcard, so a label such as "main-2" is not covered.
inline constexpr std::string_view kMainWindowLabels[] = {"main"};
// The first two entries are sets, the rest single commands. "core:default" leads through
// kCoreDefault to the defaults of nine namespaces; "notification:default" brings in all sixteen
// notification commands. The single entries add what those sets lack: the window icon, four window
// actions and three shortcut commands. "register_all" and "unregister_all" are not listed, and
// with an empty default for their namespace nothing else here brings them in.
inline constexpr std::string_view kMainWindowGrantPermissions[] = {
    "core:default",
    "notification:default",
    "core:app:allow-default-window-icon",
    "core:window:allow-show",
    "core:window:allow-hide",
    "core:window:allow-set-focus",
    "core:window:allow-unminimize",
    "global-shortcut:allow-register",
    "global-shortcut:allow-unregister",
    "global-shortcut:allow-is-registered",
};

// Everything the shell's own local content in the window "main" may use;
// no web view patterns, no remote addresses.
inline constexpr GrantData kMainWindowGrant{kMainWindowLabels, {}, true, {}, kMainWindowGrantPermissions};

// The application declares no commands of its own subject to the check.
inline constexpr bool kCheckApplicationCommands = false;

}  // namespace mirvel::policy::data
