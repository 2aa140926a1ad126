/*
 * Connects the tray, the shortcut and later starts to the main window. setup_hook registers the
 * shortcut and builds the tray, whose menu selections come back to handle_tray_menu_selection.
 * Shortcut presses, the tray's open item and accepted activations all end in show_main_window,
 * which undoes the hiding done by handle_window_event.
 */
#include "main/handlers.h"

#include <cstdio>

#include "config/app_config.h"
#include "platform/meeting_link.h"

namespace mirvel::app {

void show_main_window(shell::AppHandle& app) {
  auto window = app.get_window(config::kMainWindowLabel);
  if (!window) return;
  // Focus has no effect on a hidden or minimized window, hence this order.
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

void handle_window_event(const shell::Window& window, platform::WindowEvent& event) {
  if (event.kind != platform::WindowEventKind::CloseRequested) return;
  (void)window.hide();
  // The event is passed by reference, so the veto reaches the caller. Without it the window would
  // be closed, not just hidden, and show_main_window would have nothing to bring back.
  event.veto();
}

void handle_tray_menu_selection(shell::AppHandle& app, const shell::MenuEvent& event) {
  if (event.id == kOpenItemId) {
    show_main_window(app);
  } else if (event.id == kQuitItemId) {
    app.exit(0);
  }
}

void handle_shortcut_event(shell::AppHandle& app, const global_shortcut::Shortcut& /*shortcut*/,
                           const global_shortcut::ShortcutEvent& event) {
  // Releases are ignored, so one press and release shows the window once.
  if (event.state == global_shortcut::ShortcutState::Pressed) show_main_window(app);
}

Result<void> handle_activation(shell::AppHandle& app, const platform::InstanceRequest& request) {
  auto window = app.get_window(config::kMainWindowLabel);
  if (!window) return {};
  // The link is tested before the background flag: a request with both navigates and comes
  // forward, one with only the flag stops here, and an empty one just shows the window.
  if (request.link) {
    // Checked exactly as this start's own command line was.
    auto address = platform::service_address_for_link(*request.link, config::compiled_service_url());
    if (!address) {
      std::fprintf(stderr, "MIRVEL: refused the link from another start: %s\n", address.error().message.c_str());
      std::fflush(stderr);
      return address.error();
    }
    (void)window->navigate(*address);
  } else if (request.background) {
    return {};
  }
  show_main_window(app);
  return {};
}

Result<void> setup_hook(shell::AppHandle& app) {
  auto* shortcuts = app.extension_as<global_shortcut::GlobalShortcutExtension>("global-shortcut");
  if (shortcuts == nullptr) return make_error("the global-shortcut extension is not installed");
  // A failed registration ends the setup here, before any tray exists.
  if (auto registered = shortcuts->register_shortcut(app, global_shortcut::builtin_shortcut()); !registered)
    return registered;

  shell::Menu menu{{
      shell::MenuItem{kOpenItemId, "Open MIRVEL", true, std::nullopt},
      shell::MenuItem{kQuitItemId, "Quit", true, std::nullopt},
  }};
  shell::TrayIconDescription tray;
  tray.menu = std::move(menu);
  tray.tooltip = kTrayTooltip;
  // The compiled-in context always carries the default icon; the copy shares its constant pixels.
  tray.icon = *app.default_window_icon();
  tray.on_menu_event = handle_tray_menu_selection;
  return app.create_tray(std::move(tray));
}

}  // namespace mirvel::app
