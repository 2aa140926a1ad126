// The global-shortcut extension: holds the system-wide shortcuts, registers
// them with the backend's hot-key facility on the event-loop thread, and runs
// the handlers when one is pressed or released. Its page commands are
// "register", "unregister", "unregister_all" and "is_registered".
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "extensions/global_shortcut/shortcut.h"
#include "extensions/global_shortcut/shortcut_parser.h"
#include "extensions/global_shortcut/shortcut_store.h"
#include "shell/extension.h"

namespace mirvel::global_shortcut {

inline constexpr std::string_view kExtensionName = "global-shortcut";

class GlobalShortcutExtension final : public shell::Extension {
 public:
  GlobalShortcutExtension(std::vector<Shortcut> initial, ShortcutHandler app_wide_handler);

  std::string_view name() const override { return kExtensionName; }
  // Sets up the backend's facility, registers the initial shortcuts there and
  // then, and installs the dispatcher. Runs on the thread that will run the
  // event loop, before the loop starts.
  Result<void> initialize(shell::AppHandle& app) override;
  bool handle_command(shell::AppHandle& app, shell::Invocation& invocation) override;

  // Registers with the system on the event-loop thread (from another thread the
  // work is queued to the loop and waited for), then enters the shortcut into
  // the store. Errors: "HotKey already registered: <fields>",
  // "Unable to register hotkey: <system error>".
  Result<void> register_shortcut(shell::AppHandle& app, const Shortcut& shortcut, ShortcutHandler per_shortcut = {});
  // All or nothing: when one cannot be registered, those of the same call that
  // already were are unregistered again and the store is left unchanged.
  Result<void> register_shortcuts(shell::AppHandle& app, const std::vector<Shortcut>& shortcuts,
                                  const ShortcutHandler& per_shortcut);
  // Unregisters each with the system and removes it from the store. Every one
  // is tried; the first refusal is reported ("Failed to unregister hotkey:
  // <system error>") and a shortcut the system keeps stays in the store.
  Result<void> unregister_shortcuts(shell::AppHandle& app, const std::vector<Shortcut>& shortcuts);
  Result<void> unregister_all(shell::AppHandle& app);
  bool is_registered(const Shortcut& shortcut) const;

  // The dispatcher for one event of the facility (also used by tests).
  void dispatch(shell::AppHandle& app, const ShortcutEvent& event) const;

 private:
  Result<void> register_now(platform::Backend& backend, const std::vector<Shortcut>& shortcuts) const;

  std::vector<Shortcut> initial_;
  ShortcutHandler app_wide_;
  ShortcutStore store_;
};

}  // namespace mirvel::global_shortcut
