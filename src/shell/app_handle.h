// The shared state of the running application, handed to every handler:
// windows by label, trays, extensions, the compiled-in context and the exit
// request. Handlers hold no state of their own; everything lives here.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "shell/app_context.h"
#include "shell/extension.h"
#include "shell/menu.h"
#include "shell/page_bridge.h"
#include "shell/window.h"

namespace mirvel::shell {

using HotKeyListener = std::function<void(std::uint32_t hotkey_id, platform::KeyState state)>;

class AppHandle {
 public:
  AppHandle(platform::Backend& backend, std::shared_ptr<const AppContext> context, std::string invoke_key,
            std::vector<std::unique_ptr<Extension>> extensions, std::unique_ptr<PageBridge> bridge);

  const AppContext& context() const { return *context_; }
  const config::AppConfig& config() const { return context_->config; }
  const config::PackageInfo& package_info() const { return context_->package_info; }
  const std::optional<Image>& default_window_icon() const { return context_->default_window_icon; }
  const std::string& invoke_key() const { return invoke_key_; }
  platform::Backend& backend() const { return backend_; }

  // Exact, case-sensitive label lookup among the windows created so far.
  std::optional<Window> get_window(std::string_view label) const;
  std::vector<std::string> window_labels() const;

  // Adds the tray icon to the desktop and keeps it until exit; its menu handler
  // is registered application-wide.
  Result<void> create_tray(TrayIconDescription description);
  std::size_t tray_count() const;

  // Extensions in installation order.
  const std::vector<std::unique_ptr<Extension>>& extensions() const { return extensions_; }
  Extension* extension(std::string_view name) const;
  template <class T>
  T* extension_as(std::string_view name) const {
    return dynamic_cast<T*>(extension(name));
  }
  PageBridge* page_bridge() const { return bridge_.get(); }

  // The global-shortcut facility's events go to this one listener.
  void set_hotkey_listener(HotKeyListener listener) { hotkey_listener_ = std::move(listener); }

  // Posts an exit request to the event loop and returns at once. When the loop
  // no longer takes requests the clean-up runs here and the process ends now.
  void exit(int code);

 private:
  friend class App;
  void add_window(std::string label);
  void dispatch_menu_event(const std::string& item_id);
  void dispatch_hotkey(std::uint32_t id, platform::KeyState state) const;
  void clean_up();

  platform::Backend& backend_;
  std::shared_ptr<const AppContext> context_;
  std::string invoke_key_;
  std::vector<std::unique_ptr<Extension>> extensions_;
  std::unique_ptr<PageBridge> bridge_;

  mutable std::mutex mutex_;  // windows and trays may be looked up from worker threads
  std::vector<std::string> windows_;
  std::size_t trays_ = 0;
  std::vector<MenuEventHandler> menu_handlers_;
  HotKeyListener hotkey_listener_;
};

}  // namespace mirvel::shell
