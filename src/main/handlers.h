// The system's own behaviour: the setup hook and the handlers the shell
// calls on the event-loop thread. They hold no state; everything they need
// comes through the application handle.
#pragma once

#include "extensions/global_shortcut/global_shortcut_extension.h"
#include "platform/backend.h"
#include "shell/app_handle.h"
#include "shell/menu.h"
#include "shell/window.h"
#include "util/result.h"

namespace mirvel::app {

inline constexpr const char* kOpenItemId = "open";
inline constexpr const char* kQuitItemId = "quit";
inline constexpr const char* kTrayTooltip = "MIRVEL";

// Shows, restores and focuses the window labelled "main"; results are ignored.
void show_main_window(shell::AppHandle& app);

// Every close request hides its window instead of closing it.
void handle_window_event(const shell::Window& window, platform::WindowEvent& event);

// "open" shows the main window, "quit" ends the process with 0; from any menu.
void handle_tray_menu_selection(shell::AppHandle& app, const shell::MenuEvent& event);

// A press of any registered shortcut shows the main window.
void handle_shortcut_event(shell::AppHandle& app, const global_shortcut::Shortcut& shortcut,
                           const global_shortcut::ShortcutEvent& event);

// A later start or a notification click: a link from it is checked again
// (anything in the session may send one) and opened in the main window,
// which comes forward unless the start was a background one without a link.
// A refused link changes nothing, is reported on standard error and is
// answered with the reason.
Result<void> handle_activation(shell::AppHandle& app, const platform::InstanceRequest& request);

// Registers Control+Shift+R, then creates the tray menu and icon.
Result<void> setup_hook(shell::AppHandle& app);

}  // namespace mirvel::app
