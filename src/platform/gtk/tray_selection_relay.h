// Hands a menu selection to the application from a fresh main-loop
// iteration. The GTK signal or bus handler that saw the click has then
// unwound, so the application may take the tray icon down in reaction
// ("Quit") without pulling the menu out from under a running handler.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace mirvel::platform::gtk {

class TraySelectionRelay {
 public:
  using SelectHandler = std::function<void(const std::string& item_id)>;

  explicit TraySelectionRelay(SelectHandler on_select);
  // Selections not yet delivered are dropped.
  ~TraySelectionRelay();

  TraySelectionRelay(const TraySelectionRelay&) = delete;
  TraySelectionRelay& operator=(const TraySelectionRelay&) = delete;

  // Queues the id on the calling thread's main context (the default one
  // when the thread has none of its own).
  void deliver(const std::string& item_id);

 private:
  std::shared_ptr<SelectHandler> on_select_;
};

}  // namespace mirvel::platform::gtk
