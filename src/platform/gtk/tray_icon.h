// The tray icon of the Linux client. It is published as a StatusNotifierItem
// with an exported menu (the protocol of current panels, drawn by the host
// from raw pixels, no file written) on a bus connection of its own, and
// re-registered whenever a StatusNotifierItem watcher (re)appears. While no
// watcher holds it, an XEmbed status icon shows it instead, when a display is
// open.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "util/result.h"

namespace mirvel::platform::gtk {

class TrayIcon {
 public:
  enum class Shown { Nowhere, StatusNotifierItem, StatusIcon };

  // on_select gets the id of a chosen entry on the main loop thread, from a
  // main-loop iteration of its own. Fails only for a malformed icon or when
  // neither a session bus nor a display is there to show the icon on.
  static Result<std::unique_ptr<TrayIcon>> create(const TraySpec& settings,
                                                  std::function<void(const std::string& item_id)> on_select);
  // Takes the icon off the desktop: the item's bus name is given back (the
  // watcher drops it) and the status icon is hidden.
  ~TrayIcon();

  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Where the icon is shown right now.
  Shown shown() const;
  // The StatusNotifierItem's bus name; empty when there is no session bus.
  std::string bus_name() const;

 private:
  struct Parts;
  explicit TrayIcon(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace mirvel::platform::gtk
