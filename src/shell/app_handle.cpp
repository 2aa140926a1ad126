/*
 * Keeps the running application's shared state and gives handlers access to windows, trays,
 * extensions and exit. App records windows and forwards menu and hotkey events here, and
 * create_tray() adds the menu handlers those events reach. One mutex guards the window labels,
 * tray count and menu handlers; it is not held while handlers run.
 */
#include "shell/app_handle.h"

#include <algorithm>
#include <cstdlib>

#include "shell/contained.h"

namespace mirvel::shell {

AppHandle::AppHandle(platform::Backend& backend, std::shared_ptr<const AppContext> context, std::string invoke_key,
                     std::vector<std::unique_ptr<Extension>> extensions, std::unique_ptr<PageBridge> bridge)
    : backend_(backend),
      context_(std::move(context)),
      invoke_key_(std::move(invoke_key)),
      extensions_(std::move(extensions)),
      bridge_(std::move(bridge)) {}

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto found = std::find(windows_.begin(), windows_.end(), label);
  if (found == windows_.end()) return std::nullopt;
  return Window(backend_, *found);
}

std::vector<std::string> AppHandle::window_labels() const {
  std::lock_guard lock(mutex_);
  return windows_;
}

void AppHandle::add_window(std::string label) {
  std::lock_guard lock(mutex_);
  windows_.push_back(std::move(label));
}

Result<void> AppHandle::create_tray(TrayIconDescription description) {
  platform::TraySpec definition{
      .id = "",
      .icon = description.icon ? *description.icon : Image::from_owned({}, 0, 0),
      .tooltip = description.tooltip.value_or(""),
      .menu = {},
      .menu_on_left_click = description.menu_on_left_click,
  };
  if (description.menu) {
    for (const auto& item : description.menu->items) definition.menu.push_back({item.id, item.text, item.enabled});
  }
  // The backend is called before the lock is taken and before anything is recorded, so a failure
  // leaves the tray count and menu handlers unchanged.
  auto created = backend_.create_tray(definition);
  if (!created) return created;
  std::lock_guard lock(mutex_);
  ++trays_;
  if (description.on_menu_event) menu_handlers_.push_back(std::move(description.on_menu_event));
  return {};
}

std::size_t AppHandle::tray_count() const {
  std::lock_guard lock(mutex_);
  return trays_;
}

Extension* AppHandle::extension(std::string_view name) const {
  for (const auto& ext : extensions_) {
    // With duplicate names, the extension installed first wins.
    if (ext->name() == name) return ext.get();
  }
  return nullptr;
}

void AppHandle::dispatch_menu_event(const std::string& item_id) {
  std::vector<MenuEventHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    // Copied so that handlers run unlocked: one that calls get_window() or create_tray() would
    // otherwise lock this non-recursive mutex again and hang. Each handler receives every item id,
    // whichever tray it came from.
    handlers = menu_handlers_;
  }
  for (const auto& handler : handlers) handler(*this, MenuEvent{item_id});
}

void AppHandle::dispatch_hotkey(std::uint32_t id, platform::KeyState state) const {
  if (hotkey_listener_) hotkey_listener_(id, state);
}

void AppHandle::clean_up() { backend_.remove_trays(); }

void AppHandle::exit(int code) {
  // `code` is captured by value because the task may run after exit() has returned.
  bool posted = post_contained(backend_, [this, code] {
    clean_up();
    backend_.quit(code);
  });
  if (!posted) {
    clean_up();
    std::exit(code);
  }
}

}  // namespace mirvel::shell
